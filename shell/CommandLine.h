#pragma once

#include <string>
#include <vector>

// What the tray program was asked for on its command line. Its own options are long ones; the
// toolkit's (-session ID, -display D, -platform P, ...) are left for the toolkit to take.
struct CommandLine {
    bool help = false;
    bool version = false;
    std::string wordFolder; // --word-folder DIR; empty: the current directory
    std::string error;      // one line when the arguments make no sense
};

CommandLine parseCommandLine(const std::vector<std::string>& args);

inline constexpr const char* kScofflerHelp =
    "Usage: scoffler [--word-folder DIR]\n"
    "\n"
    "A random-insult generator that lives in the tray: left-click its icon for an insult,\n"
    "right-click it for About, Options and Close.\n"
    "\n"
    "  --word-folder DIR  read the word lists and keep the archive in DIR\n"
    "                     (default: the current directory)\n"
    "  --help             show this help and exit\n"
    "  --version          show the version and exit\n";
