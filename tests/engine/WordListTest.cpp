/*
 * Checks how a word list is read from a file, edited in memory and written back. load turns the
 * bytes into UTF-8 entries, one for each line, and the list remembers enough of the file's form
 * for save to use the same encoding again. Tables of byte strings drive the parameterised tests;
 * the single tests cover saving, file rights, errors and index checks. The last test is about the
 * current folder's path and changes the process's working directory for a moment.
 */
#include "engine/WordList.h"

#include "engine/EngineErrors.h"
#include "engine/WordFolder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::string_literals;

namespace {

struct LineEndCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> entries;
};

// GoogleTest finds this overload by argument type and prints the case name in a failure instead of
// a dump of the struct.
void PrintTo(const LineEndCase& c, std::ostream* out)
{
    *out << c.name;
}

// CR LF together is one line end, and a CR or LF on its own is one too: with LF CR between a and
// b, the LF ends a, the CR ends an empty entry, and b follows. The s suffix keeps the NUL bytes
// that a plain literal would lose on conversion to std::string. Literals are split after a hex
// escape where the next letter is a hex digit too, as it would otherwise be read into the escape.
const LineEndCase kLineEndCases[] = {
    {"Lf", "a\nb\n", {"a", "b"}},
    {"CrLf", "a\r\nb\r\n", {"a", "b"}},
    {"Cr", "a\rb\r", {"a", "b"}},
    {"LfCrIsTwoEnds", "a\n\rb", {"a", "", "b"}},
    {"CrCrLf", "a\r\r\nb", {"a", "", "b"}},
    {"NoFinalEnd", "a\r\nb", {"a", "b"}},
    {"BlankLineIsAnEntry", "a\n\nb\n", {"a", "", "b"}},
    {"OnlyALineEnd", "\r\n", {""}},
    {"NulsAtTheEndEndTheText", "a\nb\0\0\0"s, {"a", "b"}},
    {"Utf8BomIsNothing",
     "\xEF\xBB\xBF"
     "a\r\nb\r\n",
     {"a", "b"}},
    {"Utf16LittleEndian", "\xFF\xFEm\0\xE9\0\r\0\n\0=\xD8\x00\xDE"s, {"m\xC3\xA9", "\xF0\x9F\x98\x80"}},
    {"Utf16BigEndian", "\xFE\xFF\0m\0\xE9\0\n\0b"s, {"m\xC3\xA9", "b"}},
    {"Utf16NulPadding",
     "\xFF\xFE"
     "a\0\n\0\0\0\0\0"s,
     {"a"}},
    {"EntriesKeepTheirBlanks", " a \n\tb\n", {" a ", "\tb"}},
    {"EmptyFile", "", {}},
};

class WordListLoad : public testing::TestWithParam<LineEndCase> {};

TEST_P(WordListLoad, SplitsAtEveryLineEnd)
{
    TempFolder folder;
    writeBytes(folder / "list.isl", GetParam().bytes);
    WordList list;
    // Old content shows that load replaces the entries rather than adding to them. EmptyFile must
    // leave none at all, while OnlyALineEnd leaves one empty entry.
    list.entries() = {"old"};
    list.load((folder / "list.isl").string());
    EXPECT_EQ(list.entries(), GetParam().entries);
}

