#include "engine/SettingsFile.h"

#include "engine/EngineErrors.h"
#include "platform/Convert.h"

#include <set>

namespace {

// The unreadable settings files the user has been told of in this run.
std::set<std::filesystem::path>& toldUnreadable()
{
    static std::set<std::filesystem::path> told;
    return told;
}

std::string unreadableMessage(const std::filesystem::path& path, const std::string& reason)
{
    return formatMessage(kCannotReadSettings, path.string() + " (" + reason + ")");
}

} // namespace

SettingsFile::SettingsFile(std::string fileName, std::filesystem::path settingsFolder)
    : m_fileName(std::move(fileName))
    , m_folder(std::move(settingsFolder))
{}

std::string SettingsFile::ReadText(const std::string& section, const std::string& key,
                                   const std::string& defaultValue) const
{
    if (m_pending.empty())
        return GetPrivateProfileString(section, key, defaultValue, m_fileName, m_folder);
    // What the file will hold once the batch is saved.
    ProfileFile file = readProfileFile(resolveProfilePath(m_fileName, m_folder));
    if (file.state == ProfileFile::State::Unreadable)
        return profileValue({}, section, key, defaultValue);
    applyProfileEntries(file.text, m_pending);
    return profileValue(file.text, section, key, defaultValue);
}

void SettingsFile::WriteText(const std::string& section, const std::string& key, const std::string& value)
{
    if (m_batching)
        m_pending.push_back({section, key, value});
    else
        save({{section, key, value}});
}

void SettingsFile::save(const std::vector<ProfileEntry>& entries)
{
    switch (WritePrivateProfileEntries(entries, m_fileName, m_folder)) {
    case ProfileWriteResult::Written:
    case ProfileWriteResult::Unchanged:
        return;
    case ProfileWriteResult::Unreadable:
        // Said once a run; the user knows the settings are not saved.
        if (toldUnreadable().count(resolveProfilePath(m_fileName, m_folder)) == 0)
            if (const auto problem = unreadableProblem())
                throw ESettingsError(*problem);
        return;
    case ProfileWriteResult::Failed:
        break;
    }
    throw ESettingsError(formatMessage(kUnableToWrite, m_fileName));
}

std::optional<std::string> SettingsFile::unreadableProblem() const
{
    const std::filesystem::path path = resolveProfilePath(m_fileName, m_folder);
    const ProfileFile file = readProfileFile(path);
    if (file.state != ProfileFile::State::Unreadable)
        return std::nullopt;
    toldUnreadable().insert(path);
    return unreadableMessage(path, file.reason);
}

void SettingsFile::beginBatch()
{
    ++m_batching;
}

void SettingsFile::commitBatch()
{
    // A batch inside another is part of it: the outer one saves.
    if (m_batching > 0 && --m_batching > 0)
        return;
    const std::vector<ProfileEntry> entries = std::move(m_pending);
    m_pending.clear();
    if (!entries.empty())
        save(entries);
}

SettingsBatch::SettingsBatch(SettingsFile& settings)
    : m_settings(settings)
{
    m_settings.beginBatch();
}

SettingsBatch::~SettingsBatch()
{
    if (m_committed)
        return;
    try {
        m_settings.commitBatch();
    } catch (const Error&) {
    }
}

void SettingsBatch::commit()
{
    m_committed = true;
    m_settings.commitBatch();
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
