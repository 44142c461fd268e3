/*
 * Gives typed access to one settings file through the profile functions. Numbers are stored as
 * text, so ReadNumber and WriteNumber go through ReadText and WriteText and share their file
 * handling and errors.
 */
#include "engine/SettingsFile.h"

#include "engine/EngineErrors.h"
#include "platform/Convert.h"

SettingsFile::SettingsFile(std::string fileName, std::filesystem::path settingsFolder)
    : m_fileName(std::move(fileName))
    , m_folder(std::move(settingsFolder))
{}

std::string SettingsFile::ReadText(const std::string& section, const std::string& key,
                                   const std::string& defaultValue) const
{
    return GetPrivateProfileString(section, key, defaultValue, m_fileName, m_folder);
}

void SettingsFile::WriteText(const std::string& section, const std::string& key, const std::string& value)
{
    if (!WritePrivateProfileString(section, key, value, m_fileName, m_folder))
        throw ESettingsError(formatMessage(kUnableToWrite, m_fileName));
}

int32_t SettingsFile::ReadNumber(const std::string& section, const std::string& key, int32_t defaultValue) const
{
    // A missing key reads as empty text, which is no number, so the default applies.
    std::string text = ReadText(section, key, "");
    // Rewrites "0x1F" as "$1F", the hexadecimal form the conversion reads. A bare "0x" is left
    // alone.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.replace(0, 2, "$");
    return tryStrToInt(text).value_or(defaultValue);
}

void SettingsFile::WriteNumber(const std::string& section, const std::string& key, int32_t value)
{
    WriteText(section, key, std::to_string(value));
}
