#include "cli/PasswordSource.h"

#include "cli/ArgumentText.h"
#include "mail/Sasl.h"
#include "mail/SecretStore.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace {

// More than any password; the rest of a long output is read and dropped, so the writer never blocks.
constexpr size_t kMaxKept = 64 * 1024;

std::string errnoText(int error)
{
    return std::strerror(error);
}

enum class ReadEnd { Complete, Failed, TimedOut };

// Reads fd to its end, keeping at most kMaxKept bytes; with a deadline, stops when it passes.
ReadEnd readUntil(int fd, std::string& out, std::optional<std::chrono::steady_clock::time_point> deadline)
{
    char buffer[4096];
    // Room for all that is kept, so that no grown copy is left behind unwiped.
    out.reserve(kMaxKept);
    for (;;) {
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            pollfd watched{fd, POLLIN, 0};
            const int ready =
                left.count() > 0 ? poll(&watched, 1, static_cast<int>(std::min<int64_t>(left.count(), 1 << 30))) : 0;
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0) {
                explicit_bzero(buffer, sizeof buffer);
                return ReadEnd::TimedOut;
            }
        }
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            explicit_bzero(buffer, sizeof buffer);
            return ReadEnd::Failed;
        }
        if (out.size() < kMaxKept)
            out.append(buffer, std::min(static_cast<size_t>(got), kMaxKept - out.size()));
    }
    // explicit_bzero: a plain memset of a buffer about to go may be left out by the compiler.
    explicit_bzero(buffer, sizeof buffer);
    return ReadEnd::Complete;
}

bool readAll(int fd, std::string& out)
{
    return readUntil(fd, out, std::nullopt) == ReadEnd::Complete;
}

// The controlling terminal while this process is in its foreground: a command that prompts
// on it (pinentry-tty, ssh-askpass's fallback, read </dev/tty) gets the foreground for the time
// it runs, or reading it would stop the command's own process group (SIGTTIN).
class ForegroundTerminal final {
public:
    ForegroundTerminal()
    {
        m_fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (m_fd >= 0 && tcgetpgrp(m_fd) != getpgrp()) {
            close(m_fd);
            m_fd = -1;
        }
        m_haveModes = m_fd >= 0 && tcgetattr(m_fd, &m_modes) == 0;
    }
    ~ForegroundTerminal()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    ForegroundTerminal(const ForegroundTerminal&) = delete;
    ForegroundTerminal& operator=(const ForegroundTerminal&) = delete;

    int fd() const { return m_fd; }

    // Takes the foreground back (from a background group, where SIGTTOU would stop us) and,
    // after a command was killed, the modes it may have left (echo off).
    void takeBack(bool restoreModes)
    {
        if (m_fd < 0)
            return;
        sigset_t ttou, old;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        pthread_sigmask(SIG_BLOCK, &ttou, &old);
        tcsetpgrp(m_fd, getpgrp());
        if (restoreModes && m_haveModes)
            tcsetattr(m_fd, TCSANOW, &m_modes);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }

private:
    int m_fd = -1;
    bool m_haveModes = false;
    termios m_modes{};
};

