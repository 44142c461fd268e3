/*
 * Sends one message from the command line: options are parsed and checked, the text is read or at
 * least proved readable, the password is looked up, and then a Qt event loop runs the send until
 * OnDone. A timer in the same loop can cancel a send that has stalled. Everything that can fail on
 * this side comes before the send starts and returns status 2; after that, reportOutcome turns the
 * delivery outcome into the status.
 */
#include "cli/Commands.h"

#include "cli/ArgumentText.h"
#include "cli/PasswordSource.h"
#include "cli/SendOptions.h"
#include "cli/SendProgress.h"
#include "cli/SendWatchdog.h"
#include "mail/SecretStore.h"
#include "mail/SendMail.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The exit statuses.
constexpr int kSentToAll = 0;
constexpr int kNotSent = 1;
// Covers more than a mistyped option: unreadable input and a missing password return it too.
constexpr int kUsageError = 2;
constexpr int kSentToSome = 3;
constexpr int kOutcomeUnknown = 4;
constexpr int kAuthRefused = 5;

int usageError(const std::string& message)
{
    std::cerr << "scoffle send: " << message << "\n" << kSendUsage;
    return kUsageError;
}

// Reads a whole file (or the open descriptor) into text, in large reads.
bool readAll(int fd, const std::string& path, std::string& text)
{
    // A negative fd means the path is opened and closed here; a descriptor passed in stays open,
    // as it is the caller's.
    const bool own = fd < 0;
    if (own && (fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0)
        return false;
    struct stat status {};
    // The size is just a hint that spares regrowing the string; the loop below reads to the real
    // end even if the file has changed since.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        text.reserve(size_t(status.st_size));
    char buffer[1 << 16];
    bool good = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            good = n == 0;
            break;
        }
        text.append(buffer, size_t(n));
    }
    // close() may overwrite errno, and the caller prints the reason from it.
    const int error = errno;
    if (own)
        ::close(fd);
    errno = error;
    return good;
}

// Runs the send to its end; returns the watchdog's reason when it gave up, else empty. With a
// connect limit, finding and reaching the server is that limit's alone; the inactivity limit
// starts once the connection stands.
std::string runSend(SendMail& mail, SendProgress& progress, int timeout, int connectLimit)
{
    QEventLoop loop;
    mail.OnDone = [&](SendMail&) { loop.quit(); };
    std::string stalled;
    QTimer tick;
    SendWatchdog watchdog(timeout, SendMail::kFinalReplySeconds, SendWatchdog::Clock::now());
    // With a timeout of 0 the timer is never started, so nothing here cancels the send however
    // long it takes.
    if (timeout > 0) {
        tick.start(250);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            // Returning before the watchdog is asked keeps the connecting phase out of its
            // reckoning. With a connectLimit of 0 the inactivity limit covers connecting as well.
            if (connectLimit > 0 && !progress.connected())
                return;
            // Three counters that only grow: their sum moves whenever one of them does.
            const uint64_t moved = progress.reports() + mail.BytesWritten() + mail.BytesDelivered();
            // Read once, so that the test, the wording and the number of seconds in the message
            // all speak of the same limit.
            const bool finalReply = mail.AwaitingFinalReply();
            if (!watchdog.stalled(moved, finalReply, SendWatchdog::Clock::now()))
                return;
            // Stopped before the cancel, so a later tick can't cancel again or replace the reason.
            tick.stop();
            stalled = (finalReply ? "no reply to the end of the message for " : "no progress for ") +
                      std::to_string(watchdog.limit(finalReply)) + " seconds";
            // This does not leave the loop by itself: quit() is called from OnDone alone, after a
            // cancel as after a normal end.
            mail.setAction(TMailAction::Cancel_SendMail);
        });
    }
    mail.setAction(TMailAction::Send_Mail);
    loop.exec();
    return stalled;
}

// Each refused recipient and, when the message did not get through, why; returns the exit status.
int reportOutcome(const SendMail& mail, const std::string& stalled, const std::vector<std::string>& skipped)
{
    // Listed whatever the outcome, since a message that got through to some may still have been
    // refused for others.
    for (const RefusedRecipient& refused : mail.RefusedRecipients()) {
        std::cerr << "scoffle send: refused: " << refused.address << ": " << escapeServerText(refused.reply)
                  << (refused.temporary() ? " (temporary)" : "") << "\n";
    }
    for (const std::string& path : skipped)
        std::cerr << "scoffle send: attachment skipped, cannot read " << path << "\n";
    switch (mail.Outcome()) {
    case DeliveryOutcome::Accepted:
        return skipped.empty() ? kSentToAll : kNotSent;
    case DeliveryOutcome::PartlyAccepted:
        return kSentToSome;
    case DeliveryOutcome::Unknown:
        std::cerr << "scoffle send: " << kTextOutcomeUnknown << " ("
                  << (!stalled.empty() ? mail.WithLastReply(stalled) : mail.FailureText()) << ")\n";
        return kOutcomeUnknown;
    case DeliveryOutcome::NotSent:
        break;
    }
    // A stall is named ahead of the mail's own failure text, because the cancel it led to is a
    // consequence and not the cause.
    std::string reason = !stalled.empty() ? mail.WithLastReply(stalled) : mail.FailureText();
    if (mail.Accepted())
        reason = "no recipient was accepted";
    else if (reason.empty())
        reason = "the server did not accept the message";
    std::cerr << "scoffle send: " << reason << "\n";
    return mail.LastMailError() == seAuthenticationFailed ? kAuthRefused : kNotSent;
}

} // namespace

