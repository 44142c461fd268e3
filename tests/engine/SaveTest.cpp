/*
 * Checks that a save puts the new content where the file really lives, and that a refused save
 * changes nothing. Tables of savers and folder layouts feed parameterised tests, which prepare a
 * TempFolder, take a snapshot, save, and compare the result with a second snapshot. Other tests
 * put their own sync or close function in place to see the order of steps or make one fail, and
 * fork a child where a save must run as another user or be killed. Those functions are shared
 * state and must not outlast their test.
 */
#include "engine/EngineErrors.h"
#include "engine/SettingsFile.h"
#include "engine/WordList.h"
#include "platform/ErrorSink.h"
#include "platform/FileIo.h"
#include "tests/support/Seams.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kOldContent = "[Config]\r\nA=1\r\n";

// The two kinds of file a save replaces: the settings file, written through the profile functions,
// and a word list. Each saves into a folder and raises its own error.
struct Saver {
    const char* name;
    const char* fileName;
    std::function<void(const TempFolder& folder)> save;
    // The message of a refused save, for the system's reason it was refused with.
    std::function<std::string(const TempFolder& folder, const std::string& reason)> error;
    // Gives the exact bytes expected after a successful save. For the settings file, existed keeps
    // the old A=1 line above B=2 and its absence leaves only B=2; the word list is written whole,
    // so it ignores the flag.
    std::function<std::string(bool existed)> after;
};

const Saver kSavers[] = {
    {"Settings", kSettingsFileName,
     [](const TempFolder& folder) { SettingsFile(kSettingsFileName, folder.path()).WriteText("Config", "B", "2"); },
     [](const TempFolder&, const std::string&) { return std::string("Unable to write to ") + kSettingsFileName; },
     [](bool existed) { return existed ? kOldContent + "B=2\r\n" : std::string("[Config]\r\nB=2\r\n"); }},
    {"WordList", "list.isl",
     [](const TempFolder& folder) {
         WordList list;
         list.entries() = {"x", "y"};
         list.save((folder / "list.isl").string());
     },
     [](const TempFolder& folder, const std::string& reason) {
         // With an empty reason the message ends at the path, without a colon.
         return "Cannot create file " + (folder / "list.isl").string() + (reason.empty() ? "" : ": " + reason);
     },
     [](bool) { return std::string("x\r\ny\r\n"); }},
};

void PrintTo(const Saver& saver, std::ostream* out)
{
    *out << saver.name;
}

// Everything in the folder, so that a refused save can be shown to have changed nothing at all.
std::map<std::string, std::string> snapshot(const TempFolder& folder)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
        const std::string name = entry.path().lexically_relative(folder.path()).string();
        // lstat looks at the link itself. With stat, a link to a file would look like that file,
        // so a save that replaced the link by a plain file could go unnoticed.
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        // The mask 07777 drops the type bits and to_string prints decimal, so a file of mode 0644
        // holding x is recorded as "file 420 x".
        if (S_ISLNK(info.st_mode))
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (S_ISDIR(info.st_mode))
            entries[name] = "folder";
        else
            entries[name] = "file " + std::to_string(info.st_mode & 07777) + " " + readBytes(entry.path());
    }
    return entries;
}

struct SaveCase {
    const char* name;
    const char* reason; // why a refused save is refused; empty for a missing folder
    // Prepares the folder around the saved file's name; returns where the content should land,
    // relative to the folder, or nothing when the save must be refused.
    std::function<std::optional<std::string>(const TempFolder& folder, const std::string& file)> setUp;
};

void PrintTo(const SaveCase& c, std::ostream* out)
{
    *out << c.name;
}

void link(const TempFolder& folder, const std::string& to, const std::string& from)
{
    // The target is stored as given; a relative one is resolved from the folder the link stands
    // in, not from the working directory.
    fs::create_symlink(to, folder / from);
}

