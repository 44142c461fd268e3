/*
 * Tests SettingsFile against real files in a throwaway folder: how stored text turns into a
 * number, when the caller's default comes back, which bytes a write leaves on disk, and how a
 * failed write is reported. File contents are laid down with writeBytes and inspected with
 * readBytes, outside the class under test, so matching faults in its reading and writing cannot
 * cancel out.
 */
#include "engine/SettingsFile.h"

#include "engine/EngineErrors.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

struct NumberCase {
    const char* stored; // the value's text exactly as it stands in the file
    int32_t expected;   // with the default 99
};

void PrintTo(const NumberCase& c, std::ostream* out)
{
    *out << c.stored;
}

// Hexadecimal values may use all 32 bits, so 0xFFFFFFFF wraps to -1, while decimal 2147483648 is
// one past the top and gives the default. A blank before the digits is accepted and one after them
// is not, which is why " 7" gives 7 and "7 " gives 99.
const NumberCase kNumberCases[] = {
    {"0x1F", 31},       {"0X1f", 31},
    {"$10", 16},        {"\" 7\"", 7},
    {"\"7 \"", 99},     {"seven", 99},
    {"", 99},           {"-12", -12},
    {"+5", 5},          {"0x", 99},
    {"0x-1", 99},       {"-$10", -16},
    {"0xFFFFFFFF", -1}, {"2147483647", 2147483647},
    {"2147483648", 99}, {"-2147483648", INT32_MIN},
    {"1.5", 99},        {"12abc", 99},
};

class ReadNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(ReadNumber, ConvertsLikeTheToolkit)
{
    TempFolder folder;
    writeBytes(folder / kSettingsFileName, std::string("[Config]\r\nN=") + GetParam().stored + "\r\n");
    const SettingsFile settings(kSettingsFileName, folder.path());
    EXPECT_EQ(settings.ReadNumber("Config", "N", 99), GetParam().expected) << GetParam().stored;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadNumber, testing::ValuesIn(kNumberCases));

TEST(SettingsFile, MissingFileSectionOrKeyGivesTheDefault)
{
    // Goes through the three ways to miss in turn: no file, a file without the section, then a
    // section without the key.
    TempFolder folder;
    const SettingsFile settings(kSettingsFileName, folder.path());
    EXPECT_EQ(settings.ReadNumber("Config", "Gender", 7), 7);
    EXPECT_EQ(settings.ReadText("Config", "SubjectOption", "George"), "George");
    writeBytes(folder / kSettingsFileName, "[Mail]\r\nServer=x\r\n");
    EXPECT_EQ(settings.ReadNumber("Config", "Gender", 7), 7);
    EXPECT_EQ(settings.ReadText("Mail", "Name", ""), "");
}

TEST(SettingsFile, NumbersRoundTripAsDecimalText)
{
    TempFolder folder;
    SettingsFile settings(kSettingsFileName, folder.path());
    settings.WriteNumber("Config", "Weight", -5);
    settings.WriteText("Mail", "Server", "smtp.example.org");
    EXPECT_EQ(readBytes(folder / kSettingsFileName), "[Config]\r\nWeight=-5\r\n[Mail]\r\nServer=smtp.example.org\r\n");
    EXPECT_EQ(settings.ReadNumber("Config", "Weight", 0), -5);
}

TEST(SettingsFile, AnUnwritableFileRaisesAndLosesNothing)
{
    TempFolder folder;
    // A folder under the settings file's name makes the write fail whatever rights the test runs
    // with. The file inside it shows whether the failed attempt deleted anything.
    std::filesystem::create_directory(folder / kSettingsFileName);
    writeBytes(folder / kSettingsFileName / "keep", "mine");
    SettingsFile settings(kSettingsFileName, folder.path());
    try {
        settings.WriteText("Config", "Gender", "1");
        FAIL() << "the write succeeded";
    } catch (const ESettingsError& error) {
        EXPECT_STREQ(error.what(), "Unable to write to Scoffler.ini");
    }
    EXPECT_EQ(readBytes(folder / kSettingsFileName / "keep"), "mine");
}

TEST(SettingsFile, ASettingsFolderThatIsAFileRaises)
{
    TempFolder folder;
    writeBytes(folder / "notafolder", "mine");
    SettingsFile settings(kSettingsFileName, folder / "notafolder");
    EXPECT_THROW(settings.WriteNumber("Config", "Gender", 1), ESettingsError);
    EXPECT_EQ(readBytes(folder / "notafolder"), "mine");
}

} // namespace
