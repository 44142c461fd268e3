#pragma once

#include <string>
#include <vector>

// What the tray program was asked for on its command line. Its own options are long ones; the
// toolkit's (-session ID, -display D, -platform P, ...) are left for the toolkit to take.
struct CommandLine {
    bool help = false;
    bool version = false;
    bool options = false;   // --options: open the Options window (of the program already running)
    std::string wordFolder; // --word-folder DIR; empty: the current directory
    std::string error;      // one line when the arguments make no sense
};

CommandLine parseCommandLine(const std::vector<std::string>& args);

inline constexpr const char* kScofflerHelp =
    "Usage: scoffler [--word-folder DIR] [--options]\n"
    "\n"
    "A random-insult generator that lives in the tray: left-click its icon for an insult,\n"
    "right-click it for About, Options and Close. It runs once a session: a second start\n"
    "hands over to the running one.\n"
    "\n"
    "  --word-folder DIR  read the word lists and keep the archive in DIR (default: the\n"
    "                     current directory, or $XDG_DATA_HOME/scoffler/ when that holds\n"
    "                     no word lists)\n"
    "  --options          open the Options window, starting the Scoffler first when it\n"
    "                     is not running\n"
    "  --help             show this help and exit\n"
    "  --version          show the version and exit\n";
