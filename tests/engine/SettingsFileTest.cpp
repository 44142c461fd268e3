/*
 * Tests the settings file by the values it reads and the exact bytes it leaves on disk. Typically
 * a case prepares a TempFolder, opens a SettingsFile on it, reads or writes keys, and then looks
 * at the file itself or through a fresh SettingsFile, which shows what has really been saved.
 * Batches hold writes back until the outermost one ends, seen by counting syncs and comparing
 * inodes. Files that cannot be read yield defaults, are complained of once and stay as they were.
 */
#include "engine/SettingsFile.h"

#include "engine/EngineErrors.h"
#include "tests/support/Seams.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace std::string_literals;

namespace {

struct NumberCase {
    const char* stored; // the value's text exactly as it stands in the file
    int32_t expected;   // with the default 99
};

void PrintTo(const NumberCase& c, std::ostream* out)
{
    *out << c.stored;
}

// Hexadecimal is marked by 0x, 0X or $, and a minus may stand before $ but not after 0x.
// Surrounding quotes are removed, and a space may lead but not trail. Hexadecimal fills all 32
// bits, so 0xFFFFFFFF is -1, while decimal 2147483648 is one past the largest int32_t and gives
// the default, as does text that is not wholly a number.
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
    // The line is built as bytes, not with WriteText, so quotes, spaces and an empty value reach
    // the reader just as the table has them.
    writeBytes(folder / kSettingsFileName, std::string("[Config]\r\nN=") + GetParam().stored + "\r\n");
    const SettingsFile settings(kSettingsFileName, folder.path());
    EXPECT_EQ(settings.ReadNumber("Config", "N", 99), GetParam().expected) << GetParam().stored;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadNumber, testing::ValuesIn(kNumberCases));

