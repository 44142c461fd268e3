/*
 * Checks the ways a password can reach scoffle: the first line of a file, the first line a shell
 * command prints, an environment variable and a fallback callable, and which of them wins. The
 * file cases write real files into a temporary folder and the command cases start real shells, so
 * permissions, signals and process groups take part. The environment variable is state of the
 * whole process, so the tests that may meet it share a fixture that clears it. A lookup answers
 * with a status, and the password, source or error is checked according to it.
 */
#include "cli/PasswordSource.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class PasswordFolder : public testing::Test {
protected:
    // Cleared before and after, so that neither a value inherited from the caller nor one left by
    // another test decides a lookup.
    void SetUp() override { unsetenv(kPasswordEnvironment); }
    void TearDown() override { unsetenv(kPasswordEnvironment); }

    // Writes a new file and returns its path. The counter names them f0, f1 and so on, so one test
    // can hold several. The default mode is 0600, which the reader accepts.
    std::string file(const std::string& content, fs::perms mode = fs::perms::owner_read | fs::perms::owner_write)
    {
        const fs::path path = m_folder / ("f" + std::to_string(m_count++));
        std::ofstream(path, std::ios::binary) << content;
        // Set explicitly, since the mode a new file gets otherwise depends on the umask.
        fs::permissions(path, mode);
        return path.string();
    }

    const TempFolder m_temp;
    // Initialised from m_temp, so it must stay declared after it.
    const fs::path m_folder = m_temp.path();
    int m_count = 0;
};

struct FileCase {
    const char* name;
    std::string content;
    const char* password; // nullptr: refused
};

class PasswordFileTest : public PasswordFolder, public testing::WithParamInterface<FileCase> {};

TEST_P(PasswordFileTest, TakesTheFirstLine)
{
    const PasswordLookup got = readPasswordFile(file(GetParam().content));
    if (GetParam().password) {
        ASSERT_EQ(got.status, PasswordLookup::Status::Found) << got.error;
        EXPECT_EQ(got.password, GetParam().password);
        EXPECT_EQ(got.source, "--password-file");
    } else {
        // An empty first line is refused, not skipped: "\nsecret\n" does not give "secret".
        EXPECT_EQ(got.status, PasswordLookup::Status::Error);
        EXPECT_NE(got.error.find("no password on its first line"), std::string::npos) << got.error;
    }
}

