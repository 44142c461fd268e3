#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Profile.h"

inline constexpr const char* kSettingsFileName = "Scoffler.ini";
// The spelling of the Options window's creation: names match case-insensitively, so it is the same file.
inline constexpr const char* kSettingsFileNameInLowerCase = "scoffler.ini";

// "%s" is the file's path and, in brackets, why it cannot be read.
inline constexpr const char* kCannotReadSettings =
    "Cannot read the settings file %s; the defaults are used and the file is left as it is";

// The settings file, used within one handler: create, read and write, release. Nothing is
// cached; every call goes to the file. A value equal to the stored one is not written; the
// writes of one batch (see SettingsBatch) are one atomic save.
//
// A settings file that exists but cannot be read (no access, not a regular file, not text) reads
// as defaults and is never written over. Its first write, or unreadableProblem(), says so once
// for the whole run; later writes to it are left undone without a word.
class SettingsFile final {
public:
    explicit SettingsFile(std::string fileName, std::filesystem::path settingsFolder = defaultSettingsFolder());

    // The stored value, at most 1023 characters, or the default when file, section or key is missing.
    std::string ReadText(const std::string& section, const std::string& key, const std::string& defaultValue) const;
    // Raises ESettingsError "Unable to write to <file name>" when the file cannot be written, and
    // kCannotReadSettings once when it cannot be read. Within a batch, that happens at its commit.
    void WriteText(const std::string& section, const std::string& key, const std::string& value);
    // "0x"/"0X" prefixes read as hexadecimal; anything that is not a number gives the default.
    int32_t ReadNumber(const std::string& section, const std::string& key, int32_t defaultValue) const;
    void WriteNumber(const std::string& section, const std::string& key, int32_t value);

    const std::string& fileName() const { return m_fileName; }

    // kCannotReadSettings for a file that exists but cannot be read, or nothing; it counts as said.
    std::optional<std::string> unreadableProblem() const;

    // From beginBatch() to commitBatch(), writes are gathered, and reads see them; commitBatch()
    // saves them at once, raising as WriteText does. Batches nest: the outermost one saves.
    void beginBatch();
    void commitBatch();

private:
    void save(const std::vector<ProfileEntry>& entries);

    std::string m_fileName;
    std::filesystem::path m_folder;
    int m_batching = 0; // batches begun and not yet committed
    std::vector<ProfileEntry> m_pending;
};

// The writes of one user action as one save. commit() saves them; when the scope is left by an
// error instead, what was gathered so far is saved all the same (a write failure then goes unsaid:
// the error that ended the action is the one shown), as single writes would have been.
class SettingsBatch final {
public:
    explicit SettingsBatch(SettingsFile& settings);
    ~SettingsBatch();
    SettingsBatch(const SettingsBatch&) = delete;
    SettingsBatch& operator=(const SettingsBatch&) = delete;

    void commit();

private:
    SettingsFile& m_settings;
    bool m_committed = false;
};
