/*
 * Feeds single header entries to parseHeaderField, mostly through one parameterised test that
 * expects either the split name and value or, for a malformed entry, the exact reason.
 */
#include "mail/HeaderField.h"

#include <gtest/gtest.h>

namespace {

struct FieldCase {
    std::string entry;
    const char* name;  // nullptr: malformed
    const char* value; // or the reason when malformed
};

class HeaderFieldTest : public testing::TestWithParam<FieldCase> {};

TEST_P(HeaderFieldTest, ParsesOrSaysWhy)
{
    const FieldCase& c = GetParam();
    std::string why;
    std::optional<HeaderField> field = parseHeaderField(c.entry, &why);
    if (c.name == nullptr) {
        ASSERT_FALSE(field.has_value());
        EXPECT_EQ(why, c.value);
    } else {
        // Ends the test if the entry was refused, because the lines below dereference the
        // optional.
        ASSERT_TRUE(field.has_value()) << why;
        EXPECT_EQ(field->name, c.name);
        EXPECT_EQ(field->value, c.value);
    }
}

// The first colon splits, so a value may hold more of them. Blanks after it are dropped, while
// those at the end stay: "two  words " keeps its last one. The entry with a NUL passes its length,
// 6, since a plain literal would end at the NUL. A name of 76 characters is accepted, one of 900
// is not.
INSTANTIATE_TEST_SUITE_P(
    Entries, HeaderFieldTest,
    testing::Values(
        FieldCase{"X-Mailer: Scoffler", "X-Mailer", "Scoffler"}, FieldCase{"X-Mailer:Scoffler", "X-Mailer", "Scoffler"},
        FieldCase{"X-A:\t  two  words ", "X-A", "two  words "}, FieldCase{"X-Empty:", "X-Empty", ""},
        FieldCase{"X-Url: http://a:b", "X-Url", "http://a:b"}, FieldCase{"", nullptr, HeaderEmpty},
        FieldCase{"X-Mailer Scoffler", nullptr, HeaderBlankInName}, FieldCase{"NoColon", nullptr, HeaderNoColon},
        FieldCase{": value", nullptr, HeaderEmptyName}, FieldCase{"X-A : value", nullptr, HeaderBlankInName},
        FieldCase{"\tX-A: value", nullptr, HeaderBlankInName}, FieldCase{"X\rY: value", nullptr, HeaderControlInName},
        FieldCase{std::string("X\0Y: v", 6), nullptr, HeaderControlInName},
        FieldCase{"X-\xC3\xBC: value", nullptr, HeaderNonAsciiName},
        FieldCase{std::string(76, 'N') + ": v",
                  "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN", "v"},
        FieldCase{std::string(900, 'N') + ": v", nullptr, HeaderNameTooLong}));

TEST(HeaderFieldTest, WhyIsOptional)
{
    EXPECT_FALSE(parseHeaderField("bad entry").has_value());
    EXPECT_TRUE(parseHeaderField("Good: entry").has_value());
}

} // namespace
