#include "platform/Display.h"

#include <QLibraryInfo>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>
#include <xcb/xcb.h>

namespace {

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find(separator, start), text.size());
        if (end > start)
            parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The toolkit looks in these folders for "platforms/libq<name>.so", as it would at start-up.
bool pluginInstalled(const std::string& name)
{
    std::vector<std::filesystem::path> folders;
    if (isSet("QT_QPA_PLATFORM_PLUGIN_PATH"))
        folders.emplace_back(std::getenv("QT_QPA_PLATFORM_PLUGIN_PATH"));
    if (isSet("QT_PLUGIN_PATH"))
        for (const auto& folder : split(std::getenv("QT_PLUGIN_PATH"), ':'))
            folders.emplace_back(std::filesystem::path(folder) / "platforms");
    folders.emplace_back(std::filesystem::path(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString()) /
                         "platforms");
    std::error_code error;
    for (const auto& folder : folders)
        if (std::filesystem::exists(folder / ("libq" + name + ".so"), error))
            return true;
    return false;
}

// Opens and closes one connection, the way the toolkit's X11 platform would at start-up.
bool canOpenX(const char* display)
{
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    const bool ok = connection && !xcb_connection_has_error(connection);
    if (connection)
        xcb_disconnect(connection);
    return ok;
}

std::string cannotOpenX()
{
    return std::string("cannot open the X display ") + std::getenv("DISPLAY") + " (is its X server running?)";
}

// Why the named platform (as QT_QPA_PLATFORM gives it, options after a colon) cannot start.
std::optional<std::string> platformProblem(const std::string& entry)
{
    const std::string name = entry.substr(0, entry.find(':'));
    if (!pluginInstalled(name))
        return "the platform plugin \"" + name + "\" is not installed";
    if (name == "xcb" && !isSet("DISPLAY"))
        return isSet("WAYLAND_DISPLAY") ? std::string(kNeedsXWayland) : "no X display: DISPLAY is not set";
    if (name == "xcb" && !canOpenX(std::getenv("DISPLAY")))
        return isSet("WAYLAND_DISPLAY") ? std::string(kNeedsXWayland) : cannotOpenX();
    if (name.starts_with("wayland") && !isSet("WAYLAND_DISPLAY"))
        return "no Wayland display: WAYLAND_DISPLAY is not set";
    // Platforms without a display server, and anything else named explicitly, are the user's call.
    return std::nullopt;
}

} // namespace

void choosePlatformForSession()
{
    if (isSet("WAYLAND_DISPLAY") && isSet("DISPLAY") && !isSet("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
}

std::optional<std::string> missingDisplay()
{
    if (isSet("QT_QPA_PLATFORM")) {
        // A list ("wayland;xcb") is tried in order; the first that can start is taken.
        std::optional<std::string> first;
        for (const auto& entry : split(std::getenv("QT_QPA_PLATFORM"), ';')) {
            auto problem = platformProblem(entry);
            if (!problem)
                return std::nullopt;
            if (!first)
                first = std::move(problem);
        }
        return first;
    }
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY"))
        return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set (run it from a desktop session, or try `make "
               "run`)";
    // Native Wayland would neither place nor raise the pop-ups: X11 it is, here or through XWayland.
    return platformProblem("xcb");
}
