/*
 * Checks, byte for byte, how settings files made of sections and keys are read, changed and saved.
 * Tables of cases drive the parameterized tests for lookups, line edits, writes that change
 * nothing and files that must be refused; single tests cover length limits, file modes, links and
 * paths. Tests that touch files keep them in a TempFolder, and some replace the sync call to count
 * it or skip it. A missing file is created, one that cannot be read as text yields defaults and
 * stays as it is, and a value that already reads back the same causes no save.
 */
#include "platform/Profile.h"

#include "platform/FileIo.h"

#include "tests/support/Seams.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace {

// Where nothing should be found, expected is "default", the fallback that the test passes.
struct ReadCase {
    const char* name;
    std::string content;
    const char* section;
    const char* key;
    std::string expected;
};

void PrintTo(const ReadCase& c, std::ostream* out)
{
    *out << c.name;
}

// Blanks around key and value are dropped, but quotes keep the ones inside them: "7 " stays three
// characters less its quotes. A key without a value is found and gives an empty string, not the
// fallback. A line without an equals sign is passed over, so A=2 after a bare A is found. A byte
// order mark is skipped only at the start of the file; later it spoils the header it precedes, and
// A then belongs to section X.
const ReadCase kReadCases[] = {
    {"Plain", "[Config]\r\nGender=1\r\n", "Config", "Gender", "1"},
    {"NamesIgnoreCase", "[config]\nGENDER=1\n", "Config", "Gender", "1"},
    {"FirstKeyWins", "[Config]\nA=1\nA=2\n", "Config", "A", "1"},
    {"FirstSectionWins", "[Config]\nA=1\n[CONFIG]\nA=3\n", "Config", "A", "1"},
    {"OtherSectionIgnored", "[Mail]\nA=1\n", "Config", "A", "default"},
    {"BlanksDropped", "[Config]\n  A  =  some value \t\n", "Config", "A", "some value"},
    {"QuotesDropped", "[Config]\nA=\"7 \"\n", "Config", "A", "7 "},
    {"EmptyValue", "[Config]\nA=\n", "Config", "A", ""},
    {"NoSections", "A=1\nB=2\n", "Config", "A", "default"},
    {"CrOnlyLineEnds", "[Config]\rA=1\rB=2\r", "Config", "B", "2"},
    {"NoFinalLineEnd", "[Config]\nA=1", "Config", "A", "1"},
    {"ByteOrderMarkIsNothing", "\xEF\xBB\xBF[Config]\r\nA=1\r\n", "Config", "A", "1"},
    {"ByteOrderMarkOnlyAtTheStart", "[X]\n\xEF\xBB\xBF[Config]\nA=1\n", "Config", "A", "default"},
    {"EightBitValue", "[Config]\nA=Jos\xE9\n", "Config", "A", "Jos\xE9"},
    {"CommentIsNoKey", "[Config]\n;A=5\n", "Config", "A", "default"},
    {"LineWithoutEquals", "[Config]\nA\nA=2\n", "Config", "A", "2"},
    {"EmptyFile", "", "Config", "A", "default"},
};

