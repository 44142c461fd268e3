#pragma once

#include <filesystem>
#include <string>

// Profile functions over sectioned text files ("[Section]" lines, "key=value" lines), with the
// semantics the program was designed with: section and key names match case-insensitively, the
// first match wins, values come back without surrounding blanks and at most 1023 characters long,
// anything missing gives the default. A write creates file, section and key as needed, keeps
// every other line as it was, and replaces the file atomically. The file holds secrets: a new one
// is created 0600, in folders created 0700; an existing one keeps the mode its user gave it.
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

// Returns false when the file could not be written; the old file is then untouched.
bool WritePrivateProfileString(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& fileName,
                               const std::filesystem::path& settingsFolder = defaultSettingsFolder());
