/*
 * Checks when and where the strip window Form4 appears. Form1's Timer2, switched on by the Popups
 * setting, brings the strip up; the strip's own Timer1 hides it and picks the place for the next
 * showing. The first test lets both timers run in the event loop, while the others call Show and
 * Timer1Timer directly.
 */
#include "shell/Scoffler.h"
#include "shell/TForm4.h"
#include "tests/shell/ShellFixture.h"

#include <QLabel>
#include <QTest>

namespace {

using PopupTest = ShellTest;

TEST_F(PopupTest, PopupsOneShowsTheStripAgainAfterItHides)
{
    // Written before the program is built, because the setting has to be there at start-up.
    writeSettings("[Config]\r\nPopups=1\r\n");
    Scoffler scoffler(environment());
    TForm4& strip = *scoffler.forms().Form4;
    ASSERT_TRUE(scoffler.forms().Form1->Timer2().Enabled());
    EXPECT_EQ(strip.Timer1->Interval(), 5000);
    EXPECT_TRUE(strip.Timer1->Enabled());
    // Shortened from 5000 ms so that the hiding tick falls well inside the 3000 ms waits below.
    strip.Timer1->setInterval(300);

    ASSERT_TRUE(QTest::qWaitFor([&] { return strip.isVisible(); }, 3000));
    EXPECT_EQ(strip.Label1->text().toStdString(), archive().back());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !strip.isVisible(); }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip.isVisible(); }, 3000));
    // The second showing uses the place that the hiding tick chose.
    EXPECT_EQ(strip.pos(), QPoint(strip.StripLeft, strip.StripTop));
    EXPECT_EQ(strip.Label1->text().toStdString(), archive().back());
    EXPECT_TRUE(recordedErrors().empty());
}

TEST_F(PopupTest, TheFirstStripIsAtTheTopLeftCorner)
{
    Scoffler scoffler(environment());
    TForm4& strip = *scoffler.forms().Form4;
    strip.Show();
    EXPECT_TRUE(strip.isVisible());
    EXPECT_EQ(strip.pos(), QPoint(0, 0));
    // One line comes from the insult box at start-up, the other from this Show.
    EXPECT_EQ(archive().size(), 2u);
    // Showing a visible strip composes nothing.
    strip.Show();
    EXPECT_EQ(archive().size(), 2u);
}

struct ScreenCase {
    QSize screen;
    // The screen size less 351 across and 51 down: 640 - 351 = 289 and 480 - 51 = 429.
    int maxLeft, maxTop; // -1: always 0
};

void PrintTo(const ScreenCase& c, std::ostream* out)
{
    *out << c.screen.width() << " x " << c.screen.height();
}

class StripPlaceTest : public ShellTest, public testing::WithParamInterface<ScreenCase> {};

TEST_P(StripPlaceTest, TheTimerPicksAPlaceThatLeavesRoomForTheStrip)
{
    const ScreenCase& c = GetParam();
    m_screen.fixed = c.screen;
    Scoffler scoffler(environment());
    TForm4& strip = *scoffler.forms().Form4;
    strip.Show();
    int largestLeft = 0, largestTop = 0;
    for (int tick = 0; tick < 2000; ++tick) {
        strip.Timer1Timer();
        EXPECT_FALSE(strip.isVisible());
        ASSERT_GE(strip.StripLeft, 0);
        ASSERT_GE(strip.StripTop, 0);
        largestLeft = std::max(largestLeft, strip.StripLeft);
        largestTop = std::max(largestTop, strip.StripTop);
    }
    EXPECT_LE(largestLeft, std::max(c.maxLeft, 0));
    EXPECT_LE(largestTop, std::max(c.maxTop, 0));
    // Enough ticks come near the edge of the range.
    EXPECT_GE(largestLeft, c.maxLeft * 9 / 10);
    // For a height of 480 the bound is 429 * 9 / 10 = 386; for -1 the integer division gives 0,
    // which the starting value already meets.
    EXPECT_GE(largestTop, c.maxTop * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(Screens, StripPlaceTest,
                         testing::Values(ScreenCase{{640, 480}, 289, 429}, ScreenCase{{1920, 1080}, 1569, 1029},
                                         ScreenCase{{351, 51}, 0, 0}, ScreenCase{{350, 50}, -1, -1},
                                         ScreenCase{{320, 40}, -1, -1}, ScreenCase{{0, 0}, -1, -1}),
                         [](const testing::TestParamInfo<ScreenCase>& info) {
                             return std::to_string(info.param.screen.width()) + "x" +
                                    std::to_string(info.param.screen.height());
                         });

} // namespace
