#include "cli/Commands.h"

#include "mail/SendMail.h"
#include "platform/Convert.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kUsage = "usage: scoffle send --server HOST [--port N] [--from ADDR] [--from-name NAME]\n"
                               "                    [--to ADDR]... [--cc ADDR]... [--bcc ADDR]... [--subject TEXT]\n"
                               "                    [--attach PATH]... [--header 'Name: value']...\n"
                               "                    [--timeout-connect S] [--timeout S] [--verbose] [FILE]\n";

constexpr const char* kHelp =
    "\nSends the text of FILE (standard input when FILE is missing or -) by mail through the\n"
    "Scoffler's own SMTP client. --to, --cc, --bcc, --attach and --header may be repeated.\n"
    "  --port N             the server's port (25)\n"
    "  --timeout-connect S  give up connecting after S seconds\n"
    "  --timeout S          give up after S seconds without progress (60)\n"
    "  --verbose            print the SMTP dialogue on standard error\n"
    "Exits 0 only when the server accepted the message.\n";

struct Options {
    std::string server;
    int port = 25;
    std::string from;
    std::string fromName;
    std::vector<std::string> to;
    std::vector<std::string> cc;
    std::vector<std::string> bcc;
    std::string subject;
    std::vector<std::string> attachments;
    std::vector<std::string> headers;
    int timeoutConnect = 0;
    int timeout = 60;
    bool verbose = false;
    bool help = false;
    std::string file;
};

int usageError(const std::string& message)
{
    std::cerr << "scoffle send: " << message << "\n" << kUsage;
    return 2;
}

std::optional<int> number(const std::string& text, int low, int high)
{
    const std::optional<int32_t> value = tryStrToInt(text);
    if (!value || *value < low || *value > high)
        return std::nullopt;
    return *value;
}

// Returns an error text, or empty when the arguments are good.
std::string parse(const std::vector<std::string>& args, Options& options)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--verbose") {
            options.verbose = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return {};
        }
        if (arg.rfind("--", 0) != 0 || arg == "-") {
            if (!options.file.empty())
                return "more than one FILE given";
            options.file = arg;
            continue;
        }
        if (i + 1 >= args.size())
            return arg + " needs a value";
        const std::string& value = args[++i];
        if (arg == "--server")
            options.server = value;
        else if (arg == "--port") {
            const auto port = number(value, 1, 65535);
            if (!port)
                return "'" + value + "' is not a port number";
            options.port = *port;
        } else if (arg == "--from")
            options.from = value;
        else if (arg == "--from-name")
            options.fromName = value;
        else if (arg == "--to")
            options.to.push_back(value);
        else if (arg == "--cc")
            options.cc.push_back(value);
        else if (arg == "--bcc")
            options.bcc.push_back(value);
        else if (arg == "--subject")
            options.subject = value;
        else if (arg == "--attach")
            options.attachments.push_back(value);
        else if (arg == "--header")
            options.headers.push_back(value);
        else if (arg == "--timeout-connect" || arg == "--timeout") {
            const auto seconds = number(value, 0, 24 * 3600);
            if (!seconds)
                return "'" + value + "' is not a number of seconds";
            (arg == "--timeout" ? options.timeout : options.timeoutConnect) = *seconds;
        } else
            return "unknown option " + arg;
    }
    if (options.server.empty())
        return "--server is required";
    return {};
}

// Reads a whole file (or the open descriptor) into text, in large reads.
bool readAll(int fd, const std::string& path, std::string& text)
{
    const bool own = fd < 0;
    if (own && (fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0)
        return false;
    struct stat status {};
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
    const int error = errno;
    if (own)
        ::close(fd);
    errno = error;
    return good;
}

// The text's lines, split at LF with a CR before it dropped; the bytes stay as they are.
std::vector<std::string> splitLines(const std::string& text)
{
    size_t count = 1;
    for (const char* p = text.data();
         (p = static_cast<const char*>(std::memchr(p, '\n', size_t(text.data() + text.size() - p)))); ++p)
        ++count;
    std::vector<std::string> lines;
    lines.reserve(count);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        size_t stop = end;
        if (stop > start && text[stop - 1] == '\r')
            --stop;
        lines.emplace_back(text, start, stop - start);
        start = end + 1;
    }
    return lines;
}

