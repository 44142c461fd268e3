/*
 * Checks the pure layout calculation of the send dialog against a table of option sets, bar sizes
 * and expected boxes, so no window or font is needed. Each row goes through layOutTsmdlg with the
 * same fixed text measures, and expectBox compares the four parts before the client size is
 * checked. Two further tests cover the sample texts that stand for the widest status lines and the
 * bit values of the options.
 */
#include "mail/TsmdlgLayout.h"

#include <gtest/gtest.h>

namespace {

using enum SendMailDialogObjects;

// Expected values follow from the measures: with the status text shown, 210 + 12 gives a width of
// 222, and a bar of 200 is centred at (222 - 200) / 2 = 11.
struct LayoutCase {
    const char* name;
    TSendMailDialogOptions options;
    int barWidth, barHeight;
    PartBox status, bar, counter, cancel;
    int clientWidth, clientHeight;
};

// Measured texts: the widest status sample is the recipient line (210), the sending sample is
// 14 high, "99999999" is 48 x 13, the button's caption 33 x 13.
const TsmdlgMeasures kMeasures{{150, 13}, {140, 13}, {210, 13}, {120, 14}, {48, 13}, {33, 13}};

// clang-format off
const LayoutCase kCases[] = {
    {"nothing", {}, 200, 18, {0, 0, 3, 0, false}, {-98, 0, 200, 18, false}, {}, {}, 3, 6},
    {"everything", TSendMailDialogOptions::all(), 200, 18, {0, 3, 222, 20, true}, {11, 23, 200, 18, true},
     {3, 47, 54, 13, true}, {170, 47, 49, 23, true}, 222, 73},
    {"status_bar_button", {StatusText, StatusBar, CancelButton}, 200, 18, {0, 3, 222, 20, true},
     {11, 23, 200, 18, true}, {}, {86, 47, 49, 23, true}, 222, 73},
    {"counter_only", {ByteCounter}, 200, 18, {0, 0, 60, 0, false}, {-70, 0, 200, 18, false},
     {3, 6, 54, 13, true}, {}, 60, 25},
    {"button_only", {CancelButton}, 200, 18, {0, 0, 55, 0, false}, {-72, 0, 200, 18, false}, {},
     {3, 6, 49, 23, true}, 55, 32},
    {"bar_only", {StatusBar}, 200, 18, {0, 0, 206, 0, false}, {3, 3, 200, 18, true}, {}, {}, 206, 27},
    {"narrow_bar_counter_button", {StatusBar, ByteCounter, CancelButton}, 50, 10, {0, 0, 115, 0, false},
     {32, 3, 50, 10, true}, {3, 19, 54, 13, true}, {63, 19, 49, 23, true}, 115, 45},
    {"status_counter", {StatusText, ByteCounter}, 200, 18, {0, 3, 222, 20, true}, {11, 0, 200, 18, false},
     {84, 26, 54, 13, true}, {}, 222, 45},
};
// clang-format on

void PrintTo(const LayoutCase& c, std::ostream* out)
{
    *out << c.name;
}

class TsmdlgLayoutTest : public testing::TestWithParam<LayoutCase> {};

// Compares a hidden part less strictly: its top and height are ignored, but a hidden bar must keep
// its left and width, such as -70 and 200 in "counter_only".
void expectBox(const PartBox& actual, const PartBox& expected, const char* part)
{
    // Adds the part's name to failure messages, since the four calls share these lines.
    SCOPED_TRACE(part);
    EXPECT_EQ(actual.visible, expected.visible);
    if (!expected.visible && expected.width == 0 && expected.height == 0)
        return; // only the rows above decide anything for a hidden counter or button
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.width, expected.width);
    if (expected.visible) {
        EXPECT_EQ(actual.top, expected.top);
        EXPECT_EQ(actual.height, expected.height);
    }
}

TEST_P(TsmdlgLayoutTest, PlacesEveryPartAndSizesTheWindow)
{
    const auto& c = GetParam();
    const auto p = layOutTsmdlg(c.options, c.barWidth, c.barHeight, kMeasures);
    expectBox(p.status, c.status, "status");
    expectBox(p.bar, c.bar, "bar");
    expectBox(p.counter, c.counter, "counter");
    expectBox(p.cancel, c.cancel, "cancel");
    EXPECT_EQ(p.clientWidth, c.clientWidth);
    EXPECT_EQ(p.clientHeight, c.clientHeight);
}

INSTANTIATE_TEST_SUITE_P(Options, TsmdlgLayoutTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One-letter labels add just 1 to each length, so the rest is the room reserved for the variable
// text.
TEST(TsmdlgLayout, SamplesStandForTheWidestStatusTexts)
{
    const auto samples = statusSampleTexts("A", "B", "C", "D");
    EXPECT_EQ(samples[0].size(), 1u + 20);
    EXPECT_EQ(samples[1].size(), 1u + 17);
    EXPECT_EQ(samples[2].size(), 1u + 1 + 34);
    EXPECT_EQ(samples[3], "D dddddddd.ddd");
}

// The three options give 0x0B, which leaves 0x04 of 0x0F for ByteCounter.
TEST(TsmdlgLayout, OptionsKeepTheirBits)
{
    EXPECT_EQ(TSendMailDialogOptions::all().bits(), 0x0F);
    EXPECT_EQ((TSendMailDialogOptions{StatusText, StatusBar, CancelButton}).bits(), 0x0B);
    EXPECT_EQ(TSendMailDialogOptions::fromBits(0x04), TSendMailDialogOptions{ByteCounter});
}

} // namespace
