#pragma once

#include <optional>
#include <string>

// Chooses the windowing platform before the application object exists. On a Wayland session
// with an X server at hand (XWayland) the program asks for X11: Wayland lets no program place or
// raise its own windows, and the pop-ups need both. An explicit QT_QPA_PLATFORM is kept.
void choosePlatformForSession();

// Why the program cannot open any window, as one line, or nothing when a display is usable.
// Checked before the application object exists, where the toolkit would otherwise abort.
std::optional<std::string> missingDisplay();
