#include "platform/Display.h"

#include <cstdlib>
#include <string_view>
#include <xcb/xcb.h>

namespace {

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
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

} // namespace

void choosePlatformForSession()
{
    if (isSet("WAYLAND_DISPLAY") && isSet("DISPLAY") && !isSet("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
}

std::optional<std::string> missingDisplay()
{
    if (isSet("QT_QPA_PLATFORM")) {
        // Platforms without a display server, and anything named explicitly, are the user's call.
        const std::string_view platform = std::getenv("QT_QPA_PLATFORM");
        if (platform.starts_with("xcb") && !isSet("DISPLAY"))
            return "no X display: DISPLAY is not set";
        if (platform.starts_with("xcb") && !canOpenX(std::getenv("DISPLAY")))
            return cannotOpenX();
        if (platform.starts_with("wayland") && !isSet("WAYLAND_DISPLAY"))
            return "no Wayland display: WAYLAND_DISPLAY is not set";
        return std::nullopt;
    }
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY"))
        return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set (run it from a desktop session, or try `make "
               "run`)";
    if (isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !canOpenX(std::getenv("DISPLAY")))
        return cannotOpenX();
    return std::nullopt;
}
