/*
 * Runs the built scoffle through the shell and judges it by its exit status, its two output
 * streams and the files it leaves. Each test works on fresh copies of the word lists, so it can
 * remove a list or read the archive without touching the originals. The program is started inside
 * that folder and writes insults.isl there, so several runs in one test add to one archive. A
 * separate folder passed as XDG_CONFIG_HOME keeps the settings of whoever runs the tests out of
 * the results.
 */
#include "engine/WordList.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sys/wait.h>

namespace {

struct Outcome {
    // -1 when the shell did not exit normally. A program killed under the shell usually shows as
    // 128 plus the signal, such as 137 for signal 9.
    int status;
    std::string out;
    std::string err;
};

// Runs the built scoffle in a word folder with its own settings folder.
class Scoffle : public testing::Test {
protected:
    void SetUp() override
    {
        for (const auto& entry : std::filesystem::directory_iterator(SCOFFLER_DATA_DIR))
            std::filesystem::copy_file(entry.path(), words / entry.path().filename().string());
    }
    // args goes into the command line unquoted, so "1 2" makes two arguments and a case can use
    // quotes and $(printf ...) to build raw bytes. Each run overwrites the output of the one
    // before.
    Outcome run(const std::string& args)
    {
        const auto out = output / "out";
        const auto err = output / "err";
        const std::string command = "cd '" + words.path().string() + "' && XDG_CONFIG_HOME='" + config.path().string() +
                                    "' '" SCOFFLE_BINARY "' " + args + " >'" + out.string() + "' 2>'" + err.string() +
                                    "'";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readBytes(out), readBytes(err)};
    }
    // Splits at each end mark and drops what follows the last one: "a\nb" gives only "a". The line
    // counts in the tests thus also prove that the last line is terminated.
    std::vector<std::string> lines(const std::string& text, const char* end)
    {
        std::vector<std::string> result;
        for (size_t start = 0, stop; (stop = text.find(end, start)) != std::string::npos;
             start = stop + std::strlen(end))
            result.push_back(text.substr(start, stop - start));
        return result;
    }

    TempFolder words;
    TempFolder config;
    TempFolder output;
};

TEST_F(Scoffle, ComposesAndArchivesEachInsult)
{
    const Outcome result = run("5");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto printed = lines(result.out, "\n");
    ASSERT_EQ(printed.size(), 5u);
    for (size_t i = 0; i < printed.size(); ++i) {
        EXPECT_TRUE(printed[i].starts_with("You are a")) << printed[i];
        EXPECT_TRUE(printed[i].ends_with(" !")) << printed[i];
        if (i > 0) {
            EXPECT_NE(printed[i], printed[i - 1]);
        }
    }
    // The archive holds the same insults in the same order, but with CR LF line ends.
    EXPECT_EQ(lines(readBytes(words / "insults.isl"), "\r\n"), printed);
    // No count means one insult. It is appended to the archive, which makes 5 + 1 = 6 lines below.
    EXPECT_EQ(lines(run("").out, "\n").size(), 1u);
    EXPECT_EQ(lines(readBytes(words / "insults.isl"), "\r\n").size(), 6u);
}

TEST_F(Scoffle, FollowsTheSettingsFile)
{
    std::filesystem::create_directory(config / "scoffler");
    writeBytes(config / "scoffler/scoffler.ini",
               "[Config]\r\nSubject=3\r\nSubjectOption=Pat\r\nGender=1\r\nIntelligence=1\r\nWeight=1\r\nLooks=1\r\n");
    WordList female;
    female.load((words / "female.isl").string());
    const Outcome result = run("3");
    ASSERT_EQ(result.status, 0) << result.err;
    for (const auto& line : lines(result.out, "\n")) {
        bool known = false;
        // Which noun comes is not fixed, so a line passes when it fits any entry of the list. Both
        // articles are accepted: the choice between them is not checked here.
        for (const auto& noun : female.entries())
            known = known || line == "Pat is a " + noun + " !" || line == "Pat is an " + noun + " !";
        EXPECT_TRUE(known) << line;
    }
}

