#pragma once

#include <optional>
#include <string>

// Chooses the windowing platform before the application object exists. On a Wayland session
// with an X server at hand (XWayland) the program asks for X11: Wayland lets no program place or
// raise its own windows, and the pop-ups need both. An explicit QT_QPA_PLATFORM is kept.
void choosePlatformForSession();

// Said when a Wayland session has no X server for the pop-ups.
inline constexpr const char* kNeedsXWayland =
    "The Scoffler needs an X11 display (XWayland) for its pop-ups; none was found.";

// Why the program cannot open any window, as one line, or nothing when a display is usable.
// Checked before the application object exists, where the toolkit would otherwise abort: the
// platform plugin asked for must be installed and its display reachable.
std::optional<std::string> missingDisplay();
