/*
 * Tests where and when pop-up windows appear, with Scoffler running on a fixed fake screen.
 * Form1's Timer2 shows the strip, Form4; the strip's Timer1 hides it again and draws StripLeft and
 * StripTop, the place the next Show uses. Some tests let these timers run, others call Timer1Timer
 * and Show directly to pass many rounds without waiting. placeInside, which keeps a frame within
 * an area, is also tested by itself.
 */
#include "platform/Screen.h"
#include "platform/Window.h"
#include "shell/Scoffler.h"
#include "shell/TAboutBox.h"
#include "shell/TForm2.h"
#include "shell/TForm4.h"
#include "tests/shell/ShellFixture.h"

#include <QLabel>
#include <QTest>

namespace {

using PopupTest = ShellTest;

TEST_F(PopupTest, PopupsOneShowsTheStripAgainAfterItHides)
{
    writeSettings("[Config]\r\nPopups=1\r\n");
    Scoffler scoffler(environment());
    TForm4& strip = *scoffler.forms().Form4;
    ASSERT_TRUE(scoffler.forms().Form1->Timer2().Enabled());
    EXPECT_EQ(strip.Timer1->Interval(), 5000);
    EXPECT_TRUE(strip.Timer1->Enabled());
    // At 5000 ms the first tick would come about 4 s after Timer2 shows the strip at 1 s, longer
    // than the 3000 ms waits below, so the hiding would be missed.
    strip.Timer1->setInterval(300);

    ASSERT_TRUE(QTest::qWaitFor([&] { return strip.isVisible(); }, 3000));
    EXPECT_EQ(strip.Label1->text().toStdString(), archive().back());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !strip.isVisible(); }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip.isVisible(); }, 3000));
    // No events run between the wait's return and this check, so a tick cannot draw a new place in
    // between.
    EXPECT_EQ(strip.pos(),
              placeInside(m_screen.area(), QPoint(strip.StripLeft, strip.StripTop), strip.frameGeometry().size()));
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
    // One line is archived by the start and one by the Show.
    EXPECT_EQ(archive().size(), 2u);
    // Showing a visible strip composes nothing.
    strip.Show();
    EXPECT_EQ(archive().size(), 2u);
}

// The strip's largest left is the width less 351, its largest top the height less 51: 640 by 480
// gives 289 and 429. A negative result is written as -1, whatever its size.
struct ScreenCase {
    QSize screen;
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
        // A direct call draws a place at once; by the timer, 2000 draws would take 5 s each.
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
    // 429 * 9 / 10 is 386. For -1 the integer division gives 0, so a screen too small for a choice
    // passes with 0.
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

// The monitor a pop-up goes to: the right one of two heads, a primary monitor left of and above
// 0, 0, a monitor below another.
class MonitorTest : public ShellTest, public testing::WithParamInterface<QRect> {};

TEST_P(MonitorTest, PopupsLieWhollyOnTheMonitor)
{
    const QRect monitor = GetParam();
    m_screen.origin = monitor.topLeft();
    m_screen.fixed = monitor.size();
    Scoffler scoffler(environment());
    TForm4& strip = *scoffler.forms().Form4;
    strip.Show();
    // Before the strip's timer first ticks: the monitor's top-left corner.
    EXPECT_EQ(strip.pos(), monitor.topLeft());
    for (int tick = 0; tick < 300; ++tick) {
        strip.Timer1Timer();
        strip.Show();
        ASSERT_TRUE(monitor.contains(strip.frameGeometry()))
            << strip.frameGeometry().x() << "," << strip.frameGeometry().y() << " " << strip.frameGeometry().width();
    }
    TForm2& box = *scoffler.forms().Form2;
    box.Show();
    EXPECT_TRUE(monitor.contains(box.frameGeometry()));
    // Centred, give or take the frame the window manager adds after the first showing.
    EXPECT_LE((box.frameGeometry().center() - monitor.center()).manhattanLength(), 8);
    box.hide();
    bringToFront(*scoffler.forms().AboutBox);
    EXPECT_TRUE(monitor.contains(scoffler.forms().AboutBox->frameGeometry()));
    scoffler.forms().AboutBox->hide();
}

// On the 400 by 480 monitor a left of up to 49 can be drawn, but the strip is 373 wide, so Show
// has to pull it back to 27 at most.
INSTANTIATE_TEST_SUITE_P(Monitors, MonitorTest,
                         testing::Values(QRect(1280, 0, 1280, 1024), QRect(-1920, -200, 1920, 1080),
                                         QRect(0, 768, 1024, 768), QRect(2560, 0, 400, 480)),
                         [](const testing::TestParamInfo<QRect>& info) {
                             const QRect& r = info.param;
                             // Test names may hold letters, digits and underscores, so an origin
                             // such as -1920 cannot go in; the index keeps the names apart.
                             return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "at" +
                                    std::to_string(info.index);
                         });

TEST(PlaceInside, MovesAFrameInAndKeepsATooLargeOneAtTheCorner)
{
    const QRect area(100, 50, 400, 300);
    EXPECT_EQ(placeInside(area, {120, 60}, {100, 50}), QPoint(120, 60));
    // The area ends at x 500 and y 350, so a 100 by 50 frame can start at 400, 300 at the
    // furthest.
    EXPECT_EQ(placeInside(area, {450, 330}, {100, 50}), QPoint(400, 300));
    EXPECT_EQ(placeInside(area, {0, 0}, {100, 50}), QPoint(100, 50));
    EXPECT_EQ(placeInside(area, {300, 200}, {500, 400}), QPoint(100, 50));
}

} // namespace
