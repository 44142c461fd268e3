#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/Profile.h"

inline constexpr const char* kSettingsFileName = "Scoffler.ini";
// The spelling of the Options window's creation: names match case-insensitively, so it is the same file.
inline constexpr const char* kSettingsFileNameInLowerCase = "scoffler.ini";

// The settings file, used within one handler: create, read and write, release. Nothing is
// cached; every call goes to the file.
class SettingsFile final {
public:
    explicit SettingsFile(std::string fileName, std::filesystem::path settingsFolder = defaultSettingsFolder());

    // The stored value, at most 1023 characters, or the default when file, section or key is missing.
    std::string ReadText(const std::string& section, const std::string& key, const std::string& defaultValue) const;
    // Raises ESettingsError "Unable to write to <file name>" when the file cannot be written.
    void WriteText(const std::string& section, const std::string& key, const std::string& value);
    // "0x"/"0X" prefixes read as hexadecimal; anything that is not a number gives the default.
    int32_t ReadNumber(const std::string& section, const std::string& key, int32_t defaultValue) const;
    void WriteNumber(const std::string& section, const std::string& key, int32_t value);

    const std::string& fileName() const { return m_fileName; }

private:
    std::string m_fileName;
    std::filesystem::path m_folder;
};
