#include "tests/peers/ScriptedPeer.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::vector<std::string> splitSteps(const std::string& script)
{
    std::vector<std::string> steps;
    size_t start = 0;
    while (start <= script.size()) {
        size_t end = script.find('|', start);
        if (end == std::string::npos)
            end = script.size();
        // Empty steps are dropped, "S:hi||C" giving "S:hi" and "C", so run() can read step[0]
        // unchecked.
        if (end > start)
            steps.push_back(script.substr(start, end - start));
        start = end + 1;
    }
    return steps;
}

void sendAll(int fd, const std::string& data)
{
    size_t offset = 0;
    while (offset < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test process.
        ssize_t n = ::send(fd, data.data() + offset, data.size() - offset, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        offset += size_t(n);
    }
}

} // namespace

std::string unescape(const std::string& text)
{
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char next = text[++i];
            result += next == 'r' ? '\r' : next == 'n' ? '\n' : next == '0' ? '\0' : next;
        } else {
            result += text[i];
        }
    }
    return result;
}

ScriptedPeer::ScriptedPeer(std::string script)
    : m_script(std::move(script))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, 8);
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    // Port 0 was bound, so the kernel chose the number and getsockname fetched it.
    m_port = ntohs(address.sin_port);
    // Started last, because run() uses members declared after m_thread, and a client may connect
    // as soon as the port is known.
    m_thread = std::thread([this] { run(); });
}

ScriptedPeer::~ScriptedPeer()
{
    // The polling loops see the flag within 50 ms, but a pause step sleeps to its end. The
    // listener is closed only after the join, as run() may still be polling it.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listener);
}

std::string ScriptedPeer::transcript() const
{
    std::lock_guard lock(m_mutex);
    return m_transcript;
}

bool ScriptedPeer::finish(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_finished; });
}

namespace {

// Waits for a new connection, giving up when asked to stop.
int acceptOne(int listener, const std::atomic<bool>& stop)
{
    while (!stop) {
        pollfd watch{listener, POLLIN, 0};
        if (::poll(&watch, 1, 50) > 0)
            return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    return -1;
}

} // namespace

bool ScriptedPeer::waitFor(int client, const std::string& text)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            // The search comes before any read, since an earlier read may have brought this text
            // too. With "EHLO a\r\nMAIL\r\n" received, a first L matches at 6 and sets m_matched
            // to 8; a second matches at 12 and sets it to 14.
            size_t found = m_transcript.find(text, m_matched);
            if (found != std::string::npos) {
                m_matched = found + text.size();
                return true;
            }
        }
        if (m_stop || std::chrono::steady_clock::now() > deadline)
            return false;
        pollfd watch{client, POLLIN, 0};
        if (::poll(&watch, 1, 20) <= 0)
            continue;
        char buffer[65536];
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        std::lock_guard lock(m_mutex);
        m_transcript.append(buffer, size_t(n));
    }
}

// Reading to the end before close() matters: closing a TCP socket with unread bytes can send a
// reset instead of a normal end.
void ScriptedPeer::readUntilClosed(int client)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_stop && std::chrono::steady_clock::now() < deadline) {
        pollfd watch{client, POLLIN, 0};
        if (::poll(&watch, 1, 20) <= 0)
            continue;
        char buffer[65536];
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        std::lock_guard lock(m_mutex);
        m_transcript.append(buffer, size_t(n));
    }
}

void ScriptedPeer::run()
{
    int client = acceptOne(m_listener, m_stop);
    if (client >= 0)
        ++m_accepted;
    bool open = client >= 0;
    for (const std::string& step : splitSteps(m_script)) {
        if (m_stop)
            break;
        const char kind = step[0];
        // "S:hi" gives "hi"; a bare "C" or an empty "S:" gives an empty argument.
        const std::string argument = step.size() > 2 ? step.substr(2) : std::string();
        // Handled before the check for an open connection, because A is the step that can follow C
        // or X.
        if (kind == 'A') {
            if (open)
                readUntilClosed(client), ::close(client);
            client = acceptOne(m_listener, m_stop);
            open = client >= 0;
            if (open)
                ++m_accepted;
            continue;
        }
        // Without a connection every other step is skipped, pauses included: "C|P:100|A" does not
        // pause.
        if (!open)
            continue;
        switch (kind) {
        case 'S':
            sendAll(client, argument + "\r\n");
            break;
        case 'R':
            sendAll(client, unescape(argument));
            break;
        case 'W':
            // The result is ignored, so the script goes on after a wait that failed.
            waitFor(client, unescape(argument));
            break;
        case 'L':
            waitFor(client, "\r\n");
            break;
        case 'D':
            waitFor(client, "\r\n.\r\n");
            break;
        case 'P':
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(argument)));
            break;
        // Shutting down only the sending side lets the client see the end while its last bytes are
        // still recorded.
        case 'C':
            ::shutdown(client, SHUT_WR);
            readUntilClosed(client);
            ::close(client);
            open = false;
            break;
        case 'X': {
            // Lingering for zero seconds makes close() drop unsent data and send RST.
            linger hard{1, 0};
            ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            ::close(client);
            open = false;
            break;
        }
        default:
            break;
        }
    }
    if (open) {
        readUntilClosed(client);
        ::close(client);
    }
    // Set under the lock so that finish() cannot miss the wake-up between its check and its wait.
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_done.notify_all();
}
