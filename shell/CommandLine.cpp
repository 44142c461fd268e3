/*
 * Turns the program's arguments into a CommandLine, left to right, stopping at the first error.
 * Single-dash options pass without error because they belong to the toolkit.
 */
#include "shell/CommandLine.h"

#include <string_view>

namespace {

constexpr std::string_view kWordFolder = "--word-folder";

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args)
{
    CommandLine line;
    for (size_t i = 0; i < args.size() && line.error.empty(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            line.help = true;
        } else if (arg == "--version") {
            line.version = true;
        } else if (arg == "--options") {
            line.options = true;
        } else if (arg == kWordFolder || arg.starts_with(std::string(kWordFolder) + "=")) {
            // "--word-folder=/srv/w" is longer than the 13-character name, so the folder starts at
            // index 14, past the "=". Without the "=" the next argument is the folder, even one
            // that begins with a dash, and ++i keeps the loop from parsing it again.
            if (arg.size() > kWordFolder.size())
                line.wordFolder = arg.substr(kWordFolder.size() + 1);
            else if (i + 1 < args.size())
                line.wordFolder = args[++i];
            if (line.wordFolder.empty())
                line.error = "--word-folder needs a folder";
        } else if (arg.starts_with("--")) {
            line.error = "unknown option '" + arg + "' (see scoffler --help)";
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A toolkit option; a word after it is its value ("-session 1234_5").
            if (i + 1 < args.size() && !args[i + 1].starts_with("-"))
                ++i;
        } else {
            line.error = "unexpected argument '" + arg + "' (see scoffler --help)";
        }
    }
    return line;
}
