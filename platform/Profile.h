#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Profile functions over sectioned text files ("[Section]" lines, "key=value" lines), with the
// semantics the program was designed with: section and key names match case-insensitively, the
// first match wins, values come back without surrounding blanks and at most 1023 characters long,
// anything missing gives the default. A write creates file, section and key as needed, keeps
// every other line as it was, and replaces the file atomically. The file holds secrets: a new one
// is created 0600, in folders created 0700; an existing one keeps the mode its user gave it.
//
// A file is read as text: a UTF-8 byte-order mark at its start is nothing, and a file holding a
// NUL or another control byte than tab, line feed, vertical tab, form feed and carriage return is
// no profile file. A file that exists but cannot be read (no access, not a regular file, such
// bytes) reads as defaults and is never written over. A write whose value already stands in the
// file writes nothing.
//
// A bare file name (no folder) resolves in the settings folder, matching an existing file there
// case-insensitively; a name with a folder is used as it is.

// $XDG_CONFIG_HOME/scoffler, or ~/.config/scoffler when that is unset or empty.
std::filesystem::path defaultSettingsFolder();

// The file a profile name refers to.
std::filesystem::path resolveProfilePath(const std::string& fileName, const std::filesystem::path& settingsFolder);

std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                                    const std::string& fileName,
                                    const std::filesystem::path& settingsFolder = defaultSettingsFolder());

// Returns false when the file could not be written; the old file is then untouched. A value equal
// to the stored one counts as written.
bool WritePrivateProfileString(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& fileName,
                               const std::filesystem::path& settingsFolder = defaultSettingsFolder());

// A profile file as it was found. Reading never blocks, also on a FIFO or a device.
struct ProfileFile {
    enum class State { Missing, Text, Unreadable };
    State state = State::Missing;
    std::string text;   // the file's bytes, byte-order mark included, when it is Text
    std::string reason; // why it is Unreadable, in words: "Permission denied", "not a text file", ...
};
ProfileFile readProfileFile(const std::filesystem::path& path);

struct ProfileEntry {
    std::string section;
    std::string key;
    std::string value;
};

// The value of the key in a profile text as GetPrivateProfileString gives it, or the default.
std::string profileValue(const std::string& text, const std::string& section, const std::string& key,
                         const std::string& defaultValue);
// Applies the writes in order to a profile text; returns whether the text changed. A write whose
// value already stands there (as a read would give it) leaves its line as it is.
bool applyProfileEntries(std::string& text, const std::vector<ProfileEntry>& entries);

enum class ProfileWriteResult { Written, Unchanged, Unreadable, Failed };
// Writes the entries as one atomic save of the file, read afresh; nothing when no value changes.
// An Unreadable or Failed file is left untouched.
ProfileWriteResult WritePrivateProfileEntries(const std::vector<ProfileEntry>& entries, const std::string& fileName,
                                              const std::filesystem::path& settingsFolder = defaultSettingsFolder());