struct BadRun {
    const char* args;
    const char* missingList; // removed from the word folder first, or empty
    const char* message;     // the start of the one line on stderr
    int status;              // 2: a usage error
};

// GoogleTest finds this by overload and prints it for a failing case in place of the raw bytes of
// the struct.
void PrintTo(const BadRun& c, std::ostream* out)
{
    *out << "'" << c.args << "' " << c.missingList;
}

class ScoffleFails : public Scoffle, public testing::WithParamInterface<BadRun> {};

TEST_P(ScoffleFails, WithOneLineAndNoInsult)
{
    // An empty name starts with its terminator, so nothing is removed for the usage errors.
    if (*GetParam().missingList)
        std::filesystem::remove(words / GetParam().missingList);
    const Outcome result = run(GetParam().args);
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with(GetParam().message)) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // A failed run must not even create the archive.
    EXPECT_FALSE(std::filesystem::exists(words / "insults.isl"));
}

// Status 1 is for a list that cannot be opened, 2 for bad arguments. The octal escapes are made by
// the shell's printf: 033 is 0x1b and 233 is 0x9b, the forms expected in the messages.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScoffleFails,
    testing::Values(BadRun{"2", "skinny.isl", "scoffle: Cannot open file ", 1},
                    BadRun{"1", "male.isl", "scoffle: Cannot open file ", 1},
                    BadRun{"many", "", "scoffle: 'many' is not a valid count", 2},
                    BadRun{"-3", "", "scoffle: the count must not be negative", 2},
                    BadRun{"-1", "", "scoffle: the count must not be negative: -1\n", 2},
                    BadRun{"1 2", "", "scoffle: unexpected argument '2'", 2},
                    BadRun{"--loud", "", "scoffle: unexpected argument '--loud'", 2},
                    // The user's own text is shown escaped, never steering the terminal.
                    BadRun{"\"$(printf '1\\033[2J')\"", "", "scoffle: '1\\x1b[2J' is not a valid count\n", 2},
                    BadRun{"1 \"$(printf 'x\\r\\233')\"", "", "scoffle: unexpected argument 'x\\r\\x9b'", 2}));

TEST_F(Scoffle, NamesTheMissingListByItsPath)
{
    std::filesystem::remove(words / "ugly.isl");
    const Outcome result = run("");
    EXPECT_EQ(result.err, "scoffle: Cannot open file " + words.slashed() + "ugly.isl\n");
}

TEST_F(Scoffle, SaysOnceThatItCannotReadTheSettingsAndComposesWithDefaults)
{
    const auto file = config / "scoffler/Scoffler.ini";
    std::filesystem::create_directories(file.parent_path());
    // The length is given because the text holds a zero byte, where a C string would end: 21 bytes
    // of settings and the two bad ones make 23.
    const std::string content = std::string("[Config]\r\nSubject=1\r\n\0\x8f", 23);
    writeBytes(file, content);
    const Outcome result = run("2");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "scoffle: Cannot read the settings file " + file.string() +
                              " (not a text file); the defaults are used and the file is left as it is\n");
    for (const auto& line : lines(result.out, "\n"))
        EXPECT_TRUE(line.starts_with("You are a")) << line;
    EXPECT_EQ(readBytes(file), content);
}

TEST_F(Scoffle, HelpPrintsUsage)
{
    const Outcome result = run("--help");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.out.starts_with("Usage: scoffle [COUNT]")) << result.out;
    // Zero is a valid count that prints nothing.
    EXPECT_EQ(run("0").out, "");

    // Help wins over the missing --from and recipient, which would otherwise be usage errors.
    const Outcome send = run("send --server mail.example.org --help");
    EXPECT_EQ(send.status, 0);
    EXPECT_TRUE(send.out.starts_with("usage: scoffle send")) << send.out;
}

} // namespace
