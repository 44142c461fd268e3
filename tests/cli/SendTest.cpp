// `scoffle send` against a scripted loopback server: what it says on stderr and how it exits.
#include "tests/peers/ScriptedPeer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct SendRun {
    // The exit status of the shell line, which is that of scoffle, or -1 when the shell did not
    // exit normally.
    int status;
    std::string err;
};

// Feeds text to scoffle as its standard input and returns what it wrote to stderr. args passes
// through the shell, so a case may quote blanks or build bytes with printf. The folder and its
// files are removed on return, after err has been read into the result.
SendRun runSend(const std::string& args, const std::string& text = "Hello\n")
{
    TempFolder folder;
    writeBytes(folder / "in", text);
    // XDG_CONFIG_HOME points to the fresh folder, so the settings of whoever runs the tests play
    // no part.
    const std::string command = "cd '" + folder.path().string() + "' && XDG_CONFIG_HOME='" + folder.path().string() +
                                "' '" SCOFFLE_BINARY "' send " + args + " <in >out 2>err";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readBytes(folder / "err")};
}

// The start and the end that most conversations here share: greeting, hello and sender, then data,
// the verdict and the goodbye. A case puts the replies to its recipients in between, one
// "L|S:...|" for each. This half ends with a bar and the other begins without one, so every piece
// put between them must end with a bar.
const std::string kUntilRcpt = "S:220 peer ready|L|S:250 hello|L|S:250 sender ok|";
const std::string kAfterRcpt = "L|S:354 go ahead|D|S:250 queued|L|S:221 bye|C";

struct OutcomeCase {
    const char* name;
    std::string script;
    std::string args; // after --server, --port, --from and --to a@x.test
    // 0: sent to all; 3: sent, but some recipients were refused; 1: not sent; 4: the server may or
    // may not have taken it.
    int status;
    std::string err;
};

void PrintTo(const OutcomeCase& c, std::ostream* out)
{
    *out << c.name;
}

class SendOutcome : public testing::TestWithParam<OutcomeCase> {};

