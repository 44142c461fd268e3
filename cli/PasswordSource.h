#pragma once

#include <functional>
#include <string>

class SecretStore;

// Where `scoffle send` takes the SMTP password from. Never from an argument of its own: every
// user of the machine can read a command line in ps.

inline constexpr const char* kPasswordEnvironment = "SCOFFLE_PASSWORD";
inline constexpr const char* kPasswordArgumentRefused =
    "a password is not taken as an argument (it would show in ps): use --password-file FILE, "
    "--password-command CMD or SCOFFLE_PASSWORD";

// A password found, none found, or a failure with its one-line message (for stderr, without the
// program's name). The password is wiped when the lookup is destroyed.
struct PasswordLookup {
    enum class Status { Found, None, Error };
    Status status = Status::None;
    std::string password;
    std::string error;  // Error: why; None: where nothing was found (for the message that says so)
    std::string source; // "--password-file", "--password-command", "SCOFFLE_PASSWORD", "the secret store"

    static PasswordLookup found(std::string password, std::string source);
    static PasswordLookup failed(std::string error);
    ~PasswordLookup();
};

// The first line of the file, without its line break (LF or CR LF). Refused: a file that its
// group or others may read or write (as msmtp and ssh refuse theirs: chmod 600 it), a folder, a
// file that cannot be read, and an empty first line. A pipe (bash's <(...)) is read as it is.
PasswordLookup readPasswordFile(const std::string& path);

// The first line that `/bin/sh -c command` writes on its standard output, as msmtp's
// passwordeval. The command's standard input is /dev/null (the message may come on ours), its
// standard error is ours (for a prompt or its complaints). Refused: an exit status other than 0,
// death by a signal, and an empty first line. The command runs in a process group of its own
// (the terminal's foreground while it runs, when we hold it, so it may prompt there); after
// timeoutSeconds (0: no limit) without its output ending, the group is ended (SIGTERM, SIGKILL a
// second later), the terminal's modes are restored and the lookup fails.
PasswordLookup runPasswordCommand(const std::string& command, int timeoutSeconds = 0);

// The password from the first source given: file, command (at most one of these two), the
// environment variable SCOFFLE_PASSWORD when it is set and not empty, then secretStore (when
// given). Status None when no source has one. commandTimeout bounds the command.
PasswordLookup findPassword(const std::string& passwordFile, const std::string& passwordCommand,
                            const std::function<PasswordLookup()>& secretStore = {}, int commandTimeout = 0);

// The entry SecretStore::smtpKey(user, host, port) of the secret store, the one the Account
// dialog writes. Status None when the store has no such entry or no store is running (error
// says which), Error when the store refused.
PasswordLookup passwordFromSecretStore(const SecretStore& store, const std::string& user, const std::string& host,
                                       int port);
