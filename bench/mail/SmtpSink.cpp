// A fast SMTP sink for the delivery benchmarks: answers every command, swallows the data,
// serves one connection after another until killed. Prints its port on the first line.
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// MSG_NOSIGNAL turns a write to a closed connection into an error return; the SIGPIPE it would
// otherwise raise ends the process.
void reply(int fd, const char* text)
{
    ::send(fd, text, std::strlen(text), MSG_NOSIGNAL);
}

// Handles one connection in two modes: command lines are gathered byte by byte, message data is
// only searched for its end mark. Returns on QUIT, at the end of the stream or on a receive error;
// the caller closes the descriptor.
void serve(int fd)
{
    // Static to keep 1 MiB off the stack. It is shared by all calls, which works because main
    // serves one connection at a time.
    static char buffer[1 << 20];
    std::string line;
    bool inData = false;
    std::string tail; // last bytes of the data, to find the end line across reads
    reply(fd, "220 sink ready\r\n");
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        size_t at = 0;
        while (at < size_t(n)) {
            if (inData) {
                std::string probe = tail + std::string(buffer + at, std::min<size_t>(size_t(n) - at, 8));
                const char* end = nullptr;
                size_t found = probe.find("\r\n.\r\n");
                if (found != std::string::npos && found + 5 > tail.size()) {
                    // Steps over only those bytes of the mark that are new in this read. With
                    // "\r\n.\r" in tail and "\n" arriving, found is 0 and at grows by 5 - 4 = 1.
                    at += found + 5 - tail.size();
                    end = buffer;
                } else {
                    void* hit = memmem(buffer + at, size_t(n) - at, "\r\n.\r\n", 5);
                    if (hit) {
                        at = size_t(static_cast<char*>(hit) - buffer) + 5;
                        end = buffer;
                    }
                }
                if (end) {
                    inData = false;
                    tail.clear();
                    reply(fd, "250 queued\r\n");
                    // Bytes behind the mark in the same read are commands again, so the loop goes
                    // on with them.
                    continue;
                }
                size_t keep = std::min<size_t>(size_t(n), 4);
                tail.assign(buffer + n - keep, keep);
                at = size_t(n);
                continue;
            }
            // line outlives the read, so a command may arrive in pieces, or several may arrive in
            // one read.
            char c = buffer[at++];
            line += c;
            if (c != '\n')
                continue;
            std::string command = line.substr(0, 4);
            for (char& ch : command)
                ch = char(toupper(static_cast<unsigned char>(ch)));
            line.clear();
            if (command == "EHLO")
                reply(fd, "250-sink\r\n250-8BITMIME\r\n250 SIZE 1000000000\r\n");
            else if (command == "DATA") {
                reply(fd, "354 go ahead\r\n");
                inData = true;
                // The line end of the DATA command counts as the one before the first data line,
                // so an empty message, just ".\r\n", is recognised too.
                tail = "\r\n";
            } else if (command == "QUIT") {
                reply(fd, "221 bye\r\n");
                return;
            } else
                reply(fd, "250 ok\r\n");
        }
    }
}

} // namespace

int main()
{
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The port stays 0, so the system picks a free one; getsockname reads it back below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 8) != 0)
        return 1;
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::printf("%d\n", ntohs(address.sin_port));
    // Into a pipe, stdout is buffered in blocks and the loop below never ends, so without the
    // flush a waiting reader would not get the port.
    std::fflush(stdout);
    for (;;) {
        int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            continue;
        serve(client);
        ::close(client);
    }
}