class ProfileRead : public testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, FindsTheValue)
{
    TempFolder folder;
    writeBytes(folder / "Scoffler.ini", GetParam().content);
    EXPECT_EQ(GetPrivateProfileString(GetParam().section, GetParam().key, "default", "Scoffler.ini", folder.path()),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileRead, testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The field after is the whole file, so lines, blanks and marks that should stay are compared as
// well.
struct WriteCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* out)
{
    *out << c.name;
}

// A new file gets CR LF, while a line added to an LF file ends in LF. A new key goes behind the
// last line of its section but before the blank line that follows, and a new section goes to the
// end. A replaced line takes the new spelling of the key, GENDER becoming Gender, while the header
// stays [CONFIG]. A line end inside a value turns into a blank; written as it is, "a\nGender=5"
// would add a second key.
const WriteCase kWriteCases[] = {
    {"NewFile", "", "Config", "A", "v", "[Config]\r\nA=v\r\n"},
    {"ReplacesValueOnly", "[Config]\r\nA=old\r\nB=x\r\n", "Config", "A", "v", "[Config]\r\nA=v\r\nB=x\r\n"},
    {"KeepsLfLineEnds", "[Config]\nA=1\n", "Config", "B", "v", "[Config]\nA=1\nB=v\n"},
    {"AddsMissingFinalEnd", "[Config]\nA=1", "Config", "B", "v", "[Config]\nA=1\nB=v\n"},
    {"AddsAtEndOfSection", "[Config]\r\nA=1\r\n\r\n[Mail]\r\nS=x\r\n", "Config", "B", "v",
     "[Config]\r\nA=1\r\nB=v\r\n\r\n[Mail]\r\nS=x\r\n"},
    {"AppendsSection", "; mine\r\n[Mail]\r\nS=x\r\n", "Config", "A", "v",
     "; mine\r\n[Mail]\r\nS=x\r\n[Config]\r\nA=v\r\n"},
    {"NoSections", "junk\nA=1", "Config", "A", "v", "junk\nA=1\n[Config]\nA=v\n"},
    {"DuplicateKeysFirstReplaced", "[Config]\nA=1\nA=2\n", "Config", "A", "3", "[Config]\nA=3\nA=2\n"},
    {"NamesIgnoreCase", "[CONFIG]\nGENDER=0\n", "Config", "Gender", "1", "[CONFIG]\nGender=1\n"},
    {"KeepsTheByteOrderMark", "\xEF\xBB\xBF[Config]\nA=1\n", "Config", "A", "v", "\xEF\xBB\xBF[Config]\nA=v\n"},
    {"LineEndInValueStaysOneLine", "[Config]\n", "Config", "A", "a\nGender=5", "[Config]\nA=a Gender=5\n"},
    // A lone CR before an empty LF line would read back as one CR LF: the empty line would be gone.
    {"LoneCrKeepsTheEmptyLineAfterIt", "[Config]\rA=1\n\n[Mail]\n", "Config", "B", "v",
     "[Config]\rA=1\nB=v\r\n\n[Mail]\n"},
    {"LoneCrEndsTheNewLine", "[Config]\rA=1\r[Mail]\r", "Config", "B", "v", "[Config]\rA=1\rB=v\r[Mail]\r"},
};

class ProfileWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWrite, KeepsEveryOtherLine)
{
    TempFolder folder;
    // An empty text stands for no file at all, so that NewFile tests creation and not the filling
    // of an empty file.
    if (!GetParam().before.empty())
        writeBytes(folder / "Scoffler.ini", GetParam().before);
    ASSERT_TRUE(
        WritePrivateProfileString(GetParam().section, GetParam().key, GetParam().value, "Scoffler.ini", folder.path()));
    EXPECT_EQ(readBytes(folder / "Scoffler.ini"), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileWrite, testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The new value is compared with the value as a reader would get it, not with the stored bytes.
// That is why quotes and outer blanks make no difference, and why the 1023 characters read from a
// value of 2000 can be written back without shortening the stored line.
struct UnchangedCase {
    const char* name;
    std::string content;
    const char* section;
    const char* key;
    std::string value;
};

void PrintTo(const UnchangedCase& c, std::ostream* out)
{
    *out << c.name;
}

// Each value reads back as what the file already holds.
const UnchangedCase kUnchangedCases[] = {
    {"SameValue", "[Config]\r\nGender=1\r\n", "Config", "Gender", "1"},
    {"NamesInOtherCase", "[CONFIG]\ngender=1\n", "Config", "Gender", "1"},
    {"BlanksAroundTheStoredValue", "[Config]\n  Gender =  1 \t\n", "Config", "Gender", "1"},
    {"BlanksAroundTheNewValue", "[Config]\nGender=1\n", "Config", "Gender", " 1 "},
    {"QuotedStoredValue", "[Config]\nSubjectOption=\"Fred \"\n", "Config", "SubjectOption", "Fred "},
    {"EmptyValue", "[Config]\nA=\n", "Config", "A", ""},
    {"FirstOfTwoKeys", "[Config]\nA=1\nA=2\n", "Config", "A", "1"},
    {"FirstOfTwoSections", "[Config]\nA=1\n[Config]\nA=2\n", "Config", "A", "1"},
    {"CrOnlyLines", "[Config]\rA=1\r", "Config", "A", "1"},
    {"NoFinalLineEnd", "[Config]\nA=1", "Config", "A", "1"},
    {"AfterAByteOrderMark", "\xEF\xBB\xBF[Config]\nA=1\n", "Config", "A", "1"},
    {"LongValueWrittenBackAsRead", "[Config]\nA=" + std::string(2000, 'x') + "\n", "Config", "A",
     std::string(1023, 'x')},
    {"LineEndInTheNewValue", "[Config]\nA=a b\n", "Config", "A", "a\nb"},
};

class ProfileUnchanged : public testing::TestWithParam<UnchangedCase> {};

// Looks for traces of a save in three places: the inode, which changes when a new file takes the
// place of the old one, the modification time, and the number of syncs. The content alone would
// not reveal that the same bytes were written again.
TEST_P(ProfileUnchanged, WritesNothing)
{
    TempFolder folder;
    const auto file = folder / "Scoffler.ini";
    writeBytes(file, GetParam().content);
    // The word struct is needed because stat is also the name of the function called below.
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    int syncs = 0;
    // The comma expression counts the call and then returns 0, which reports success without
    // syncing.
    const SyncSeam counting([&](int) { return ++syncs, 0; });
    EXPECT_EQ(WritePrivateProfileEntries({{GetParam().section, GetParam().key, GetParam().value}}, "Scoffler.ini",
                                         folder.path()),
              ProfileWriteResult::Unchanged);
    // Having nothing to write counts as success for this function, which has only true and false
    // to return.
    EXPECT_TRUE(
        WritePrivateProfileString(GetParam().section, GetParam().key, GetParam().value, "Scoffler.ini", folder.path()));
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(syncs, 0);
    EXPECT_EQ(readBytes(file), GetParam().content);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileUnchanged, testing::ValuesIn(kUnchangedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Gender already reads as 0, so its line keeps the blanks around the equals sign. Looks is
// rewritten in place, and the Mail section is added at the end.
TEST(Profile, AGroupOfEntriesIsOneSaveAndOnlyChangedLinesMove)
{
    TempFolder folder;
    const auto file = folder / "Scoffler.ini";
    const std::string mine = "; my own note\r\n[Config]\r\nGender = 0\r\nLooks=2\r\nMine=kept\r\n";
    writeBytes(file, mine);
    int syncs = 0;
    // Counts and still passes the descriptor on to the real fsync, so the save runs as usual.
    const SyncSeam counting([&](int fd) { return ++syncs, ::fsync(fd); });
    EXPECT_EQ(WritePrivateProfileEntries({{"Config", "Gender", "0"}, {"Config", "Looks", "1"}, {"Mail", "Name", "Kim"}},
                                         "Scoffler.ini", folder.path()),
              ProfileWriteResult::Written);
    // One save: the new file synced, then its folder.
    EXPECT_EQ(syncs, 2);
    EXPECT_EQ(readBytes(file),
              "; my own note\r\n[Config]\r\nGender = 0\r\nLooks=1\r\nMine=kept\r\n[Mail]\r\nName=Kim\r\n");
    std::string text = readBytes(file);
    // The return value tells whether the text was changed; both entries are already in it.
    EXPECT_FALSE(applyProfileEntries(text, {{"Config", "Looks", "1"}, {"Mail", "Name", "Kim"}}));
    // Entries are applied in order, and one change is enough for true: Looks goes from 1 to 0 and
    // back to 1, so the result is true although the value ends where it began.
    EXPECT_TRUE(applyProfileEntries(text, {{"Config", "Looks", "0"}, {"Config", "Looks", "1"}}));
    EXPECT_EQ(profileValue(text, "Config", "Looks", "d"), "1");
}

// Runs the check as an ordinary user: as root, in a child that has become "nobody", since root
// reads a file of mode 000 all the same.
template <class Check> bool asOrdinaryUser(Check check)
{
    if (::geteuid() != 0)
        return check();
    const pid_t child = ::fork();
    // Without a child the check has not run, which must count as a failure.
    if (child < 0)
        return false;
    // The group has to go first, because a process that has given up root may no longer change it.
    // _exit ends the child without running destructors or exit handlers, so it does not clean up
    // what the parent still uses. The result of the check travels back as exit status 0 or 1.
    if (child == 0)
        ::_exit(::setgid(65534) == 0 && ::setuid(65534) == 0 && check() ? 0 : 1);
    int status = -1;
    // A child killed by a signal has no exit status, so WIFEXITED is asked before WEXITSTATUS, and
    // a crash counts as a failed check.
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The callback creates the file at the given path, since some cases need more than content: a FIFO
// or a mode without access. The reason must match the reported text exactly.
struct UnreadableCase {
    const char* name;
    std::function<void(const std::filesystem::path& file)> make;
    const char* reason;
};

void PrintTo(const UnreadableCase& c, std::ostream* out)
{
    *out << c.name;
}

// The content is captured by value because the table calls the returned function long after this
// parameter is gone.
auto bytes(std::string content)
{
    return [content](const std::filesystem::path& file) { writeBytes(file, content); };
}

// The literals with the s suffix keep the bytes behind an embedded NUL; a plain literal turned
// into a std::string would end at the first one. Valid lines around a bad byte do not help: one
// NUL or control byte is enough to refuse the whole file.
const UnreadableCase kUnreadableCases[] = {
    {"RandomBytes", bytes("\x8f\x02\xd1[Config]\nA=1\n\x1b\xff\x00\x13"s), "not a text file"},
    {"NulInAValue", bytes("[Config]\nA=ab\0cd\n"s), "not a text file"},
    {"NulRunAfterACrash", bytes("[Config]\nA=1\n" + std::string(4096, '\0')), "not a text file"},
    {"OtherControlByte", bytes("[Config]\nA=1\x01\n"), "not a text file"},
    {"Utf16", bytes("\xFF\xFE[\0C\0]\0"s), "not a text file"},
    {"Fifo",
     [](const std::filesystem::path& file) {
         ::mkfifo(file.c_str(), 0600);
         // The umask cuts down the mode given to mkfifo. Opening it to all makes sure the refusal
         // is due to the kind of file and not to missing permission.
         std::filesystem::permissions(file, std::filesystem::perms::all);
     },
     "not a regular file"},

    {"NoAccess",
     [](const std::filesystem::path& file) {
         writeBytes(file, "[Config]\nA=1\n");
         // Comes after the write, since an ordinary user could no longer open the file for
         // writing.
         std::filesystem::permissions(file, std::filesystem::perms::none);
     },
     "Permission denied"},
};

class ProfileUnreadable : public testing::TestWithParam<UnreadableCase> {};

// Reading must fall back to the default and both write functions must refuse. The kind of file,
// its content and the number of entries in the folder are compared afterwards, so a replaced file
// or a forgotten temporary one would show.
TEST_P(ProfileUnreadable, ReadsDefaultsAndIsNeverWrittenOver)
{
    TempFolder folder;
    // Lets the child running as another user enter the folder and create files there, so that a
    // refused write is due to the file and not to the folder.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
    const auto file = folder / "Scoffler.ini";
    GetParam().make(file);
    // Only a regular file is read here: a FIFO would keep the test waiting.
    const auto type = std::filesystem::symlink_status(file).type();
    const bool regular = type == std::filesystem::file_type::regular;
    const std::string content = regular ? readBytes(file) : "";
    const std::string reason = GetParam().reason;
    // Opening a FIFO to read would wait for a writer for ever; none comes.
    const std::vector<ProfileEntry> entries{{"Config", "A", "2"}};
    // The conditions are joined into one bool because they may run in a forked child, where a
    // failed EXPECT would not reach the test result of the parent.
    const bool refused = asOrdinaryUser([&] {
        const ProfileFile found = readProfileFile(file);
        return found.state == ProfileFile::State::Unreadable && found.reason == reason && found.text.empty() &&
               GetPrivateProfileString("Config", "A", "d", "Scoffler.ini", folder.path()) == "d" &&
               WritePrivateProfileEntries(entries, "Scoffler.ini", folder.path()) == ProfileWriteResult::Unreadable &&
               !WritePrivateProfileString("Config", "B", "2", "Scoffler.ini", folder.path());
    });
    EXPECT_TRUE(refused);
    EXPECT_EQ(regular ? readBytes(file) : "", content);
    // A save that put a regular file in place of the FIFO would be noticed here.
    EXPECT_EQ(std::filesystem::symlink_status(file).type(), type);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileUnreadable, testing::ValuesIn(kUnreadableCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The lines of a file as the profile functions read them: text and line end, split at CR LF, CR or LF.
std::vector<std::string> linesOf(const std::string& content)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t stop = content.find_first_of("\r\n", start);
        if (stop == std::string::npos)
            stop = content.size();
        else if (content.compare(stop, 2, "\r\n") == 0)
            stop += 2;
        else
            ++stop;
        lines.push_back(content.substr(start, stop - start));
        start = stop;
    }
    return lines;
}

// Three choices in five places make 243 files. After the new line is taken out again, the
// remaining lines must equal the old ones, line ends included.
TEST(Profile, AWriteKeepsEveryLineItDoesNotTouchWhateverTheLineEnds)
{
    // Every file of a section header and two lines, each with every kind of line end; a new key
    // goes into the first section.
    const char* const texts[] = {"A=1", "", "[Mail]"};
    const char* const ends[] = {"\r", "\n", "\r\n"};
    TempFolder folder;
    const SyncSeam noSync([](int) { return 0; }); // hundreds of writes; the disk is not what is tested here
    for (const char* headerEnd : ends)
        for (const char* first : texts)
            for (const char* firstEnd : ends)
                for (const char* second : texts)
                    for (const char* secondEnd : ends) {
                        const std::string content =
                            std::string("[Config]") + headerEnd + first + firstEnd + second + secondEnd;
                        // Taken from the finished content and not from the loop parts, because
                        // parts can merge: a header ending in CR, an empty text and an LF make one
                        // line ending in CR LF.
                        const auto lines = linesOf(content);
                        writeBytes(folder / "Scoffler.ini", content);
                        ASSERT_TRUE(WritePrivateProfileString("Config", "New", "v", "Scoffler.ini", folder.path()));
                        auto after = linesOf(readBytes(folder / "Scoffler.ini"));
                        // Compares only the beginning, since the end of the new line depends on
                        // the line ends around it.
                        const auto added = std::find_if(after.begin(), after.end(),
                                                        [](const auto& line) { return line.starts_with("New=v"); });
                        ASSERT_NE(added, after.end()) << testing::PrintToString(content);
                        after.erase(added);
                        EXPECT_EQ(after, lines) << testing::PrintToString(content);
                    }
}

// The limit applies to reading, not to writing: the file holds all 2000 characters, and a reader
// gets the first 1023.
TEST(Profile, ValuesAreCutAt1023Characters)
{
    TempFolder folder;
    const std::string longValue(2000, 'x');
    ASSERT_TRUE(WritePrivateProfileString("Config", "A", longValue, "Scoffler.ini", folder.path()));
    EXPECT_EQ(GetPrivateProfileString("Config", "A", "", "Scoffler.ini", folder.path()), std::string(1023, 'x'));
    // The fallback is cut in the same way when the key is missing.
    EXPECT_EQ(GetPrivateProfileString("Config", "Missing", longValue, "Scoffler.ini", folder.path()).size(), 1023u);
    EXPECT_NE(readBytes(folder / "Scoffler.ini").find(longValue), std::string::npos);
}

// The limit on values must not shorten lines of other sections, which have to come through a save
// complete even at 200000 characters.
TEST(Profile, VeryLongForeignLinesSurviveAWrite)
{
    TempFolder folder;
    const std::string content = "[Other]\nk=" + std::string(200000, 'y') + "\n";
    writeBytes(folder / "Scoffler.ini", content);
    ASSERT_TRUE(WritePrivateProfileString("Config", "A", "1", "Scoffler.ini", folder.path()));
    EXPECT_EQ(readBytes(folder / "Scoffler.ini"), content + "[Config]\nA=1\n");
}

// A name in other letters must lead to the file that exists, for reading and for writing alike.
// Otherwise the write would start a second file, and the settings in the first would seem lost.
TEST(Profile, BareNamesMatchAnExistingFileIgnoringCase)
{
    TempFolder folder;
    writeBytes(folder / "scoffler.ini", "[Config]\r\nGender=1\r\n");
    EXPECT_EQ(GetPrivateProfileString("Config", "Gender", "0", "Scoffler.ini", folder.path()), "1");
    ASSERT_TRUE(WritePrivateProfileString("Config", "Subject", "2", "SCOFFLER.INI", folder.path()));
    EXPECT_FALSE(std::filesystem::exists(folder / "Scoffler.ini"));
    EXPECT_FALSE(std::filesystem::exists(folder / "SCOFFLER.INI"));
    EXPECT_EQ(readBytes(folder / "scoffler.ini"), "[Config]\r\nGender=1\r\nSubject=2\r\n");
}

TEST(Profile, WritesCreateTheSettingsFolderAndLeaveNoTemporaryFile)
{
    TempFolder folder;
    // Neither of the two levels exists yet, so the write has to create both.
    const auto settings = folder / "config/scoffler";
    ASSERT_TRUE(WritePrivateProfileString("Config", "A", "1", "Scoffler.ini", settings));
    // Exactly one entry means that the settings file is there and nothing else was left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(settings), {}), 1);
}

TEST(Profile, ANewFileIsPrivateUnderAStrictUmaskTooAndAnOldOneKeepsItsMode)
{
    TempFolder folder;
    const auto settings = folder / "config";
    // This mask takes all rights from group and others, and the new file must still come out
    // readable and writable for its owner.
    const mode_t saved = ::umask(077);
    // The result is kept and asserted only after the mask is restored: a failed ASSERT leaves the
    // test at once, and the strict mask would then stay for the tests that follow.
    const bool written = WritePrivateProfileString("Config", "A", "1", "Scoffler.ini", settings);
    ::umask(saved);
    ASSERT_TRUE(written);
    namespace fs = std::filesystem;
    const fs::path file = settings / "Scoffler.ini";
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // Mode 0640 differs from that of a new file, so finding it after the write shows that it was
    // taken over from the old file.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(WritePrivateProfileString("Config", "A", "2", "Scoffler.ini", settings));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(Profile, ANewSettingsFileIsPrivateAndAnOldOneKeepsTheModeItsUserGaveIt)
{
    namespace fs = std::filesystem;
    using fs::perms;
    // Keeps the permission bits only, including those for set-user-ID, set-group-ID and sticky, so
    // comparisons are about the mode and not the file type.
    auto mode = [](const fs::path& path) { return fs::status(path).permissions() & perms::all; };
    TempFolder folder;
    const mode_t saved = ::umask(022); // the usual one, which would make both readable by all
    const fs::path settings = folder / "config/scoffler", file = settings / "Scoffler.ini";
    const bool written = WritePrivateProfileString("Config", "A", "1", "Scoffler.ini", settings);
    ::umask(saved);
    ASSERT_TRUE(written);
    // Under mask 022 a folder created without a mode of its own would be 0755. Both new levels
    // must be 0700, not only the innermost.
    EXPECT_EQ(mode(folder / "config"), perms::owner_all);
    EXPECT_EQ(mode(settings), perms::owner_all);
    EXPECT_EQ(mode(file), perms::owner_read | perms::owner_write);

    // The modes are 0644, 0670 and 0600: neither wider nor narrower rights may be replaced by
    // those of a new file.
    for (const perms chosen :
         {perms::owner_read | perms::owner_write | perms::group_read | perms::others_read,
          perms::owner_write | perms::owner_read | perms::group_all, perms::owner_write | perms::owner_read}) {
        fs::permissions(file, chosen);
        ASSERT_TRUE(WritePrivateProfileString("Config", "A", "2", "Scoffler.ini", settings));
        EXPECT_EQ(mode(file), chosen);
    }
    // An existing folder keeps its mode too.
    fs::permissions(settings, perms::owner_all | perms::group_read | perms::group_exec);
    // The folder now has mode 0750 and the file is removed, so the next write creates a file in a
    // folder it did not make. The file must be 0600 again, while the folder stays as it is.
    fs::remove(file);
    ASSERT_TRUE(WritePrivateProfileString("Config", "A", "3", "Scoffler.ini", settings));
    EXPECT_EQ(mode(settings), perms::owner_all | perms::group_read | perms::group_exec);
    EXPECT_EQ(mode(file), perms::owner_read | perms::owner_write);
}

TEST(Profile, AFolderInPlaceOfTheFileReadsDefaultsAndRefusesWrites)
{
    TempFolder folder;
    std::filesystem::create_directory(folder / "Scoffler.ini");
    // With something inside, the test can tell that the folder and its content survived the
    // refused write.
    writeBytes(folder / "Scoffler.ini/keep", "mine");
    EXPECT_EQ(GetPrivateProfileString("Config", "A", "d", "Scoffler.ini", folder.path()), "d");
    EXPECT_FALSE(WritePrivateProfileString("Config", "A", "1", "Scoffler.ini", folder.path()));
    EXPECT_EQ(readBytes(folder / "Scoffler.ini/keep"), "mine");
}

// The save has to go to the target of the link. Putting a new file at the path of the link itself
// would turn the link into a regular file and leave dotfiles.ini with the old text.
TEST(Profile, ALinkedFileIsWrittenWhereItLives)
{
    TempFolder folder;
    writeBytes(folder / "dotfiles.ini", "[Config]\nA=1\n");
    std::filesystem::create_directory(folder / "settings");
    std::filesystem::create_symlink(folder / "dotfiles.ini", folder / "settings/Scoffler.ini");
    ASSERT_TRUE(WritePrivateProfileString("Config", "B", "2", "Scoffler.ini", folder / "settings"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "settings/Scoffler.ini"));
    EXPECT_EQ(readBytes(folder / "dotfiles.ini"), "[Config]\nA=1\nB=2\n");
}

TEST(Profile, SettingsFolderFollowsXdgConfigHome)
{
    // Put the environment back for the tests that follow in this process.
    struct Restore {
        std::string name;
        std::optional<std::string> value;
        // An unset variable is unset again and not set to an empty string; optional keeps the two
        // apart.
        ~Restore() { value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str()); }
    };
    // The text is copied at once, because a later setenv may invalidate the pointer from getenv.
    // The Restore is built directly in the variable that receives it, so no temporary runs the
    // destructor early.
    auto saved = [](const char* name) {
        const char* value = std::getenv(name);
        return Restore{name, value ? std::optional<std::string>(value) : std::nullopt};
    };
    // Both are saved before the first setenv. Their destructors run when the test ends, whether or
    // not an expectation failed.
    const Restore config = saved("XDG_CONFIG_HOME"), home = saved("HOME");
    ::setenv("XDG_CONFIG_HOME", "/some/where", 1);
    EXPECT_EQ(defaultSettingsFolder(), std::filesystem::path("/some/where/scoffler"));
    ::setenv("XDG_CONFIG_HOME", "", 1);
    ::setenv("HOME", "/home/someone", 1);
    // An empty XDG_CONFIG_HOME counts as not set, so the path falls back to .config under HOME.
    EXPECT_EQ(defaultSettingsFolder(), std::filesystem::path("/home/someone/.config/scoffler"));
}

TEST(Profile, NamesWithAFolderAreUsedAsTheyAre)
{
    // The name already contains a folder, so the second argument is ignored.
    EXPECT_EQ(resolveProfilePath("/etc/x/Scoffler.ini", "/elsewhere"), std::filesystem::path("/etc/x/Scoffler.ini"));
    // A bare name is joined to the folder even if that folder does not exist; resolving a path
    // needs no file to be there.
    EXPECT_EQ(resolveProfilePath("Scoffler.ini", "/no/such/folder"),
              std::filesystem::path("/no/such/folder/Scoffler.ini"));
}

} // namespace
