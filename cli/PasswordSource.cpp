#include "cli/PasswordSource.h"

#include "mail/Sasl.h"
#include "mail/SecretStore.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// More than any password; the rest of a long output is read and dropped, so the writer never blocks.
constexpr size_t kMaxKept = 64 * 1024;

std::string errnoText(int error)
{
    return std::strerror(error);
}

// Reads fd to its end, keeping at most kMaxKept bytes; false on a read error.
bool readAll(int fd, std::string& out)
{
    char buffer[4096];
    // Room for all that is kept, so that no grown copy is left behind unwiped.
    out.reserve(kMaxKept);
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            explicit_bzero(buffer, sizeof buffer);
            return false;
        }
        if (out.size() < kMaxKept)
            out.append(buffer, std::min(static_cast<size_t>(got), kMaxKept - out.size()));
    }
    // explicit_bzero: a plain memset of a buffer about to go may be left out by the compiler.
    explicit_bzero(buffer, sizeof buffer);
    return true;
}

// The text up to the first LF, a CR before it dropped; the rest of the text is wiped.
std::string firstLine(std::string& text)
{
    size_t end = text.find('\n');
    if (end == std::string::npos)
        end = text.size();
    size_t length = end;
    if (length > 0 && text[length - 1] == '\r')
        --length;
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
    eraseSecret(password);
}

PasswordLookup readPasswordFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return PasswordLookup::failed("cannot open the password file " + path + ": " + errnoText(errno));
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

PasswordLookup runPasswordCommand(const std::string& command)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return PasswordLookup::failed("cannot run the password command: " + errnoText(errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return PasswordLookup::failed("cannot run the password command: " + errnoText(spawned));
    }

    std::string output;
    readAll(pipeFds[0], output);
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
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
                            const std::function<PasswordLookup()>& secretStore)
{
    if (!passwordFile.empty() && !passwordCommand.empty())
        return PasswordLookup::failed("give either --password-file or --password-command, not both");
    if (!passwordFile.empty())
        return readPasswordFile(passwordFile);
    if (!passwordCommand.empty())
        return runPasswordCommand(passwordCommand);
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