// Ends the command's whole process group: politely first, then for good.
void killGroup(pid_t group, int& status)
{
    kill(-group, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        const pid_t done = waitpid(group, &status, WNOHANG);
        if (done == group || (done < 0 && errno != EINTR))
            break;
        if (std::chrono::steady_clock::now() >= until) {
            kill(-group, SIGKILL);
            while (waitpid(group, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        usleep(10000);
    }
    // What it started and left behind in the group goes too.
    kill(-group, SIGKILL);
}

// The text up to the first LF, a CR before it dropped; the rest of the text is wiped.
std::string firstLine(std::string& text)
{
    // For "secret\r\nnote" end is 7 and length becomes 6, which leaves "secret". A text without LF
    // counts as one line.
    size_t end = text.find('\n');
    if (end == std::string::npos)
        end = text.size();
    size_t length = end;
    if (length > 0 && text[length - 1] == '\r')
        --length;
    // The line must be copied out before the text is wiped.
    std::string line = text.substr(0, length);
    eraseSecret(text);
    return line;
}

} // namespace

PasswordLookup PasswordLookup::found(std::string password, std::string source)
{
    PasswordLookup lookup;
    lookup.status = Status::Found;
    lookup.password = std::move(password);
    // A short string moved from keeps its bytes in place.
    eraseSecret(password);
    lookup.source = std::move(source);
    return lookup;
}

PasswordLookup PasswordLookup::failed(std::string error)
{
    PasswordLookup lookup;
    lookup.status = Status::Error;
    lookup.error = std::move(error);
    return lookup;
}

PasswordLookup::~PasswordLookup()
{
    // With a destructor declared, the struct has no implicit move: where a lookup is assigned, or
    // returned without elision, the password is copied. Each copy is wiped by its own destructor.
    eraseSecret(password);
}

PasswordLookup readPasswordFile(const std::string& rawPath)
{
    const int fd = open(rawPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    const int openError = errno;
    const std::string path = escapeArgument(rawPath);
    if (fd < 0)
        return PasswordLookup::failed("cannot open the password file " + path + ": " + errnoText(openError));
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        const int error = errno;
        close(fd);
        return PasswordLookup::failed("cannot read the password file " + path + ": " + errnoText(error));
    }
    if (S_ISDIR(info.st_mode)) {
        close(fd);
        return PasswordLookup::failed("the password file " + path + " is a folder");
    }
    if (S_ISREG(info.st_mode) && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        close(fd);
        return PasswordLookup::failed("the password file " + path +
                                      " may be read or written by others: make it yours alone (chmod 600)");
    }
    std::string text;
    const bool read = readAll(fd, text);
    const int error = errno;
    close(fd);
    if (!read) {
        eraseSecret(text);
        return PasswordLookup::failed("cannot read the password file " + path + ": " + errnoText(error));
    }
    std::string password = firstLine(text);
    if (password.empty())
        return PasswordLookup::failed("the password file " + path + " has no password on its first line");
    return PasswordLookup::found(std::move(password), "--password-file");
}

PasswordLookup runPasswordCommand(const std::string& command, int timeoutSeconds)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return PasswordLookup::failed("cannot run the password command: " + errnoText(errno));

    ForegroundTerminal terminal;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    if (terminal.fd() >= 0)
        posix_spawn_file_actions_addtcsetpgrp_np(&actions, terminal.fd());
    // A group of its own, so that a command that hangs is ended with all it started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, "/bin/sh", &actions, &attributes, const_cast<char**>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        terminal.takeBack(false);
        return PasswordLookup::failed("cannot run the password command: " + errnoText(spawned));
    }

    std::string output;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (timeoutSeconds > 0)
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    const ReadEnd end = readUntil(pipeFds[0], output, deadline);
    close(pipeFds[0]);
    int status = 0;
    if (end == ReadEnd::TimedOut) {
        killGroup(child, status);
        terminal.takeBack(true);
        eraseSecret(output);
        return PasswordLookup::failed("the password command did not finish within " + std::to_string(timeoutSeconds) +
                                      " seconds (--timeout): it was stopped");
    }
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    terminal.takeBack(WIFSIGNALED(status));
    std::string password = firstLine(output);
    if (WIFSIGNALED(status)) {
        eraseSecret(password);
        return PasswordLookup::failed("the password command was killed by signal " + std::to_string(WTERMSIG(status)));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        eraseSecret(password);
        return PasswordLookup::failed("the password command failed (exit status " +
                                      std::to_string(WEXITSTATUS(status)) + ")");
    }
    if (password.empty())
        return PasswordLookup::failed("the password command printed no password");
    return PasswordLookup::found(std::move(password), "--password-command");
}

PasswordLookup findPassword(const std::string& passwordFile, const std::string& passwordCommand,
                            const std::function<PasswordLookup()>& secretStore, int commandTimeout)
{
    if (!passwordFile.empty() && !passwordCommand.empty())
        return PasswordLookup::failed("give either --password-file or --password-command, not both");
    if (!passwordFile.empty())
        return readPasswordFile(passwordFile);
    if (!passwordCommand.empty())
        return runPasswordCommand(passwordCommand, commandTimeout);
    if (char* value = std::getenv(kPasswordEnvironment); value && *value) {
        PasswordLookup lookup = PasswordLookup::found(value, kPasswordEnvironment);
        // The environment's copy goes too: the lookup holds the one the send is given.
        explicit_bzero(value, std::strlen(value));
        return lookup;
    }
    if (secretStore)
        return secretStore();
    return {};
}

PasswordLookup passwordFromSecretStore(const SecretStore& store, const std::string& user, const std::string& host,
                                       int port)
{
    const std::string key = SecretStore::smtpKey(user, host, port);
    SecretStore::Result result = store.read(key);
    PasswordLookup lookup;
    switch (result.status) {
    case SecretStore::Status::Ok:
        lookup = PasswordLookup::found(std::move(result.secret), "the secret store");
        break;
    case SecretStore::Status::NotFound:
        // The status stays None here and for a missing store, with error only as an explanation; a
        // refusal alone becomes an Error.
        lookup.error = "the secret store has no entry " + key;
        break;
    case SecretStore::Status::NoStore:
        lookup.error = std::string(kNoSecretStore) + " (" + result.detail + ")";
        break;
    case SecretStore::Status::Denied:
        lookup = PasswordLookup::failed("the secret store refused to give " + key + ": " + result.detail);
        break;
    }
    return lookup;
}