TEST_P(SendOutcome, ExitsAndExplains)
{
    const OutcomeCase& c = GetParam();
    ScriptedPeer peer(c.script);
    // --timeout 20 keeps a conversation that gets stuck from holding up the tests for the default
    // time.
    const SendRun run = runSend("--server 127.0.0.1 --port " + std::to_string(peer.port()) +
                                " --from me@here.test --to a@x.test --timeout 20 " + c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    // All of stderr is compared, so an extra line fails the case as well; after full success it
    // has to be empty.
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(peer.finish());
}

// A refusal with a 4xx code is marked as temporary, one with 5xx is not. Of a reply in several
// lines the last is quoted: three lines of 554 end as "554 5.7.1 denied". Status 4 needs both the
// end line sent and no verdict: a 554 after the end line is a clear answer and gives 1. When the
// server takes the data although it refused every recipient, nobody gets the message, so that is 1
// too.
const OutcomeCase kOutcomeCases[] = {
    {"AllAccepted", kUntilRcpt + "L|S:250 a|L|S:250 b|" + kAfterRcpt, "--cc b@x.test", 0, ""},
    {"SomeRefused", kUntilRcpt + "L|S:250 a|L|S:452 4.5.3 Too many recipients|L|S:550 5.1.1 no such user|" + kAfterRcpt,
     "--cc b@x.test --bcc c@x.test", 3,
     "scoffle send: refused: b@x.test: 452 4.5.3 Too many recipients (temporary)\n"
     "scoffle send: refused: c@x.test: 550 5.1.1 no such user\n"},
    {"NoneAccepted",
     kUntilRcpt + "L|S:554-5.7.1 <a@x.test>: Relay|S:554-5.7.1 access|S:554 5.7.1 denied|L|S:554 no valid recipients",
     "", 1,
     "scoffle send: refused: a@x.test: 554 5.7.1 denied\n"
     "scoffle send: Unexpected response: 554 no valid recipients\n"},
    {"DataTakenAfterEveryRefusal", kUntilRcpt + "L|S:550 5.1.1 no|" + kAfterRcpt, "", 1,
     "scoffle send: refused: a@x.test: 550 5.1.1 no\nscoffle send: no recipient was accepted\n"},
    {"ClosingAtRcpt", kUntilRcpt + "L|S:421 4.3.2 Service shutting down|C", "", 1,
     "scoffle send: Unexpected response: 421 4.3.2 Service shutting down\n"},
    {"DisconnectCarriesTheLastReply", kUntilRcpt + "L|S:250 a|L|C", "", 1,
     "scoffle send: Prematurely Disconnected; last reply: 250 a\n"},
    {"ClosedAfterTheEndLine", kUntilRcpt + "L|S:250 a|L|S:354 go ahead|D|C", "", 4,
     "scoffle send: outcome unknown: the server may have accepted the message "
     "(Prematurely Disconnected; last reply: 354 go ahead)\n"},
    {"RejectedAfterTheEndLine", kUntilRcpt + "L|S:250 a|L|S:354 go ahead|D|S:554 5.7.1 spam|C", "", 1,
     "scoffle send: Unexpected response: 554 5.7.1 spam\n"},
    {"RefusalThatSteersATerminal", kUntilRcpt + "L|S:250 a|L|S:550 \x1b[31mno\x9b|" + kAfterRcpt, "--cc b@x.test", 3,
     "scoffle send: refused: b@x.test: 550 \\x1b[31mno\\x9b\n"},
};

// The row names become part of the test names, so they must stay unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, SendOutcome, testing::ValuesIn(kOutcomeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Refused before anything is read or connected: exit 2, the reason and the usage.
struct UsageCase {
    const char* name;
    std::string args;
    std::string err; // the first line on stderr
};

void PrintTo(const UsageCase& c, std::ostream* out)
{
    *out << c.name;
}

class SendUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(SendUsage, ExitsTwoBeforeConnecting)
{
    // Nothing is expected to listen on port 9, and a refused connection would end with status 1,
    // so status 2 shows that the run stopped earlier. The arguments of the case come last, which
    // lets one of them give --server a second time.
    const SendRun run = runSend("--server 127.0.0.1 --port 9 --from me@here.test " + GetParam().args);
    EXPECT_EQ(run.status, 2) << run.err;
    // Only the first line counts, as the usage follows it. With no line feed at all, npos + 1 is 0
    // and the compared text is empty, so the case fails.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), GetParam().err);
}

// The password command is run before connecting, so one that hangs ends like a usage error, with
// status 2. The octal escapes are turned into bytes by the shell's printf: 351 is 0xe9, 233 is
// 0x9b and 033 is 0x1b, which is how the messages show them.
const UsageCase kUsageCases[] = {
    {"NoRecipient", "", "scoffle send: no recipient: give --to, --cc or --bcc\n"},
    {"EmptyTo", "--to ''", "scoffle send: --to needs an address, not an empty text\n"},
    {"EmptyCc", "--to a@x.test --cc ''", "scoffle send: --cc needs an address, not an empty text\n"},
    {"MisspeltLast", "--to a@x.test --verbos", "scoffle send: unknown option --verbos\n"},
    {"ServerWithPort", "--to a@x.test --server mail.example.org:25",
     "scoffle send: --server takes the host alone: give the port as --port 25\n"},
    {"ListForOneAddress", "--to 'x@y.test,boss@corp.test'",
     "scoffle send: Not a single mail address (\",\" in the domain): x@y.test,boss@corp.test\n"},
    {"CommentHidingACc", "--to a@x.test --cc 'c@d.test(comment'",
     "scoffle send: Not a single mail address (\"(\" in the domain): c@d.test(comment\n"},
    {"PasswordCommandThatHangs", "--to a@x.test --user me --password-command 'sleep 60' --timeout 1",
     "scoffle send: the password command did not finish within 1 seconds (--timeout): it was stopped\n"},
    {"AddressOfEightBitBytes", "--to \"$(printf 'k\\351l\\233@x.test')\"",
     "scoffle send: Address with bytes that are not UTF-8: k\\xe9l\\x9b@x.test\n"},
    {"FileNameEscaped", "--to a@x.test \"$(printf 'no\\033such')\"",
     "scoffle send: cannot read no\\x1bsuch: No such file or directory\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SendUsage, testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A loopback port whose connects never complete: a backlog of 0 holding one connection makes the
// kernel drop every further SYN.
class HangingPort final {
public:
    HangingPort()
    {
        // The port stays 0, so the kernel picks a free one when the socket is bound. getsockname
        // then writes it back into address, which the filler uses to connect.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(m_listener, 0);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Takes the only place in the queue and keeps it: the kernel completes this connection by
        // itself, and nothing ever accepts it. Both sockets must stay open as long as the port is
        // to hang.
        m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(m_filler, reinterpret_cast<sockaddr*>(&address), length);
    }
    ~HangingPort()
    {
        ::close(m_filler);
        ::close(m_listener);
    }
    // A copy would close the same two descriptors a second time.
    HangingPort(const HangingPort&) = delete;
    HangingPort& operator=(const HangingPort&) = delete;
    int port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    int m_port = 0;
};

// Until the connection stands, the connect limit alone applies; without one, the inactivity limit.
TEST(SendTimeouts, TheConnectLimitRulesTheConnect)
{
    HangingPort hanging;
    // The inactivity limit of 1 second is shorter than the connect limit of 2 in the first run. If
    // it counted during the connect, that run would end with "no progress" instead of the timeout.
    const std::string args = "--server 127.0.0.1 --port " + std::to_string(hanging.port()) +
                             " --from me@here.test --to a@x.test --timeout 1";
    const SendRun limited = runSend(args + " --timeout-connect 2");
    EXPECT_EQ(limited.status, 1) << limited.err;
    EXPECT_EQ(limited.err, "scoffle send: Connection timed out\n");
    // 0 switches the connect limit off, and the inactivity limit is then what ends the attempt.
    const SendRun unlimited = runSend(args + " --timeout-connect 0");
    EXPECT_EQ(unlimited.status, 1) << unlimited.err;
    EXPECT_EQ(unlimited.err, "scoffle send: no progress for 1 seconds\n");
}

// scoffle send on a terminal of its own: what it wrote there, its exit status, and the
// terminal's modes once it has ended.
struct TerminalRun {
    std::string screen;
    int status = -1;
    // Whether the terminal still shows what is typed; a command that hides a password switches
    // this off.
    bool echo = false;
};

// Runs scoffle send with args on a new pseudo-terminal; typed is written to it once prompt shows.
TerminalRun runOnTerminal(const std::vector<std::string>& args, const std::string& prompt, const std::string& typed)
{
    std::vector<std::string> argv = {SCOFFLE_BINARY, "send"};
    argv.insert(argv.end(), args.begin(), args.end());
    // execv wants an array of pointers that ends with a null. The strings stay owned by argv,
    // which must not change from here on or the pointers would dangle. All of it is built before
    // the fork, so the child has nothing to do but exec.
    std::vector<char*> pointers;
    for (std::string& arg : argv)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    int master = -1;
    // The child gets a session of its own with the new terminal as its controlling one, so
    // /dev/tty in a password command means this terminal and not that of the test run.
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    TerminalRun run;
    // Without a prompt there is nothing to wait for and nothing is typed.
    bool typedYet = prompt.empty();
    for (;;) {
        pollfd watched{master, POLLIN, 0};
        // Twenty seconds without any output end the reading, so a silent child cannot keep the
        // loop going.
        if (::poll(&watched, 1, 20000) <= 0)
            break;
        char buffer[512];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        // On Linux the master side reports an error, not an end of file, once the other side is
        // closed; either one ends the loop.
        if (n <= 0)
            break;
        run.screen.append(buffer, size_t(n));
        // Searches everything received so far, because the prompt may arrive split over two reads.
        // The flag makes sure the answer is typed once, though the prompt stays on the screen.
        if (!typedYet && run.screen.find(prompt) != std::string::npos) {
            typedYet = true;
            ::write(master, typed.data(), typed.size());
        }
        // The modes can be read through the master side too. They are noted after each read, so a
        // value is at hand if the last look below fails.
        termios modes{};
        if (::tcgetattr(master, &modes) == 0)
            run.echo = (modes.c_lflag & ECHO) != 0;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The look that counts: the child has ended, so this is how it left the terminal. It has to
    // come before the master is closed.
    termios modes{};
    if (::tcgetattr(master, &modes) == 0)
        run.echo = (modes.c_lflag & ECHO) != 0;
    ::close(master);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The password command may prompt on the terminal: it is the terminal's foreground while it runs,
// and scoffle takes the terminal back after it, also after a command that hung with echo off.
TEST(SendPasswordCommand, PromptsOnTheTerminal)
{
    // Nothing is expected to listen on port 9. Once the password is found the connection is
    // refused with status 1, which tells a lookup that worked from one that failed with status 2.
    const std::vector<std::string> args = {"--server",          "127.0.0.1", "--port",   "9",      "--from",
                                           "me@here.test",      "--to",      "a@x.test", "--user", "me",
                                           "--password-command"};
    std::vector<std::string> prompting = args;
    // The command talks to /dev/tty because its standard output is the password itself and its
    // standard input is not the terminal.
    prompting.push_back("stty -echo </dev/tty; printf 'Password: ' >/dev/tty; read -r p </dev/tty; "
                        "stty echo </dev/tty; echo \"$p\"");
    // /dev/null is the message file, so scoffle does not read the message from the terminal.
    prompting.insert(prompting.end(), {"--timeout", "30", "/dev/null"});
    const TerminalRun asked = runOnTerminal(prompting, "Password: ", "secret\n");
    EXPECT_EQ(asked.status, 1) << asked.screen;
    EXPECT_NE(asked.screen.find("Connection Refused"), std::string::npos) << asked.screen;
    // Echo was off while the answer was typed, and the password must not turn up in any message
    // either.
    EXPECT_EQ(asked.screen.find("secret"), std::string::npos) << asked.screen;

    std::vector<std::string> hanging = args;
    // Switches echo off and is stopped before it could switch it on again, so only scoffle can
    // restore it.
    hanging.push_back("stty -echo </dev/tty; sleep 60");
    hanging.insert(hanging.end(), {"--timeout", "2", "/dev/null"});
    const TerminalRun stopped = runOnTerminal(hanging, "", "");
    EXPECT_EQ(stopped.status, 2) << stopped.screen;
    EXPECT_NE(stopped.screen.find("did not finish within 2 seconds"), std::string::npos) << stopped.screen;
    EXPECT_TRUE(stopped.echo);
}

// A close while the message is still being written: the end line never went, nothing can have
// been accepted, so the send failed plainly.
TEST(SendOutcomeUnknown, NotBeforeTheEndLineHasGone)
{
    ScriptedPeer peer(kUntilRcpt + "L|S:250 a|L|S:354 go ahead|W:Hello|X");
    std::string text = "Hello\n";
    // 400000 lines of 74 bytes are about 30 MB, so scoffle is still writing when the connection
    // goes. A short message could fit into the buffers whole, end line included, and the outcome
    // would really be unknown.
    for (int i = 0; i < 400000; ++i)
        text += "A line of text that makes the message much larger than any socket buffer.\n";
    const SendRun run = runSend("--server 127.0.0.1 --port " + std::to_string(peer.port()) +
                                    " --from me@here.test --to a@x.test --timeout 20",
                                text);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err.find("outcome unknown"), std::string::npos) << run.err;
    EXPECT_TRUE(peer.finish());
}

// The inactivity limit is for a dead link; after the end line the server's verdict may take longer.
TEST(SendOutcomeUnknown, ASlowVerdictIsWaitedFor)
{
    // The verdict takes two and a half seconds while --timeout is 1, so the ordinary limit would
    // have given up on it.
    ScriptedPeer peer(kUntilRcpt + "L|S:250 a|L|S:354 go ahead|D|P:2500|S:250 queued|L|S:221 bye|C");
    const SendRun run = runSend("--server 127.0.0.1 --port " + std::to_string(peer.port()) +
                                " --from me@here.test --to a@x.test --timeout 1");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(peer.finish());
}

// Running out of memory ends in one line and exit 1, not in an abort.
TEST(ScoffleMain, OutOfMemoryIsOneLine)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under a memory limit";
#else
    TempFolder folder;
    // ulimit -v counts in units of 1024 bytes: 400000 is about 410 MB, less than the 600 MB of
    // message piped in. The limit is set in the shell started for this line, so the test process
    // itself is not bound by it.
    const std::string command = "cd '" + folder.path().string() +
                                "' && ulimit -v 400000 && head -c 600000000 /dev/zero | '" SCOFFLE_BINARY
                                "' send --server 127.0.0.1 --from me@here.test --to a@x.test 2>err";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    EXPECT_EQ(readBytes(folder / "err"), "scoffle: out of memory\n");
#endif
}

TEST(SendVerbose, ShowsServerTextEscaped)
{
    ScriptedPeer peer("S:220 \x1b[2Jready|L|S:250 hello|L|S:250 ok|L|S:250 ok|" + kAfterRcpt);
    const SendRun run = runSend("--server 127.0.0.1 --port " + std::to_string(peer.port()) +
                                " --from me@here.test --to a@x.test --verbose");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("<<< 220 \\x1b[2Jready\n"), std::string::npos) << run.err;
    // No raw escape byte may appear anywhere in the output, not just in the greeting.
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
    EXPECT_TRUE(peer.finish());
}

// A STARTTLS that breaks down is no reason to keep the mail back, but the user is told it went in
// clear text.
TEST(SendVerbose, SaysWhenAFailedHandshakeFallsBackToClearText)
{
    // The first connection agrees to STARTTLS and then closes in place of a handshake. The second
    // one offers STARTTLS again, but the script goes straight on to the sender: scoffle must not
    // try it a second time.
    ScriptedPeer peer("S:220 peer ready|L|S:250-hello|S:250 STARTTLS|W:STARTTLS\\r\\n|S:220 go ahead|P:100|C|A|"
                      "S:220 again|L|S:250-hello|S:250 STARTTLS|L|S:250 sender ok|L|S:250 ok|" +
                      kAfterRcpt);
    const SendRun run = runSend("--server 127.0.0.1 --port " + std::to_string(peer.port()) +
                                " --from me@here.test --to a@x.test --verbose");
    EXPECT_EQ(run.status, 0) << run.err;
    const size_t fallback = run.err.find("\n--- TLS failed (");
    ASSERT_NE(fallback, std::string::npos) << run.err;
    // The reason between the parentheses is left open. Searching from fallback on also checks the
    // order: the notice comes first, the second greeting after it.
    EXPECT_NE(run.err.find("), sending in clear text\n", fallback), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("<<< 220 again", fallback), std::string::npos) << run.err;
    EXPECT_TRUE(peer.finish());
}

} // namespace
