/*
 * Turns the program's start at log-in on and off through one desktop entry, whose presence on disk
 * is the only state kept here. Switching on builds the text from two differently escaped forms of
 * the program path, checks the program, then makes the folder and writes the file. Switching off
 * just deletes it. Failures on either path leave as std::runtime_error.
 */
#include "platform/Autostart.h"

#include "platform/FileIo.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace {

constexpr const char* kCannotWrite = "Cannot write the log-in entry %s: %s";
constexpr const char* kCannotRemove = "Cannot remove the log-in entry %s: %s";

// The pattern needs at least one "%s", since replacing at npos would throw. The second is
// optional: kCannotStart has one only, and its caller passes an empty reason.
std::string format(const char* pattern, const std::string& path, const std::string& reason)
{
    std::string text = pattern;
    text.replace(text.find("%s"), 2, path);
    if (const size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, reason);
    return text;
}

// One argument of Exec, quoted as the Desktop Entry format asks; then the value's own escapes.
std::string execArgument(const std::string& argument)
{
    if (argument.find_first_of("\r\n") != std::string::npos)
        throw std::runtime_error("A log-in entry cannot name a path with a line break: " + argument);
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // The second layer escapes what the first one added too, so a$b becomes "a\\$b" and a single
    // backslash ends up as four. A percent sign would start a field code in Exec, hence 50% is
    // written 50%%.
    std::string value;
    for (char c : quoted) {
        if (c == '\\')
            value += '\\';
        if (c == '%')
            value += '%';
        value += c;
    }
    return value;
}

// TryExec takes a bare path: no quotes and no doubled percent signs, only the backslash escape.
std::string stringValue(const std::string& text)
{
    if (text.find_first_of("\r\n") != std::string::npos)
        throw std::runtime_error("A log-in entry cannot name a path with a line break: " + text);
    std::string value;
    for (char c : text) {
        if (c == '\\')
            value += '\\';
        value += c;
    }
    return value;
}

} // namespace

std::filesystem::path autostartEntryPath()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // An unset, empty or relative XDG_CONFIG_HOME falls back to .config under HOME.
    const std::filesystem::path folder = config && *config && config[0] == '/'
                                             ? std::filesystem::path(config)
                                             : std::filesystem::path(home ? home : "") / ".config";
    return folder / "autostart" / "scoffler.desktop";
}

bool autostartEnabled()
{
    std::error_code error;
    return std::filesystem::is_regular_file(autostartEntryPath(), error);
}

std::string autostartEntry(const std::string& program, const std::string& wordFolder)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=The Scoffler\n"
           "Comment=A random-insult generator that lives in the tray\n"
           "Exec=" +
           execArgument(program) + " --word-folder " + execArgument(wordFolder) +
           "\n"
           "TryExec=" +
           stringValue(program) +
           "\n"
           "Icon=scoffler\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void setAutostart(bool enabled, const std::string& program, const std::string& wordFolder)
{
    const std::filesystem::path path = autostartEntryPath();
    if (enabled) {
        // Built before the disk is touched, so a path with a line break raises while an existing
        // entry is still intact.
        const std::string entry = autostartEntry(program, wordFolder);
        // What TryExec asks of the program, and Exec needs: a file this user may run.
        std::error_code kind;
        if (!std::filesystem::is_regular_file(program, kind) || access(program.c_str(), X_OK) != 0)
            throw std::runtime_error(format(kCannotStart, program, ""));
        std::error_code made;
        std::filesystem::create_directories(path.parent_path(), made);
        // Nothing is written when the folder could not be made. Both sources give errno values,
        // which strerror can word.
        const int error = made ? made.value() : writeFileAtomically(path, entry);
        if (error != 0)
            throw std::runtime_error(format(kCannotWrite, path.string(), std::strerror(error)));
        return;
    }
    std::error_code error;
    // A missing file leaves the error clear. The program is not checked here, so the entry can go
    // even after the program has.
    std::filesystem::remove(path, error);
    if (error)
        throw std::runtime_error(format(kCannotRemove, path.string(), error.message()));
}