// The line ends at the line feed, and a carriage return just before it goes too:
// "secret\r\nsecond\n" gives "secret". Blanks at either end belong to the password.
INSTANTIATE_TEST_SUITE_P(Contents, PasswordFileTest,
                         testing::ValuesIn(std::vector<FileCase>{
                             {"LineFeed", "secret\n", "secret"},
                             {"NoLineBreak", "secret", "secret"},
                             {"CrLfAndMoreLines", "secret\r\nsecond\n", "secret"},
                             {"BlanksKept", " pass word \n", " pass word "},
                             {"Utf8", "p\xC3\xA4ss\n", "p\xC3\xA4ss"},
                             {"Empty", "", nullptr},
                             {"EmptyFirstLine", "\nsecret\n", nullptr},
                         }),
                         [](const testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

TEST_F(PasswordFolder, RefusesFilesOthersMayReadAndWhatIsNoFile)
{
    // Each round adds one bit to owner_read (0440, 0404, 0420), so a single bit for group or
    // others must be enough for the refusal.
    for (fs::perms open : {fs::perms::group_read, fs::perms::others_read, fs::perms::group_write}) {
        const PasswordLookup got = readPasswordFile(file("secret\n", fs::perms::owner_read | open));
        EXPECT_EQ(got.status, PasswordLookup::Status::Error);
        EXPECT_NE(got.error.find("chmod 600"), std::string::npos) << got.error;
        // A refusal must not hand out what the file holds.
        EXPECT_EQ(got.password, "");
    }
    EXPECT_NE(readPasswordFile((m_folder / "missing").string()).error.find("No such file"), std::string::npos);
    EXPECT_NE(readPasswordFile(m_folder.string()).error.find("is a folder"), std::string::npos);
    // The path is the user's own text: shown escaped.
    EXPECT_EQ(readPasswordFile((m_folder / "a\x1b[2Jb").string()).error,
              "cannot open the password file " + (m_folder / "a\\x1b[2Jb").string() + ": No such file or directory");
}

struct CommandCase {
    const char* name;
    const char* command;
    const char* password; // nullptr: refused with the error below
    const char* error;
};

class PasswordCommandTest : public testing::TestWithParam<CommandCase> {};

TEST_P(PasswordCommandTest, TakesTheFirstLineOfItsOutput)
{
    const PasswordLookup got = runPasswordCommand(GetParam().command);
    if (GetParam().password) {
        ASSERT_EQ(got.status, PasswordLookup::Status::Found) << got.error;
        EXPECT_EQ(got.password, GetParam().password);
        EXPECT_EQ(got.source, "--password-command");
    } else {
        EXPECT_EQ(got.status, PasswordLookup::Status::Error);
        EXPECT_EQ(got.error, GetParam().error);
    }
}

// The doubled backslashes leave the escapes to the shell's printf. The long output is a million
// bytes, more than a pipe holds by default, so reading has to go on after the first line for the
// command to end normally. In "Fails" a line was printed, but the exit status outweighs it.
INSTANTIATE_TEST_SUITE_P(Commands, PasswordCommandTest,
                         testing::ValuesIn(std::vector<CommandCase>{
                             {"FirstLine", "printf 'secret\\r\\nrest\\n'", "secret", ""},
                             {"ThroughTheShell", "x='sec ret'; echo \"$x\" | tr -d '\\n'", "sec ret", ""},
                             {"LongOutputReadToItsEnd", "yes | head -c 1000000", "y", ""},
                             {"Fails", "echo secret; exit 3", nullptr, "the password command failed (exit status 3)"},
                             {"Killed", "kill -9 $$", nullptr, "the password command was killed by signal 9"},
                             {"PrintsNothing", "true", nullptr, "the password command printed no password"},
                             // Its standard input is not ours: the message may come on it.
                             {"ReadsNoInput", "cat", nullptr, "the password command printed no password"},
                             {"NotFound", "no-such-command-here 2>/dev/null", nullptr,
                              "the password command failed (exit status 127)"},
                         }),
                         [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// The state letter of /proc/PID/stat, or 0 when no such process is left.
char processState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
        return 0;
    // The process name stands in parentheses and may hold some itself, hence the last one: "12 (a)
    // b) S" gives 'S', two characters after it.
    return line[line.rfind(')') + 2];
}

// A command that never ends is ended, with what it started, once its limit has passed.
TEST_F(PasswordFolder, ACommandThatHangsIsEndedWithItsGroup)
{
    const std::string pidFile = (m_folder / "pid").string();
    // The shell starts the sleep in the background, notes its pid and waits. Ending the shell
    // alone would leave the sleep running, which is what the pid is for.
    const PasswordLookup got = runPasswordCommand("sleep 300 & echo $! >'" + pidFile + "'; wait", 3);
    EXPECT_EQ(got.status, PasswordLookup::Status::Error);
    EXPECT_EQ(got.error, "the password command did not finish within 3 seconds (--timeout): it was stopped");
    std::ifstream in(pidFile);
    pid_t sleeper = 0;
    ASSERT_TRUE(in >> sleeper);
    // Killed: gone, or a zombie waiting for whoever reaps orphans here.
    for (int i = 0; i < 200 && processState(sleeper) != 0 && processState(sleeper) != 'Z'; ++i)
        usleep(10000);
    // Reached after at most about 2 seconds (200 times 10 ms), or as soon as the process is gone
    // or a zombie.
    const char state = processState(sleeper);
    EXPECT_TRUE(state == 0 || state == 'Z') << state;

    // One that ignores SIGTERM is killed all the same.
    EXPECT_EQ(runPasswordCommand("trap '' TERM; while :; do sleep 1; done", 1).status, PasswordLookup::Status::Error);
    // Within its limit a command is waited for; 0 is no limit.
    EXPECT_EQ(runPasswordCommand("sleep 1; echo late", 5).password, "late");
    EXPECT_EQ(runPasswordCommand("sleep 1; echo late", 0).password, "late");
}

TEST_F(PasswordFolder, TakesTheFirstSourceGiven)
{
    // Counts the calls, to show that the store is asked only when the sources before it give
    // nothing.
    int storeAsked = 0;
    const auto store = [&] {
        ++storeAsked;
        return PasswordLookup::found("from-store", "the secret store");
    };
    EXPECT_EQ(findPassword("", "", store).password, "from-store");
    // Set but empty counts as not given, so the store is asked a second time.
    setenv(kPasswordEnvironment, "", 1);
    EXPECT_EQ(findPassword("", "", store).password, "from-store");
    EXPECT_EQ(storeAsked, 2);

    setenv(kPasswordEnvironment, "from-env", 1);
    EXPECT_EQ(findPassword("", "", store).password, "from-env");
    // Taken once: the environment's copy is wiped, so the lookup's is the only one.
    EXPECT_STREQ(std::getenv(kPasswordEnvironment), "");
    // The variable is empty again here, so these two show the file and the command going before
    // the store.
    EXPECT_EQ(findPassword(file("from-file\n"), "", store).password, "from-file");
    EXPECT_EQ(findPassword("", "echo from-command", store).password, "from-command");
    EXPECT_EQ(storeAsked, 2);

    // A file and a command together are an error, though either alone would give a password.
    EXPECT_EQ(findPassword(file("x\n"), "echo y", store).status, PasswordLookup::Status::Error);
    EXPECT_EQ(findPassword("", "sleep 30", store, 1).status, PasswordLookup::Status::Error);
    unsetenv(kPasswordEnvironment);
    // Without a store and with nothing given, the answer is None: no password, but no failure
    // either.
    EXPECT_EQ(findPassword("", "").status, PasswordLookup::Status::None);
}

} // namespace