int sendCommand(const std::vector<std::string>& args)
{
    SendOptions options;
    const std::string error = parseSendOptions(args, options);
    // Looked at before the error, so a command line recognised as asking for help gets it even
    // when the parser also complained.
    if (options.help) {
        std::cout << kSendUsage << kSendHelp;
        return 0;
    }
    if (!error.empty())
        return usageError(error);
    if (const std::string problem = inputProblem(options); !problem.empty()) {
        // The problem names what the user typed: 8-bit bytes that are no UTF-8 are escaped too.
        std::cerr << "scoffle send: " << escapeArgument(problem) << "\n";
        return kUsageError;
    }

    std::string text;
    const bool fromStdin = options.file.empty() || options.file == "-";
    // A regular file is read by the writer in blocks as the message goes out; standard input and
    // pipes are read here, whole.
    struct stat status {};
    // stat follows links, so a link to a regular file counts as one. A missing file gives false
    // and falls through to readAll, whose failed open supplies the reason.
    const bool textFile = !fromStdin && ::stat(options.file.c_str(), &status) == 0 && S_ISREG(status.st_mode);
    if (textFile) {
        // Opened just to learn whether it can be read, so that a refusal is reported before a
        // password is asked for.
        const int fd = ::open(options.file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::cerr << "scoffle send: cannot read " << escapeArgument(options.file) << ": " << std::strerror(errno)
                      << "\n";
            return kUsageError;
        }
        ::close(fd);
    } else if (!readAll(fromStdin ? STDIN_FILENO : -1, options.file, text)) {
        std::cerr << "scoffle send: cannot read " << (fromStdin ? "standard input" : escapeArgument(options.file))
                  << ": " << std::strerror(errno) << "\n";
        return kUsageError;
    }

    // QCoreApplication keeps references to argc and argv, so both must live as long as app does.
    // The name is an array because argv needs writable characters.
    int argc = 1;
    char name[] = "scoffle";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    SendMail mail;
    std::vector<std::string> lines = splitTextLines(text);
    text.clear();
    // clear() alone may keep the memory, and a long text would then be held twice during the send:
    // here and in the lines.
    text.shrink_to_fit();
    configureSend(mail, options, std::move(lines));
    // Without a user no password source is consulted, and no password command is run.
    if (!options.user.empty()) {
        PasswordLookup password = findPassword(
            options.passwordFile, options.passwordCommand,
            [&] {
                // Built inside the callback because findPassword calls it last: a password from a
                // file, a command or the environment leaves the secret store untouched.
                SecretStore store;
                return passwordFromSecretStore(store, options.user, options.server, options.port);
            },
            options.timeout);
        // Error and None both stop the send. An Error shows its own message; None lists the ways
        // to give a password, with any detail from the lookup in brackets.
        if (password.status != PasswordLookup::Status::Found) {
            std::cerr << "scoffle send: "
                      << (password.status == PasswordLookup::Status::Error
                              ? password.error
                              : "no password for " + escapeArgument(options.user) +
                                    ": give --password-file FILE, --password-command CMD or SCOFFLE_PASSWORD" +
                                    (password.error.empty() ? "" : " (" + password.error + ")"))
                      << "\n";
            return kUsageError;
        }
        mail.Password = password.password; // each copy is wiped by its owner
    }
    if (textFile)
        mail.MailTextFile = options.file;

    SendProgress progress(options.verbose, ::isatty(STDERR_FILENO) == 1);
    mail.TraceBlocks = options.verbose;
    // Must be set before runSend: its stall check reads the connection state and report count from
    // progress, which is fed here.
    mail.OnMailInfo = [&](SendMail&, SendMailInfo info, const std::string& addinfo) { progress.report(info, addinfo); };
    const std::string stalled = runSend(mail, progress, options.timeout, options.timeoutConnect);
    progress.clearBar();

    return reportOutcome(mail, stalled, progress.skipped());
}
