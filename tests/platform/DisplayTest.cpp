#include "platform/Display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

struct Session {
    const char* display;        // DISPLAY, or null for unset
    const char* waylandDisplay; // WAYLAND_DISPLAY
    const char* platform;       // QT_QPA_PLATFORM
    const char* chosenPlatform; // QT_QPA_PLATFORM after choosing, or null
    const char* problem;        // the start of the one-line message, or null when a display is usable
};

void PrintTo(const Session& s, std::ostream* out)
{
    *out << "DISPLAY=" << (s.display ? s.display : "-")
         << " WAYLAND_DISPLAY=" << (s.waylandDisplay ? s.waylandDisplay : "-")
         << " QT_QPA_PLATFORM=" << (s.platform ? s.platform : "-");
}

void put(const char* name, const char* value)
{
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

class DisplayTest : public testing::TestWithParam<Session> {};

TEST_P(DisplayTest, ChoosesThePlatformAndTellsWhyNoWindowCanOpen)
{
    const Session& s = GetParam();
    put("DISPLAY", s.display);
    put("WAYLAND_DISPLAY", s.waylandDisplay);
    put("QT_QPA_PLATFORM", s.platform);

    choosePlatformForSession();
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    EXPECT_EQ(std::string(chosen ? chosen : "-"), std::string(s.chosenPlatform ? s.chosenPlatform : "-"));

    const auto problem = missingDisplay();
    if (s.problem) {
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->rfind(s.problem, 0), 0u) << *problem;
        EXPECT_EQ(problem->find('\n'), std::string::npos);
    } else {
        EXPECT_FALSE(problem) << *problem;
    }
}

// Display :65000 has no server behind it; no Wayland compositor is reached, only its name read.
INSTANTIATE_TEST_SUITE_P(
    Sessions, DisplayTest,
    testing::Values(Session{nullptr, nullptr, nullptr, nullptr, "no display"},
                    Session{nullptr, nullptr, "offscreen", "offscreen", nullptr},
                    Session{nullptr, nullptr, "minimal", "minimal", nullptr},
                    Session{nullptr, nullptr, "xcb", "xcb", "no X display"},
                    Session{":65000", nullptr, nullptr, nullptr, "cannot open the X display :65000"},
                    // A Wayland session without XWayland, with none running and with none at all.
                    Session{":65000", "wayland-0", nullptr, "xcb", kNeedsXWayland},
                    Session{nullptr, "wayland-0", nullptr, nullptr, kNeedsXWayland},
                    Session{nullptr, "wayland-0", "xcb", "xcb", kNeedsXWayland},
                    // An explicit platform: its plugin must exist; a list takes the first that can start.
                    Session{nullptr, nullptr, "nosuchplatform", "nosuchplatform",
                            "the platform plugin \"nosuchplatform\" is not installed"},
                    Session{nullptr, nullptr, "nosuchplatform;offscreen", "nosuchplatform;offscreen", nullptr},
                    Session{nullptr, nullptr, "xcb;offscreen", "xcb;offscreen", nullptr},
                    Session{nullptr, nullptr, "offscreen:fontengine=freetype", "offscreen:fontengine=freetype",
                            nullptr}));

} // namespace
