#include "engine/Composer.h"
#include "engine/EngineErrors.h"
#include "engine/SettingsFile.h"
#include "engine/WordList.h"
#include "platform/ErrorSink.h"
#include "platform/FileIo.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestClocks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Sets the write or close call for one scope.
template <class Function, void (*set)(Function)> struct Seam {
    explicit Seam(Function function) { set(std::move(function)); }
    ~Seam() { set({}); }
};
using WriteSeam = Seam<WriteFunction, setWriteFunction>;
using CloseSeam = Seam<CloseFunction, setCloseFunction>;

struct ErrorTextCase {
    int code;
    const char* text;
};

class FileErrorText : public testing::TestWithParam<ErrorTextCase> {};

TEST_P(FileErrorText, SaysWhatHappenedInWords)
{
    EXPECT_EQ(fileErrorText(GetParam().code), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Codes, FileErrorText,
                         testing::Values(ErrorTextCase{ENOSPC, "No space left on device"},
                                         ErrorTextCase{EIO, "Input/output error"},
                                         ErrorTextCase{EACCES, "Permission denied"},
                                         ErrorTextCase{EDQUOT, "Disk quota exceeded"},
                                         ErrorTextCase{ENXIO, "No such device or address"},
                                         ErrorTextCase{kNotARegularFile, "Not a regular file"}));

const std::string kOld = "first line\r\n";
const std::string kLine = "You are a dozy man !\r\n";

// How the write call behaves for the line: the bytes it takes before it fails, and the failures.
struct ShortWrite {
    const char* name;
    long taken;        // bytes of the line that reach the file; -1: none, the write fails
    int error;         // errno of the failing write
    bool endFits;      // whether the CR LF that ends a half line still fits
    int expectedError; // what appendToFile returns
    std::string after; // what the file holds afterwards
    std::string next;  // what it holds after one more line, with room again
};

void PrintTo(const ShortWrite& c, std::ostream* out)
{
    *out << c.name;
}

class AppendFailure : public testing::TestWithParam<ShortWrite> {};

// The file is never cut back: what is in it stays, and a half line never runs into the next.
TEST_P(AppendFailure, NeverTruncatesAndTheNextLineStartsClean)
{
    const ShortWrite& c = GetParam();
    TempFolder folder;
    const fs::path archive = folder / "insults.isl";
    writeBytes(archive, kOld);
    {
        int calls = 0;
        const WriteSeam seam([&](int fd, const char* data, size_t size) -> long {
            ++calls;
            if (calls == 1 && c.taken >= 0)
                return ::write(fd, data, static_cast<size_t>(c.taken));
            if (calls == 2 && c.endFits)
                return ::write(fd, data, size);
            errno = c.error;
            return -1;
        });
        EXPECT_EQ(appendToFile(archive, kLine), c.expectedError);
    }
    EXPECT_EQ(readBytes(archive), c.after);
    EXPECT_EQ(appendToFile(archive, "He is a dim chap !\r\n"), 0);
    EXPECT_EQ(readBytes(archive), c.next);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, AppendFailure,
    testing::Values(ShortWrite{"FailsWhole", -1, EIO, false, EIO, kOld, kOld + "He is a dim chap !\r\n"},
                    ShortWrite{"DiskFull", -1, ENOSPC, false, ENOSPC, kOld, kOld + "He is a dim chap !\r\n"},
                    ShortWrite{"HalfLineEnded", 9, ENOSPC, true, ENOSPC, kOld + "You are a\r\n",
                               kOld + "You are a\r\nHe is a dim chap !\r\n"},
                    ShortWrite{"HalfLineLeft", 9, ENOSPC, false, ENOSPC, kOld + "You are a",
                               kOld + "You are a\r\nHe is a dim chap !\r\n"},
                    ShortWrite{"HalfLineUpToItsCr", 21, EDQUOT, false, EDQUOT, kOld + "You are a dozy man !\r",
                               kOld + "You are a dozy man !\r\nHe is a dim chap !\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Append, AFailedCloseIsAFailedAppend)
{
    TempFolder folder;
    const fs::path archive = folder / "insults.isl";
    const CloseSeam seam([](int fd) {
        ::close(fd);
        errno = EIO;
        return -1;
    });
    EXPECT_EQ(appendToFile(archive, kLine), EIO);
}

// What the archive is when it is no regular file; each is refused at once, none blocks.
struct NotAFile {
    const char* name;
    std::function<void(const fs::path& archive)> make;
};

void PrintTo(const NotAFile& c, std::ostream* out)
{
    *out << c.name;
}

class AppendNotAFile : public testing::TestWithParam<NotAFile> {};

TEST_P(AppendNotAFile, IsRefusedWithoutBlocking)
{
    TempFolder folder;
    const fs::path archive = folder / "insults.isl";
    GetParam().make(archive);
    // A reader on a FIFO would take the lines if they went out; it must get none.
    const int reader = fs::is_fifo(archive) ? ::open(archive.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    EXPECT_EQ(appendToFile(archive, kLine), kNotARegularFile);
    if (reader >= 0) {
        char byte;
        EXPECT_EQ(::read(reader, &byte, 1), 0);
        ::close(reader);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, AppendNotAFile,
    testing::Values(NotAFile{"Fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
                    NotAFile{"Folder", [](const fs::path& p) { fs::create_directory(p); }},
                    NotAFile{"LinkToADevice", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }}),
    [](const auto& info) { return std::string(info.param.name); });

class ArchiveErrors : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* file :
             {"smart.isl", "stupid.isl", "fat.isl", "skinny.isl", "good.isl", "ugly.isl", "male.isl"})
            writeBytes(words / file, std::string(file).substr(0, 3) + "\r\n");
        m_previous = setErrorSink([this](const std::string& message) { errors.push_back(message); });
    }
    void TearDown() override { setErrorSink(std::move(m_previous)); }

    TempFolder words;
    TempFolder settings;
    Random random;
    std::vector<std::string> errors;

private:
    ErrorSink m_previous;
};

// A window still shows the insult the archive would not take, and says why, once.
TEST_F(ArchiveErrors, AFifoArchiveStillGivesTheInsultToShow)
{
    const fs::path archive = words / "insults.isl";
    ASSERT_EQ(::mkfifo(archive.c_str(), 0644), 0);
    const SteppingClock clock(kTestNoon);
    Composer composer(words.slashed(), clock, random, settings.path());
    composer.loadTraitLists();
    EXPECT_EQ(composer.InsultStringToShow(), "You are a stu fat ugl mal !");
    EXPECT_EQ(errors, std::vector<std::string>{"The insult was not added to the archive " + archive.string() +
                                               ": Not a regular file"});
    EXPECT_THROW(composer.InsultString(), EArchiveError);
}

// Runs body in a child process with a tmpfs of the given size mounted over folder, in a mount
// namespace of its own (as root, or in a user namespace). Returns false when none can be made.
bool withSmallDisk(const fs::path& folder, const std::string& size, const std::function<int()>& body, int& status)
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        if (uid != 0) {
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                ::_exit(77);
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        } else if (::unshare(CLONE_NEWNS) != 0) {
            ::_exit(77);
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("scoffler-test", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0)
            ::_exit(77);
        ::_exit(body());
    }
    ::waitpid(child, &status, 0);
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 77);
}

// A line of writer w, attempt i: its name first, then a length that varies, so that the disk
// fills up in the middle of lines too.
std::string attempt(int w, int i)
{
    std::string line = "w" + std::to_string(w) + "-" + std::to_string(i) + "-";
    return line + std::string(static_cast<size_t>(i * 7 % 53), 'x');
}

class FullDisk : public testing::TestWithParam<int> {};

// Writers append to one archive on a small tmpfs until it is full; then room is made and one more
// line goes in. No line reported as written is lost, none is cut into, and no NUL appears.
TEST_P(FullDisk, KeepsEveryReportedLineOfEveryWriter)
{
    const int writers = GetParam();
    constexpr int kAttempts = 1500;
    TempFolder outside;
    TempFolder disk;
    const fs::path archive = disk / "insults.isl";
    int status = -1;
    const bool made = withSmallDisk(
        disk.path(), "48k",
        [&] {
            writeBytes(disk / "room", std::string(8192, 'r'));
            std::vector<pid_t> children;
            for (int w = 0; w < writers; ++w) {
                const pid_t child = ::fork();
                if (child == 0) {
                    std::ofstream written(outside / ("written-" + std::to_string(w)));
                    for (int i = 0; i < kAttempts; ++i)
                        if (appendToFile(archive, attempt(w, i) + "\r\n") == 0)
                            written << attempt(w, i) << "\n" << std::flush;
                    ::_exit(0);
                }
                children.push_back(child);
            }
            for (const pid_t child : children)
                ::waitpid(child, nullptr, 0);
            fs::remove(disk / "room");
            const int last = appendToFile(archive, "after\r\n");
            fs::copy_file(archive, outside / "archive");
            return last;
        },
        status);
    if (!made)
        GTEST_SKIP() << "no mount namespace can be made here (neither root nor user namespaces)";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the line after room was made";

    std::set<std::string> reported;
    for (int w = 0; w < writers; ++w) {
        std::ifstream written(outside / ("written-" + std::to_string(w)));
        for (std::string line; std::getline(written, line);)
            reported.insert(line);
    }
    ASSERT_EQ(readBytes(outside / "archive").find('\0'), std::string::npos) << "NUL bytes in the archive";
    // Read as the program reads it.
    WordList lines;
    lines.load((outside / "archive").string());
    ASSERT_FALSE(lines.entries().empty());
    EXPECT_EQ(lines.entries().back(), "after");
    lines.entries().pop_back();
    std::map<std::string, int> whole;
    for (const std::string& line : lines.entries()) {
        if (reported.contains(line)) {
            ++whole[line];
            continue;
        }
        // An empty line is the price of a half line ended twice; any other line not reported as
        // added must be the start of one that was not added.
        bool half = line.empty();
        for (int w = 0; w < writers && !half; ++w)
            for (int i = 0; i < kAttempts && !half; ++i)
                half = attempt(w, i).starts_with(line) && !reported.contains(attempt(w, i));
        EXPECT_TRUE(half) << "a line cut into or made up: " << line;
    }
    EXPECT_FALSE(reported.empty());
    EXPECT_EQ(whole.size(), reported.size()) << "reported lines missing from the archive";
    for (const auto& [line, count] : whole)
        EXPECT_EQ(count, 1) << line;
    EXPECT_LT(reported.size(), static_cast<size_t>(writers * kAttempts)) << "the disk never filled up";
}

INSTANTIATE_TEST_SUITE_P(Writers, FullDisk, testing::Values(1, 8),
                         [](const auto& info) { return std::to_string(info.param) + "Writers"; });

} // namespace
