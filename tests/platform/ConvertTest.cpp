/*
 * Checks the text-to-integer conversion in both forms: tryStrToInt, which returns an empty
 * optional for text it refuses, through a table of cases, and StrToInt, which throws, through one
 * test of its message.
 */
#include "platform/Convert.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* text;
    std::optional<int32_t> value;
};

// GoogleTest finds this by argument lookup and uses it to show the parameter of a failing case.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << '"' << c.text << "\" -> ";
    if (c.value)
        *os << *c.value;
    else
        *os << "not a number";
}

class StrToIntTest : public testing::TestWithParam<Case> {};

TEST_P(StrToIntTest, ConvertsOrRefuses)
{
    const Case& c = GetParam();
    EXPECT_EQ(tryStrToInt(c.text), c.value) << '"' << c.text << '"';
}

// Hexadecimal takes a full 32-bit pattern, so $FFFFFFFF is -1, while $100000000 needs a 33rd bit
// and is refused. Blanks may lead but not trail.
INSTANTIATE_TEST_SUITE_P(Texts, StrToIntTest,
                         testing::Values(Case{"0", 0}, Case{"25", 25}, Case{"  7", 7}, Case{"+5", 5}, Case{"-12", -12},
                                         Case{"$1f", 31}, Case{"$FFFFFFFF", -1}, Case{"-$10", -16},
                                         Case{"2147483647", 2147483647}, Case{"-2147483648", INT32_MIN},
                                         Case{"2147483648", std::nullopt}, Case{"$100000000", std::nullopt},
                                         Case{"", std::nullopt}, Case{"  ", std::nullopt}, Case{"7 ", std::nullopt},
                                         Case{"seven", std::nullopt}, Case{"$", std::nullopt}, Case{"-", std::nullopt},
                                         Case{"0x10", std::nullopt}, Case{"1.5", std::nullopt}));

TEST(StrToInt, RaisesTheConversionError)
{
    try {
        StrToInt("abc");
        // Reached only when StrToInt returns normally.
        FAIL() << "no error raised";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
}

} // namespace