INSTANTIATE_TEST_SUITE_P(Cases, WordListLoad, testing::ValuesIn(kLineEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct NotTextCase {
    const char* name;
    std::string bytes;
};

void PrintTo(const NotTextCase& c, std::ostream* out)
{
    *out << c.name;
}

class WordListNotText : public testing::TestWithParam<NotTextCase> {};

// A file the program cannot read as text is refused, the list keeps what it held, and the file is
// never replaced by what the list held.
TEST_P(WordListNotText, IsRefusedAndLeftAsItIs)
{
    TempFolder folder;
    const auto path = folder.file("list.isl");
    writeBytes(path, GetParam().bytes);
    WordList list;
    list.entries() = {"old"};
    try {
        list.load(path);
        FAIL() << "loaded";
    } catch (const ENotTextError& error) {
        EXPECT_EQ(error.what(), "Cannot read file " + path + " as text");
    }
    EXPECT_EQ(list.entries(), std::vector<std::string>{"old"});
    EXPECT_EQ(readBytes(path), GetParam().bytes);
}

// A NUL with text after it is refused, whereas the load cases above accept NULs that only pad the
// end. UTF-16 is refused when a byte is left over (FF FE 61 00 62 has five) or when half of a
// surrogate pair stands alone, as D83D followed by 000A, or DC00 with nothing before it.
INSTANTIATE_TEST_SUITE_P(Cases, WordListNotText,
                         testing::Values(NotTextCase{"NulInside", "a\nb\0c\nd\n"s}, NotTextCase{"NulFirst", "\0a\n"s},
                                         NotTextCase{"Binary", "\x7F"
                                                               "ELF\x02\x01\x01\0\0\0\0\x03\0>\0"s},
                                         NotTextCase{"Utf16OddLength", "\xFF\xFE"
                                                                       "a\0b"s},
                                         NotTextCase{"Utf16LoneHighSurrogate", "\xFF\xFE"
                                                                               "a\0=\xD8\n\0"s},
                                         NotTextCase{"Utf16LoneLowSurrogate", "\xFE\xFF\xDC\x00"s},
                                         NotTextCase{"Utf16WithNulInside", "\xFF\xFE"
                                                                           "a\0\0\0b\0"s}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RoundTrip {
    const char* name;
    std::string bytes;  // the file as another editor left it
    std::string edited; // after the last entry is replaced by "z\xC3\xA9"
};

void PrintTo(const RoundTrip& c, std::ostream* out)
{
    *out << c.name;
}

class WordListRoundTrip : public testing::TestWithParam<RoundTrip> {};

// An untouched list saves back byte for byte; an edited one keeps its encoding and line ends.
TEST_P(WordListRoundTrip, KeepsTheFilesEncodingAndLineEnds)
{
    TempFolder folder;
    const auto path = folder.file("list.isl");
    writeBytes(path, GetParam().bytes);
    WordList list;
    list.load(path);
    list.save(path);
    EXPECT_EQ(readBytes(path), GetParam().bytes);
    // The new text has a letter outside ASCII, so the encoding shows: U+00E9 is C3 A9 in UTF-8 but
    // E9 00 in little-endian and 00 E9 in big-endian UTF-16.
    list.entries().back() = "z\xC3\xA9";
    list.save(path);
    EXPECT_EQ(readBytes(path), GetParam().edited);
}

// Utf16LeCrLfNoFinalEnd shows that a missing final line end stays missing even after an edit. In
// Utf16SurrogatePair the last entry is one character held in two 16-bit units, and it must be
// replaced whole.
INSTANTIATE_TEST_SUITE_P(Forms, WordListRoundTrip,
                         testing::Values(RoundTrip{"Plain", "a\r\nb\r\n", "a\r\nz\xC3\xA9\r\n"},
                                         RoundTrip{"Utf8Bom",
                                                   "\xEF\xBB\xBF"
                                                   "a\r\nb\r\n",
                                                   "\xEF\xBB\xBF"
                                                   "a\r\nz\xC3\xA9\r\n"},
                                         RoundTrip{"Utf16LeCrLfNoFinalEnd",
                                                   "\xFF\xFE"
                                                   "a\0\r\0\n\0b\0"s,
                                                   "\xFF\xFE"
                                                   "a\0\r\0\n\0z\0\xE9\0"s},
                                         RoundTrip{"Utf16LeLf",
                                                   "\xFF\xFE"
                                                   "a\0\n\0b\0\n\0"s,
                                                   "\xFF\xFE"
                                                   "a\0\n\0z\0\xE9\0\n\0"s},
                                         RoundTrip{"Utf16BeCrLf", "\xFE\xFF\0a\0\r\0\n\0b\0\r\0\n"s,
                                                   "\xFE\xFF\0a\0\r\0\n\0z\0\xE9\0\r\0\n"s},
                                         RoundTrip{"Utf16SurrogatePair",
                                                   "\xFF\xFE"
                                                   "a\0\n\0=\xD8\x00\xDE\n\0"s,
                                                   "\xFF\xFE"
                                                   "a\0\n\0z\0\xE9\0\n\0"s}),
                         [](const auto& info) { return std::string(info.param.name); });

// The UTF-16 list of a real user: 15 words, 208 bytes with its mark, as Notepad saves it.
TEST(WordList, AUtf16ListOfFifteenWordsKeepsThemAll)
{
    const std::vector<std::string> words{"man",    "guy", "chap",   "bloke",   "fellow", "gent",  "laddie", "dude",
                                         "geezer", "sir", "mister", "brother", "buster", "fella", "bucko"};
    std::string text;
    for (const auto& word : words)
        text += word + "\r\n";
    // Each character becomes itself plus a zero byte, which is little-endian UTF-16 only because
    // the words are plain ASCII.
    std::string bytes = "\xFF\xFE";
    for (const char c : text)
        bytes += std::string{c, '\0'};
    // 73 letters and 15 CR LF pairs make 103 characters, so 206 bytes and the two of the mark. A
    // wrong sum means the test's own data is off, and it stops here.
    ASSERT_EQ(bytes.size(), 208u);
    TempFolder folder;
    const auto path = folder.file("male.isl");
    writeBytes(path, bytes);
    WordList list;
    list.load(path);
    EXPECT_EQ(list.entries(), words);
    list.save(path);
    EXPECT_EQ(readBytes(path), bytes);
}

TEST(WordList, SavesEveryEntryWithCrLf)
{
    TempFolder folder;
    const auto path = (folder / "list.isl").string();
    // With no byte order mark the LF ends are not kept: each entry gets CR LF, the last one too,
    // although c had no line end. The UTF-16 cases above do keep theirs.
    writeBytes(path, "a\nb\n\nc");
    WordList list;
    list.load(path);
    list.save(path);
    EXPECT_EQ(readBytes(path), "a\r\nb\r\n\r\nc\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1); // no temporary left

    WordList empty;
    empty.save(path);
    EXPECT_EQ(readBytes(path), "");
}

TEST(WordList, ANewListIsAsReadableAsTheUmaskAllows)
{
    namespace fs = std::filesystem;
    TempFolder folder;
    WordList list;
    list.entries() = {"a"};
    // umask works on the whole process, so the old value is put back right after the save. With
    // 022 a new file asked for as 0666 ends up as 0644, the rights expected below.
    const mode_t saved = ::umask(022);
    list.save((folder / "new.isl").string());
    ::umask(saved);
    EXPECT_EQ(fs::status(folder / "new.isl").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST(WordList, AFileThatCannotBeOpenedLeavesTheListUnchanged)
{
    TempFolder folder;
    std::filesystem::create_directory(folder / "folder.isl");
    WordList list;
    list.entries() = {"kept"};
    // On Linux a directory can be opened for reading, so load has to refuse it by itself, with the
    // same message as for a missing file.
    for (const auto& path : {(folder / "missing.isl").string(), (folder / "folder.isl").string()}) {
        try {
            list.load(path);
            FAIL() << path;
        } catch (const EFOpenError& error) {
            EXPECT_EQ(error.what(), "Cannot open file " + path);
        }
        EXPECT_EQ(list.entries(), std::vector<std::string>{"kept"});
    }
}

TEST(WordList, AFileThatCannotBeCreatedRaises)
{
    TempFolder folder;
    std::filesystem::create_directory(folder / "folder.isl");
    WordList list;
    list.entries() = {"a"};
    // save does not create missing parent folders, and it must not put a file in place of a
    // directory. Only the second failure has its reason added to the message.
    for (const auto& path : {(folder / "no/such/list.isl").string(), (folder / "folder.isl").string()}) {
        try {
            list.save(path);
            FAIL() << path;
        } catch (const EFCreateError& error) {
            EXPECT_EQ(error.what(),
                      "Cannot create file " + path + (path.ends_with("folder.isl") ? ": Is a directory" : ""));
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder / "folder.isl"));
}

TEST(WordList, IndexOutsideTheListRaises)
{
    WordList list;
    list.entries() = {"a", "b"};
    EXPECT_EQ(list.at(1), "b");
    for (int index : {-1, 2}) {
        try {
            list.at(index);
            FAIL() << index;
        } catch (const EListError& error) {
            EXPECT_STREQ(error.what(), "List index out of bounds");
        }
    }
}

TEST(WordFolder, IsTheCurrentDirectoryWithATrailingSlash)
{
    TempFolder folder;
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    const std::string wordFolder = WordFolderFromCurrentDirectory();
    std::filesystem::current_path("/");
    // The root already ends in a slash and must not get a second one.
    EXPECT_EQ(WordFolderFromCurrentDirectory(), "/");
    std::filesystem::current_path(before);
    // The system reports the working directory with symbolic links resolved, so the temporary path
    // is made canonical before comparing.
    EXPECT_EQ(wordFolder, std::filesystem::canonical(folder.path()).string() + "/");
}

} // namespace