// A one-line progress bar on a terminal, redrawn at most ten times a second.
class ProgressBar {
public:
    explicit ProgressBar(bool shown)
        : m_shown(shown)
    {}
    bool shown() const { return m_shown; }
    // done is the decimal count of an event. Reports come once a line, so most are dropped
    // before the clock is read.
    void show(const std::string& what, const std::string& doneText, long long total)
    {
        if (!m_shown || total <= 0)
            return;
        long long done = 0;
        std::from_chars(doneText.data(), doneText.data() + doneText.size(), done);
        if (done < total && ++m_skipped < 256)
            return;
        m_skipped = 0;
        const auto now = std::chrono::steady_clock::now();
        if (done < total && now - m_drawn < std::chrono::milliseconds(100))
            return;
        m_drawn = now;
        const int width = 30;
        const int filled = int(std::min(done, total) * width / total);
        std::fprintf(stderr, "\r[%s%s] %3d%% %-40.40s", std::string(size_t(filled), '#').c_str(),
                     std::string(size_t(width - filled), ' ').c_str(), int(std::min(done, total) * 100 / total),
                     what.c_str());
        m_dirty = true;
    }
    void clear()
    {
        if (m_dirty)
            std::fputs("\r\033[K", stderr);
        m_dirty = false;
    }

private:
    bool m_shown;
    bool m_dirty = false;
    unsigned m_skipped = 0;
    std::chrono::steady_clock::time_point m_drawn{};
};

} // namespace

int sendCommand(const std::vector<std::string>& args)
{
    Options options;
    const std::string error = parse(args, options);
    if (options.help) {
        std::cout << kUsage << kHelp;
        return 0;
    }
    if (!error.empty())
        return usageError(error);

    std::string text;
    const bool fromStdin = options.file.empty() || options.file == "-";
    if (!readAll(fromStdin ? STDIN_FILENO : -1, options.file, text)) {
        std::cerr << "scoffle send: cannot read " << (fromStdin ? "standard input" : options.file) << ": "
                  << std::strerror(errno) << "\n";
        return 2;
    }

    int argc = 1;
    char name[] = "scoffle";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    SendMail mail;
    mail.setSMTP_Server(options.server);
    mail.SMTP_Port = uint16_t(options.port);
    mail.FROM_Address = options.from;
    mail.FROM_Name = options.fromName;
    mail.ListTo = options.to;
    mail.Listcc = options.cc;
    mail.ListBcc = options.bcc;
    mail.Subject = options.subject;
    mail.Attachments = options.attachments;
    mail.Headers = options.headers;
    mail.MailText = splitLines(text);
    text.clear();
    text.shrink_to_fit();
    mail.TimeoutConnect = options.timeoutConnect;

    ProgressBar bar(::isatty(STDERR_FILENO) == 1 && !options.verbose);
    std::vector<std::string> skipped;
    long long total = 0;
    std::string phase;
    const bool drawing = bar.shown();
    unsigned long long events = 0; // the watchdog looks at this, so each event stays cheap
    mail.OnMailInfo = [&](SendMail&, SendMailInfo info, const std::string& addinfo) {
        ++events;
        switch (info) {
        case smTraceIn:
            if (options.verbose)
                std::cerr << "<<< " << addinfo << "\n";
            break;
        case smTraceOut:
            if (options.verbose) {
                std::cerr << ">>> " << addinfo;
                if (addinfo.empty() || addinfo.back() != '\n')
                    std::cerr << "\n";
            }
            break;
        case smMessageSize:
            total = std::stoll(addinfo, nullptr);
            phase = "text";
            break;
        case smSendingMessage:
            if (drawing)
                bar.show(phase, addinfo, total);
            break;
        case smAttachmentName:
            phase = addinfo;
            break;
        case smAttachmentSize:
            total = std::stoll(addinfo);
            break;
        case smAttachmentBytes:
            if (drawing)
                bar.show(phase, addinfo, total);
            break;
        case smBadAttachment:
            skipped.push_back(addinfo);
            break;
        case smBadAddress:
            bar.clear();
            std::cerr << "scoffle send: recipient refused: " << addinfo << "\n";
            break;
        default:
            break;
        }
    };

    QEventLoop loop;
    mail.OnDone = [&](SendMail&) { loop.quit(); };
    std::string stalled;
    QTimer watchdog;
    auto lastProgress = std::chrono::steady_clock::now();
    unsigned long long eventsSeen = 0;
    if (options.timeout > 0) {
        watchdog.start(250);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            const auto now = std::chrono::steady_clock::now();
            if (events != eventsSeen) {
                eventsSeen = events;
                lastProgress = now;
                return;
            }
            if (now - lastProgress < std::chrono::seconds(options.timeout))
                return;
            watchdog.stop();
            stalled = "no progress for " + std::to_string(options.timeout) + " seconds";
            mail.setAction(TMailAction::Cancel_SendMail);
        });
    }
    mail.setAction(TMailAction::Send_Mail);
    loop.exec();
    bar.clear();

    for (const std::string& path : skipped)
        std::cerr << "scoffle send: attachment skipped, cannot read " << path << "\n";
    if (mail.Accepted())
        return skipped.empty() ? 0 : 1;
    std::string reason = !stalled.empty() ? stalled : mail.LastErrorText();
    if (reason.empty())
        reason = "the server did not accept the message";
    std::cerr << "scoffle send: " << reason << "\n";
    return 1;
}
