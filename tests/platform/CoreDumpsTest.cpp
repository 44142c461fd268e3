/*
 * Two tests check that a process has core dumps switched off. The first calls disableCoreDumps()
 * in a forked child, which reads the settings back and reports by its exit status. The second
 * starts each real binary with a private environment and watches it from outside through /proc
 * until its limit reads "0 0" or the wait runs out. In both, the child first asks for unlimited
 * dumps, so that a strict limit inherited from the test runner does not stand in for the code
 * under test.
 */
#include "platform/CoreDumps.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

TEST(CoreDumps, AreTurnedOffForTheProcess)
{
    // The limit and the dumpable flag belong to the whole process, and an unprivileged process
    // cannot raise a lowered hard limit again, so the change is made in a child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_CORE, &unlimited);
        ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
        disableCoreDumps();
        rlimit core{};
        ::getrlimit(RLIMIT_CORE, &core);
        // The hard limit must be 0 too, since a process may raise its soft limit up to the hard
        // one.
        const bool off = core.rlim_cur == 0 && core.rlim_max == 0 && ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
        ::_exit(off ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal fails WIFEXITED, so a crash does not pass for success.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The line "Max core file size" of the process's limits, as "soft hard".
std::string coreLimit(pid_t pid)
{
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);)
        if (line.starts_with("Max core file size")) {
            // The label is 18 characters long; what follows is soft limit, hard limit and unit, so
            // "0 unlimited bytes" gives "0 unlimited".
            std::istringstream fields(line.substr(18));
            std::string soft, hard;
            fields >> soft >> hard;
            return soft + " " + hard;
        }
    // Also the result for a process that is gone; it never equals "0 0".
    return {};
}

struct RealProgram {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::vector<std::string> args; // after the binary; "@" stands for the word folder
};

void PrintTo(const RealProgram& p, std::ostream* out)
{
    *out << p.name;
}

class CoreDumpsOfTheProgram : public testing::TestWithParam<RealProgram> {};

// The real program, started with core dumps allowed, turns them off at once: its limit is 0 and it
// is not dumpable, which the kernel shows by giving its /proc files to root. As root the program
// runs as "nobody", so that the owner tells.
TEST_P(CoreDumpsOfTheProgram, HasThemOffWhileItRuns)
{
    TempFolder folder;
    // Under root the child runs as another user than the folder's owner and must still read and
    // write here.
    fs::permissions(folder.path(), fs::perms::all);
    for (const auto& entry : fs::directory_iterator(SCOFFLER_DATA_DIR))
        fs::copy_file(entry.path(), folder / entry.path().filename().string());
    const bool root = ::geteuid() == 0;
    const fs::path runtime = folder / "run";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    if (root) {
        ASSERT_EQ(::chown(runtime.c_str(), kNobody, kNobody), 0);
    }

    std::vector<std::string> args{GetParam().args};
    for (auto& arg : args)
        if (arg == "@")
            arg = folder.path().string();
    // execve() takes mutable pointers into these strings, so args must not change once they are
    // collected.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string home = folder.path().string();
    std::vector<std::string> env{"HOME=" + home,
                                 "XDG_CONFIG_HOME=" + home + "/config",
                                 "XDG_DATA_HOME=" + home + "/data",
                                 "XDG_RUNTIME_DIR=" + runtime.string(),
                                 "QT_QPA_PLATFORM=offscreen",
                                 "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home + "/no-bus",
                                 "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // The parent holds the write end until the checks are done; closing it earlier would give the
    // child end of file.
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Stdin stays open and empty, so that "scoffle send" waits for its message.
        ::dup2(input[0], 0);
        ::close(input[1]);
        if (::chdir(folder.path().c_str()) != 0)
            ::_exit(126);
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_CORE, &unlimited);
        // The group goes first, because after setuid() the process has no right to change it. Both
        // follow setrlimit(), as raising a hard limit needs root.
        if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(input[0]);
    // Until the program's main() has run, the limits are those it was started with.
    std::string limit;
    // At most 400 rounds of 25 ms, about ten seconds.
    for (int i = 0; i < 400 && (limit = coreLimit(child)) != "0 0"; ++i) {
        // A program that has already exited is reaped here, its /proc entry goes, and the stat()
        // below reports it as not alive.
        if (::waitpid(child, nullptr, WNOHANG) == child)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    struct stat status {};
    // Taken before the kill, while the entry still exists.
    const bool alive = ::stat(("/proc/" + std::to_string(child) + "/status").c_str(), &status) == 0;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(input[1]);
    EXPECT_EQ(limit, "0 0");
    ASSERT_TRUE(alive);
    EXPECT_EQ(status.st_uid, 0u) << "the program is dumpable";
}

INSTANTIATE_TEST_SUITE_P(Programs, CoreDumpsOfTheProgram,
                         testing::Values(RealProgram{"Scoffler", {SCOFFLER_BINARY, "--word-folder", "@"}},
                                         RealProgram{"ScoffleSend",
                                                     {SCOFFLE_BINARY, "send", "--server", "127.0.0.1", "--from",
                                                      "a@b.example", "--to", "c@d.example"}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
