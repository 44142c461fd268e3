/*
 * Carries one-line requests and answers over a Unix-domain socket, with both ends of the exchange
 * here. On the server side the event loop drives everything: listen() arms a notifier,
 * acceptClients() takes the waiting connections, and serve() gives each accepted one a Client that
 * gathers bytes until an LF, passes the line to m_answer and writes the result back. The asking
 * side, askLocalLineServer(), blocks its caller instead and reads the answer against a deadline.
 * Both ends share the address building, the sending loop and the line limit.
 */
#include "platform/LocalLineServer.h"

#include <QSocketNotifier>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A request or answer is one short line: anything longer is not one of ours.
constexpr size_t kMaxLine = 64;

// The size test keeps room for the terminating NUL: with Linux's 108-byte sun_path the longest
// path accepted is 107 bytes. An empty path is refused as well.
bool addressOf(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Reads up to an LF within the time left; nothing on a close, a time-out or a line too long.
std::optional<std::string> readLine(int fd, std::chrono::steady_clock::time_point until)
{
    std::string line;
    for (;;) {
        // Worked out afresh on each pass, so an answer arriving in pieces cannot stretch the wait
        // beyond the deadline. Less than a millisecond left rounds down to 0 and counts as a
        // time-out.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        pollfd watched{fd, POLLIN, 0};
        const int ready = left > 0 ? poll(&watched, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char buffer[kMaxLine];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return std::nullopt;
        line.append(buffer, static_cast<size_t>(got));
        if (const size_t end = line.find('\n'); end != std::string::npos)
            return line.substr(0, end);
        // Tested only when no LF has come: 64 bytes without one still wait for more, 65 give up,
        // which keeps the buffer bounded.
        if (line.size() > kMaxLine)
            return std::nullopt;
    }
}

// send() may take only part of the text, hence the loop. MSG_NOSIGNAL turns a peer that has gone
// into an error return, where SIGPIPE would by default end the process.
bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

} // namespace

LocalLineServer::LocalLineServer(Answer answer, QObject* parent)
    : QObject(parent)
    , m_answer(std::move(answer))
{}

LocalLineServer::~LocalLineServer()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool LocalLineServer::listen(const std::string& path, std::string& why)
{
    sockaddr_un address;
    if (!addressOf(path, address)) {
        why = "the socket path " + path + " is too long";
        return false;
    }
    // Non-blocking, because acceptClients() accepts until the call fails; a blocking socket would
    // hang the event loop there.
    m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0) {
        why = std::string("cannot make a socket: ") + std::strerror(errno);
        return false;
    }
    // bind() fails when the path already exists, even if nobody listens on it. The result is
    // ignored because a missing file is the normal case.
    unlink(path.c_str());
    // The folder is the user's own (0700), so the moment between bind and chmod lets nobody in.
    if (bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        chmod(path.c_str(), 0600) != 0 || ::listen(m_fd, 8) != 0) {
        why = "cannot listen on " + path + ": " + std::strerror(errno);
        close(m_fd);
        // Back to -1 so that the destructor does not close this descriptor number a second time.
        m_fd = -1;
        return false;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { acceptClients(); });
    return true;
}

void LocalLineServer::acceptClients()
{
    for (;;) {
        const int client = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            if (errno == EINTR)
                continue;
            return; // EAGAIN: no more waiting
        }
        serve(client);
    }
}

namespace {

// One client's connection: its socket, closed with it, and the line so far.
class Client final : public QObject {
public:
    Client(int fd, QObject* parent)
        : QObject(parent)
        , m_fd(fd)
        , m_notifier(fd, QSocketNotifier::Read, this)
    {}
    ~Client() override { close(m_fd); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    int fd() const { return m_fd; }
    QSocketNotifier& notifier() { return m_notifier; }
    std::string line;

private:
    int m_fd;
    QSocketNotifier m_notifier;
};

} // namespace

// Takes over fd, which is closed on refusal or later by the Client. The user ids must be equal, so
// even root is turned away from another user's server.
void LocalLineServer::serve(int fd)
{
    // Only this user: the private folder says so already, the peer's credentials make sure.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != getuid()) {
        close(fd);
        return;
    }
    auto* client = new Client(fd, this);
    connect(&client->notifier(), &QSocketNotifier::activated, client, [this, client] {
        char chunk[kMaxLine];
        const ssize_t got = read(client->fd(), chunk, sizeof chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        bool done = got <= 0;
        if (got > 0) {
            client->line.append(chunk, static_cast<size_t>(got));
            if (const size_t end = client->line.find('\n'); end != std::string::npos) {
                // Only the first line counts: for "a\nb\n" the answer is to "a" and the rest is
                // dropped.
                const std::string answer = m_answer(client->line.substr(0, end));
                if (!answer.empty())
                    writeAll(client->fd(), answer + "\n");
                done = true;
            } else if (client->line.size() > kMaxLine) {
                done = true;
            }
        }
        if (done) {
            // deleteLater() waits for the event loop because this code runs inside a signal of the
            // client's own notifier; disabling that notifier keeps the request from being handled
            // again meanwhile.
            client->notifier().setEnabled(false);
            client->deleteLater();
        }
    });
}

std::optional<std::string> askLocalLineServer(const std::string& path, const std::string& line, int timeoutMs)
{
    sockaddr_un address;
    if (!addressOf(path, address))
        return std::nullopt;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> answer;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && writeAll(fd, line + "\n"))
        answer = readLine(fd, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
    close(fd);
    return answer;
}
