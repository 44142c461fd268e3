/*
 * Checks the word lists in the data folder as they are on disk, one test run for each row of
 * kShipped. Each list is loaded through WordList, its size and entries are checked, and the file
 * is then compared byte for byte with a text rebuilt from those entries.
 */
#include "engine/WordList.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

struct ShippedList {
    const char* file;
    // Both bounds are inclusive.
    int least;
    int most;
    bool nouns;
};

void PrintTo(const ShippedList& c, std::ostream* out)
{
    *out << c.file;
}

const ShippedList kShipped[] = {
    {"male.isl", 10, 20, true},    {"female.isl", 10, 20, true},  {"herma.isl", 10, 20, true},
    {"smart.isl", 25, 60, false},  {"stupid.isl", 25, 60, false}, {"fat.isl", 25, 60, false},
    {"skinny.isl", 25, 60, false}, {"good.isl", 25, 60, false},   {"ugly.isl", 25, 60, false},
};

class Shipped : public testing::TestWithParam<ShippedList> {};

TEST_P(Shipped, ListIsWellFormed)
{
    const std::string path = std::string(SCOFFLER_DATA_DIR) + "/" + GetParam().file;
    WordList list;
    list.load(path);
    EXPECT_GE(list.count(), GetParam().least);
    EXPECT_LE(list.count(), GetParam().most);
    std::string crLfEnded;
    for (const auto& entry : list.entries()) {
        EXPECT_FALSE(entry.empty());
        EXPECT_NE(entry.back(), ' ') << entry;
        EXPECT_NE(entry.front(), ' ') << entry;
        if (GetParam().nouns) {
            EXPECT_EQ(entry.find('!'), std::string::npos) << entry;
        }
        crLfEnded += entry + "\r\n";
    }
    // Loading also accepts bare LF and a missing final line end, so only this comparison catches
    // them: "a\nb" loads as two entries but rebuilds as "a\r\nb\r\n".
    EXPECT_EQ(readBytes(path), crLfEnded);
}

INSTANTIATE_TEST_SUITE_P(Lists, Shipped, testing::ValuesIn(kShipped), [](const auto& info) {
    std::string name = info.param.file;
    return name.substr(0, name.find('.'));
});

TEST(Shipped, NoArchiveIsShipped)
{
    EXPECT_FALSE(std::filesystem::exists(std::string(SCOFFLER_DATA_DIR) + "/insults.isl"));
}

} // namespace