TEST(SettingsFile, MissingFileSectionOrKeyGivesTheDefault)
{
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
    // Reading a folder as a file fails for root too, which taking away permissions would not
    // ensure.
    std::filesystem::create_directory(folder / kSettingsFileName);
    writeBytes(folder / kSettingsFileName / "keep", "mine");
    SettingsFile settings(kSettingsFileName, folder.path());
    try {
        settings.WriteText("Config", "Gender", "1");
        FAIL() << "the write succeeded";
    } catch (const ESettingsError& error) {
        EXPECT_EQ(error.what(), "Cannot read the settings file " + (folder / kSettingsFileName).string() +
                                    " (Is a directory); the defaults are used and the file is left as it is");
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

TEST(SettingsFile, ABatchIsOneSaveThatItsOwnReadsSee)
{
    TempFolder folder;
    const auto file = folder / kSettingsFileName;
    writeBytes(file, "[Config]\r\nGender=0\r\n");
    int syncs = 0;
    // Counts the syncs and still does them. A save makes two, one for the new file and one for its
    // folder, so half the count is the number of saves.
    const SyncSeam counting([&](int fd) { return ++syncs, ::fsync(fd); });
    SettingsFile settings(kSettingsFileName, folder.path());
    {
        SettingsBatch batch(settings);
        settings.WriteNumber("Config", "Gender", 1);
        settings.WriteNumber("Config", "Looks", 2);
        settings.WriteText("Mail", "Name", "Kim");
        EXPECT_EQ(settings.ReadNumber("Config", "Gender", 9), 1);
        EXPECT_EQ(settings.ReadText("Mail", "Name", ""), "Kim");
        EXPECT_EQ(readBytes(file), "[Config]\r\nGender=0\r\n");
        // A line the user adds meanwhile stays.
        writeBytes(file, "[Config]\r\nGender=0\r\nMine=1\r\n");
        // The pending values are applied to the file as it stands now, not as it was when the
        // batch began: Gender changes in place, Looks goes to the end of Config after Mine, and
        // Mail is added as a new section.
        batch.commit();
    }
    EXPECT_EQ(syncs, 2);
    EXPECT_EQ(readBytes(file), "[Config]\r\nGender=1\r\nMine=1\r\nLooks=2\r\n[Mail]\r\nName=Kim\r\n");

    // A save puts a new file in place by rename, which would give another inode. The same inode
    // and sync count therefore show that a batch changing no value writes nothing.
    struct stat before {};
    ::stat(file.c_str(), &before);
    {
        SettingsBatch batch(settings);
        settings.WriteNumber("Config", "Gender", 1);
        settings.WriteText("Mail", "Name", "Kim");
        batch.commit();
    }
    struct stat after {};
    ::stat(file.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(syncs, 2);

    // A batch inside another is saved with the outer one.
    {
        SettingsBatch outer(settings);
        {
            SettingsBatch inner(settings);
            settings.WriteNumber("Config", "Gender", 2);
            inner.commit();
        }
        // A new SettingsFile has no part in the batch and reads the disk, where Gender is still 1
        // after the inner commit.
        EXPECT_EQ(SettingsFile(kSettingsFileName, folder.path()).ReadNumber("Config", "Gender", 9), 1);
        settings.WriteNumber("Config", "Looks", 1);
        outer.commit();
    }
    EXPECT_EQ(syncs, 4);
    EXPECT_EQ(settings.ReadNumber("Config", "Gender", 9), 2);
}

TEST(SettingsFile, ABatchLeftByAnErrorSavesWhatCameBefore)
{
    TempFolder folder;
    SettingsFile settings(kSettingsFileName, folder.path());
    try {
        // No commit follows. The exception destroys the batch on its way to the handler, and that
        // is when the pending write is saved.
        SettingsBatch batch(settings);
        settings.WriteNumber("Config", "Gender", 1);
        throw EConvertError("'abc' is not a valid integer value");
    } catch (const EConvertError&) {
    }
    EXPECT_EQ(readBytes(folder / kSettingsFileName), "[Config]\r\nGender=1\r\n");
    // Writes after the batch go out at once again.
    settings.WriteNumber("Config", "Looks", 0);
    EXPECT_EQ(SettingsFile(kSettingsFileName, folder.path()).ReadNumber("Config", "Looks", 9), 0);
}

TEST(SettingsFile, AByteOrderMarkHidesNoSection)
{
    TempFolder folder;
    // The three bytes in front are the UTF-8 byte order mark. Unless they are skipped, the first
    // line does not begin with [ and section Config would be missed.
    writeBytes(folder / kSettingsFileName, "\xEF\xBB\xBF[Config]\r\nGender=1\r\n[Bork]\r\nLeeks=11\r\n");
    SettingsFile settings(kSettingsFileName, folder.path());
    EXPECT_EQ(settings.ReadNumber("Config", "Gender", 0), 1);
    EXPECT_FALSE(settings.unreadableProblem());
    settings.WriteNumber("Config", "Gender", 2);
    EXPECT_EQ(readBytes(folder / kSettingsFileName), "\xEF\xBB\xBF[Config]\r\nGender=2\r\n[Bork]\r\nLeeks=11\r\n");
}

struct UnreadableCase {
    const char* name;
    void (*make)(const std::filesystem::path& file);
    const char* reason;
};

void PrintTo(const UnreadableCase& c, std::ostream* out)
{
    *out << c.name;
}

// The s suffix makes a std::string of the full length; a plain literal would end at the embedded
// zero byte and lose what follows it.
const UnreadableCase kUnreadableCases[] = {
    {"RandomBytes",
     [](const std::filesystem::path& file) { writeBytes(file, "\x8f\x02\xd1[Config]\nLeeks=11\0\xff"s); },
     "not a text file"},
    {"Fifo", [](const std::filesystem::path& file) { ::mkfifo(file.c_str(), 0600); }, "not a regular file"},
};

class UnreadableSettings : public testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableSettings, AreToldOfOnceAndNeverWrittenOver)
{
    TempFolder folder;
    const auto file = folder / kSettingsFileName;
    GetParam().make(file);
    const auto type = std::filesystem::symlink_status(file).type();
    // A FIFO is not read, because opening one that has no writer would block; only its type is
    // compared later.
    const std::string content = type == std::filesystem::file_type::regular ? readBytes(file) : "";
    const std::string message = "Cannot read the settings file " + file.string() + " (" + GetParam().reason +
                                "); the defaults are used and the file is left as it is";

    SettingsFile settings(kSettingsFileName, folder.path());
    EXPECT_EQ(settings.ReadNumber("Bork", "Leeks", 12), 12);
    try {
        settings.WriteNumber("Config", "Gender", 1);
        FAIL() << "the write went through";
    } catch (const ESettingsError& error) {
        EXPECT_EQ(error.what(), message);
    }
    // Said once: later saves, single or batched, are left undone without a word.
    EXPECT_NO_THROW(settings.WriteNumber("Config", "Gender", 1));
    {
        SettingsBatch batch(settings);
        settings.WriteText("Mail", "Name", "Kim");
        EXPECT_NO_THROW(batch.commit());
    }
    EXPECT_EQ(settings.unreadableProblem(), message);
    // A save that replaced the FIFO by rename would leave a regular file here.
    EXPECT_EQ(std::filesystem::symlink_status(file).type(), type);
    if (type == std::filesystem::file_type::regular) {
        EXPECT_EQ(readBytes(file), content);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableSettings, testing::ValuesIn(kUnreadableCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFile, AMissingFileIsNoProblem)
{
    TempFolder folder;
    // Only a file that is there but cannot be read counts as a problem; a missing one just means
    // defaults.
    EXPECT_FALSE(SettingsFile(kSettingsFileName, folder.path()).unreadableProblem());
}

} // namespace
