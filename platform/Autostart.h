#pragma once

#include <filesystem>
#include <string>

// Starting the program when the user logs in, the freedesktop way: an entry in
// $XDG_CONFIG_HOME/autostart/ (default ~/.config/autostart/) that the desktop runs at log-in.

// $XDG_CONFIG_HOME/autostart/scoffler.desktop.
std::filesystem::path autostartEntryPath();

// Whether the entry is there.
bool autostartEnabled();

// The entry's text: it starts `program --word-folder wordFolder`. Raises std::runtime_error when
// a path cannot be written in an entry (a line break in it).
std::string autostartEntry(const std::string& program, const std::string& wordFolder);

// Said when the entry would name a program the desktop cannot start; a session skips such an
// entry without a word.
inline constexpr const char* kCannotStart = "A log-in entry would not start: %s is not an executable program";

// Writes the entry (creating the folder) or removes it; raises std::runtime_error with the reason
// when that fails. Only an entry that can start is written: the program must be an executable
// file. Removing an entry that is not there is no error.
void setAutostart(bool enabled, const std::string& program, const std::string& wordFolder);