const SaveCase kSaveCases[] = {
    {"PlainFile", "",
     [](const TempFolder& folder, const std::string& file) -> std::optional<std::string> {
         writeBytes(folder / file, kOldContent);
         return file;
     }},
    {"LinkToAFile", "",
     [](const TempFolder& folder, const std::string& file) -> std::optional<std::string> {
         writeBytes(folder / "real", kOldContent);
         link(folder, "real", file);
         return "real";
     }},
    {"DanglingLinkCreatesItsTarget", "",
     [](const TempFolder& folder, const std::string& file) -> std::optional<std::string> {
         link(folder, "real", file);
         return "real";
     }},
    {"DanglingLinkIntoAnotherFolder", "",
     [](const TempFolder& folder, const std::string& file) -> std::optional<std::string> {
         // The link here/dots leads through ../dotfiles, taken from here, to dotfiles, so
         // here/dots/deep/real means dotfiles/deep/real. The folders exist but real does not, so
         // the save has to create it there.
         fs::create_directories(folder / "dotfiles/deep");
         fs::create_directory(folder / "here");
         link(folder, "../dotfiles", "here/dots");
         link(folder, "here/dots/deep/real", file);
         return "dotfiles/deep/real";
     }},
    {"ChainOfLinksEndingNowhere", "",
     [](const TempFolder& folder, const std::string& file) -> std::optional<std::string> {
         link(folder, (folder / "second").string(), file);
         link(folder, "third", "second");
         return "third";
     }},
    {"LinkToItself", "Too many levels of symbolic links",
     [](const TempFolder& folder, const std::string& file) -> std::optional<std::string> {
         link(folder, file, file);
         return std::nullopt;
     }},
    {"LinksInACircle", "Too many levels of symbolic links",
     [](const TempFolder& folder, const std::string& file) -> std::optional<std::string> {
         link(folder, "other", file);
         link(folder, file, "other");
         return std::nullopt;
     }},
    {"DanglingLinkIntoAMissingFolder", "",
     [](const TempFolder& folder, const std::string& file) -> std::optional<std::string> {
         link(folder, "nowhere/real", file);
         return std::nullopt;
     }},
    {"ReadOnlyFile", "Permission denied",
     [](const TempFolder& folder, const std::string& file) -> std::optional<std::string> {
         writeBytes(folder / file, kOldContent);
         // Renaming over a file asks for write permission on its folder only, so the missing write
         // bits would not stop a rename. The refusal has to come from a check of the file itself.
         fs::permissions(folder / file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         return std::nullopt;
     }},
    {"LinkToAReadOnlyFile", "Permission denied",
     [](const TempFolder& folder, const std::string& file) -> std::optional<std::string> {
         writeBytes(folder / "real", kOldContent);
         fs::permissions(folder / "real", fs::perms::owner_read);
         link(folder, "real", file);
         return std::nullopt;
     }},
};

class Save : public testing::TestWithParam<std::tuple<Saver, SaveCase>> {};

TEST_P(Save, WritesWhereTheFileLivesOrChangesNothing)
{
    const auto& [saver, saveCase] = GetParam();
    TempFolder folder;
    const auto target = saveCase.setUp(folder, saver.fileName);
    auto before = snapshot(folder);
    if (!target) {
        try {
            saver.save(folder);
            FAIL() << "saved";
        } catch (const Error& error) {
            EXPECT_EQ(error.what(), saver.error(folder, saveCase.reason));
        }
        EXPECT_EQ(snapshot(folder), before);
        return;
    }
    // Asked before the save, because afterwards the target exists in either case. It is false for
    // the dangling links, whose expected content has no old lines.
    const bool existed = fs::exists(folder / *target);
    saver.save(folder);
    EXPECT_EQ(readBytes(folder / *target), saver.after(existed));
    // Nothing else changed: every link stays a link, and no temporary file is left.
    auto after = snapshot(folder);
    // The target is meant to change or appear, so it is taken out of both maps. For LinkToAFile,
    // real goes and the saved name must still read "link to real".
    before.erase(*target);
    after.erase(*target);
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Cases, Save, testing::Combine(testing::ValuesIn(kSavers), testing::ValuesIn(kSaveCases)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// The kernel's own answer for an ordinary user: another user's file in a folder anyone may write.
// Run as root, a child takes the identity of "nobody" to ask it; where it cannot (root of a user
// namespace in which "nobody" is not mapped), the test cannot be made.
class SaveAsAnotherUser : public testing::TestWithParam<Saver> {};

TEST_P(SaveAsAnotherUser, IsRefusedTheFileOfOthers)
{
    const Saver& saver = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    TempFolder folder;
    // With the folder open to everyone, creating and renaming files in it is allowed, so a refusal
    // is down to the file, which root owns.
    fs::permissions(folder.path(), fs::perms::all);
    writeBytes(folder / saver.fileName, kOldContent);
    const auto before = snapshot(folder);
    constexpr int kCannotChangeUser = 4;
    // Dropping root cannot be undone within the process, so a child does it and its exit status
    // carries the verdict: 0 refused with the right message, 2 saved, 3 another message, 4 no
    // change of user.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = kCannotChangeUser;
        // The group goes first: after setuid the process is no longer root and could not change
        // it.
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            try {
                saver.save(folder);
                status = 2;
            } catch (const Error& error) {
                status = error.what() == saver.error(folder, "Permission denied") ? 0 : 3;
            }
        }
        ::_exit(status);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotChangeUser)
        GTEST_SKIP() << "cannot become \"nobody\" here (a user namespace without it mapped, or no setuid)";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(snapshot(folder), before);
}

class SaveSync : public testing::TestWithParam<Saver> {};

TEST_P(SaveSync, SyncsTheNewFileBeforeTheRenameAndTheFolderAfterIt)
{
    const Saver& saver = GetParam();
    TempFolder folder;
    writeBytes(folder / saver.fileName, kOldContent);
    std::vector<std::string> syncs;
    // Reads the file by its name, not through fd, at the moment of each sync, and so tells whether
    // the rename has happened yet.
    const SyncSeam seam([&](int fd) {
        struct stat info {};
        ::fstat(fd, &info);
        syncs.push_back((S_ISDIR(info.st_mode) ? "folder, file holds " : "file, file holds ") +
                        readBytes(folder / saver.fileName));
        return ::fsync(fd);
    });
    saver.save(folder);
    EXPECT_EQ(syncs,
              (std::vector<std::string>{"file, file holds " + kOldContent, "folder, file holds " + saver.after(true)}));
}

TEST_P(SaveSync, AFailedSyncIsAFailedSave)
{
    const Saver& saver = GetParam();
    struct Case {
        bool failOnFolder;
        std::string content; // what the file holds after the save
    };
    // The rename lies between the two syncs. A failure on the file comes before it, so the old
    // content stays; a failure on the folder comes after it, so the new content is in place
    // although the save raises an error.
    for (const Case& c : {Case{false, kOldContent}, Case{true, saver.after(true)}}) {
        TempFolder folder;
        writeBytes(folder / saver.fileName, kOldContent);
        const SyncSeam seam([&](int fd) {
            struct stat info {};
            ::fstat(fd, &info);
            // Lets the other kind through. With failOnFolder true, a file gives 0 != 1 and is
            // really synced, while a folder gives 1 != 1 and falls to the error.
            if (S_ISDIR(info.st_mode) != c.failOnFolder)
                return ::fsync(fd);
            errno = EIO;
            return -1;
        });
        try {
            saver.save(folder);
            ADD_FAILURE() << "saved, failing on the folder: " << c.failOnFolder;
        } catch (const Error& error) {
            EXPECT_EQ(error.what(), saver.error(folder, "Input/output error"));
        }
        EXPECT_EQ(readBytes(folder / saver.fileName), c.content);
        EXPECT_EQ(snapshot(folder).size(), 1u) << "a temporary file is left";
    }
}

// Once the rename has put the new content in place, a failed close cannot undo the save: it is
// reported as saved, with the warning.
TEST(SaveClose, AFailedCloseAfterTheRenameIsASaveWithAWarning)
{
    TempFolder folder;
    const std::string path = folder.file("list.isl");
    writeBytes(path, kOldContent);
    std::vector<std::string> reported;
    const ErrorSink previous = setErrorSink([&](const std::string& message) { reported.push_back(message); });
    // The descriptor is really closed, so none leaks, and errno is set afterwards because close
    // may change it.
    setCloseFunction([](int fd) {
        ::close(fd);
        errno = EIO;
        return -1;
    });
    WordList list;
    list.entries() = {"x", "y"};
    EXPECT_NO_THROW(list.save(path));
    setCloseFunction({});
    setErrorSink(previous);
    EXPECT_EQ(readBytes(path), "x\r\ny\r\n");
    EXPECT_EQ(reported, std::vector<std::string>{"Saved " + path + ", but closing it failed: Input/output error"});
}

// Sets a file's times back by two minutes, as if a save had died that long ago.
void age(const fs::path& path)
{
    // The tests rely on two minutes being past the age at which a leftover counts as stale.
    const timespec then{::time(nullptr) - 120, 0};
    const timespec times[2] = {then, then};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::vector<std::string> names(const TempFolder& folder)
{
    std::vector<std::string> found;
    for (const auto& [name, what] : snapshot(folder))
        found.push_back(name);
    return found;
}

class SaveLeftovers : public testing::TestWithParam<Saver> {};

TEST_P(SaveLeftovers, ASaveKilledMidwayLeavesAFileTheNextSaveRemoves)
{
    const Saver& saver = GetParam();
    const std::string file = saver.fileName;
    TempFolder folder;
    writeBytes(folder / file, kOldContent);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Set in the child only, so the parent's later saves sync normally. The first sync comes
        // before the rename, which leaves the old file untouched.
        setSyncFunction([](int) { return ::raise(SIGKILL); }); // dies once the new content is written
        saver.save(folder);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(readBytes(folder / file), kOldContent);
    const auto leftover = names(folder);
    ASSERT_EQ(leftover.size(), 2u);
    const std::string killed = leftover[0];
    // A temporary name adds a dot, .tmp- and six more characters, 1 + 5 + 6 = 12. For list.isl
    // that makes 20, as in .list.isl.tmp-Ab12Cd.
    EXPECT_TRUE(killed.starts_with("." + file + ".tmp-") && killed.size() == file.size() + 12) << killed;
    EXPECT_EQ(readBytes(folder / killed), saver.after(true));

    // Beside it: a leftover too young to be stale, one of another file, one a running save still
    // holds, and names that only look alike.
    const std::string young = "." + file + ".tmp-young1", other = ".other.isl.tmp-Ab12Cd",
                      held = "." + file + ".tmp-held12";
    // The near misses each break one rule: -short has five characters after the dash, .backup has
    // no .tmp- part, and the x name lacks the leading dot.
    for (const auto& name :
         {young, other, held, "." + file + ".tmp-short", "." + file + ".backup", "x" + file + ".tmp-abcdef"})
        writeBytes(folder / name, "left");
    // The suffix has six letters, so the name fits the pattern; being a folder is what keeps it.
    fs::create_directory(folder / ("." + file + ".tmp-folder"));
    // Ageing comes after the writes, which would set the times to now again. Only young is left
    // out, so age cannot be why the others survive.
    for (const auto& name : {killed, other, held, "." + file + ".tmp-short", "." + file + ".backup",
                             "x" + file + ".tmp-abcdef", "." + file + ".tmp-folder"})
        age(folder / name);
    // A flock lock belongs to the open descriptor and conflicts with a second open even within one
    // process, so the test can play the running save itself.
    const int holder = ::open((folder / held).c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    // Listed before the save and reduced by the one name that should go. The leftover of
    // .other.isl is just as stale but stays, since a save clears up only for its own file.
    auto expected = names(folder);
    std::erase(expected, killed);
    saver.save(folder);
    EXPECT_EQ(readBytes(folder / file), saver.after(true));
    EXPECT_EQ(names(folder), expected);

    // At start-up every stale leftover in the folder goes, whichever file it was for.
    std::erase(expected, other);
    // Now other goes as well, while young stays for its age and held for its lock.
    removeStaleTemporaryFiles({folder.path()});
    EXPECT_EQ(names(folder), expected);
    ::close(holder);
    // Closing the descriptor released the lock, and held was aged before, so nothing protects it
    // now.
    std::erase(expected, held);
    removeStaleTemporaryFiles({folder.path()});
    EXPECT_EQ(names(folder), expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SaveLeftovers, testing::ValuesIn(kSavers),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Kinds, SaveSync, testing::ValuesIn(kSavers),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Kinds, SaveAsAnotherUser, testing::ValuesIn(kSavers),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
