/*
 * Tests WordList's loading, saving and indexing on real files, and WordFolderFromCurrentDirectory
 * by changing the working directory. Loading is driven by a table of raw bytes and expected
 * entries; saving is checked by reading the bytes back. The error tests compare the whole message,
 * path included, and check that the failed call left the list or the folder on disk as it was.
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

void PrintTo(const LineEndCase& c, std::ostream* out)
{
    *out << c.name;
}

// CR, LF and the pair CR LF each end one line, and the pair counts once only in that order. So
// "a\n\rb" has two ends with an empty entry between them, and "a\r\r\nb" is a CR followed by a
// pair. A final line end adds no entry of its own, but a file holding nothing else has one empty
// entry. The s suffix keeps the bytes after a NUL in the string, so the test can show that loading
// stops there.
const LineEndCase kLineEndCases[] = {
    {"Lf", "a\nb\n", {"a", "b"}},
    {"CrLf", "a\r\nb\r\n", {"a", "b"}},
    {"Cr", "a\rb\r", {"a", "b"}},
    {"LfCrIsTwoEnds", "a\n\rb", {"a", "", "b"}},
    {"CrCrLf", "a\r\r\nb", {"a", "", "b"}},
    {"NoFinalEnd", "a\r\nb", {"a", "b"}},
    {"BlankLineIsAnEntry", "a\n\nb\n", {"a", "", "b"}},
    {"OnlyALineEnd", "\r\n", {""}},
    {"NulEndsTheText", "a\nb\0c\nd\n"s, {"a", "b"}},
    {"NulFirst", "\0a\n"s, {}},
    {"EntriesKeepTheirBlanks", " a \n\tb\n", {" a ", "\tb"}},
    {"EmptyFile", "", {}},
};

class WordListLoad : public testing::TestWithParam<LineEndCase> {};

TEST_P(WordListLoad, SplitsAtEveryLineEnd)
{
    TempFolder folder;
    writeBytes(folder / "list.isl", GetParam().bytes);
    WordList list;
    // An entry from before the load shows that loading replaces the list and does not append to
    // it.
    list.entries() = {"old"};
    list.load((folder / "list.isl").string());
    EXPECT_EQ(list.entries(), GetParam().entries);
}

INSTANTIATE_TEST_SUITE_P(Cases, WordListLoad, testing::ValuesIn(kLineEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WordList, SavesEveryEntryWithCrLf)
{
    TempFolder folder;
    const auto path = (folder / "list.isl").string();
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
    // The umask belongs to the whole process, so it is put back right after the save. A mask of
    // 022 takes group and other write away from 0666 and leaves 0644, the rights expected below.
    const mode_t saved = ::umask(022);
    list.save((folder / "new.isl").string());
    ::umask(saved);
    EXPECT_EQ(fs::status(folder / "new.isl").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST(WordList, AFileThatCannotBeOpenedLeavesTheListUnchanged)
{
    TempFolder folder;
    // Opening a directory for reading can succeed at system level, so this path tests more than
    // the missing file does.
    std::filesystem::create_directory(folder / "folder.isl");
    WordList list;
    list.entries() = {"kept"};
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
    // The first path lacks its parent folders, and the second is already taken by a folder, which
    // must still be there afterwards.
    for (const auto& path : {(folder / "no/such/list.isl").string(), (folder / "folder.isl").string()}) {
        try {
            list.save(path);
            FAIL() << path;
        } catch (const EFCreateError& error) {
            EXPECT_EQ(error.what(), "Cannot create file " + path);
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder / "folder.isl"));
}

TEST(WordList, IndexOutsideTheListRaises)
{
    WordList list;
    list.entries() = {"a", "b"};
    EXPECT_EQ(list.at(1), "b");
    // The indexes just outside the valid range of 0 to 1.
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
    // The root already ends in a slash and must not get a second one.
    std::filesystem::current_path("/");
    EXPECT_EQ(WordFolderFromCurrentDirectory(), "/");
    // Restored before the temporary folder is deleted, so that later tests do not start in a
    // directory that is gone.
    std::filesystem::current_path(before);
    // The temporary path may run through symbolic links, while the current directory is reported
    // with them resolved.
    EXPECT_EQ(wordFolder, std::filesystem::canonical(folder.path()).string() + "/");
}

} // namespace
