// Server texts and addresses in the socket component: what it connects to, what it refuses
// and why, and how it goes through the addresses of a host with several.
#include "mail/TNimbSocket.h"
#include "platform/WinSock.h"
#include "tests/mail/SessionSupport.h"
#include "tests/support/LookupSeams.h"

#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// A listening socket on the given loopback address and port (0: any free port). A backlog of
// 0 with one connection in its queue makes every further connect hang: the SYN is dropped.
class Listener {
public:
    // Port 0 lets the system choose, and getsockname reads the choice back. When bind or listen
    // fails the constructor returns early and port() stays 0, which the tests take as the sign
    // that the address cannot be used.
    Listener(const std::string& address, uint16_t port, bool hang = false)
    {
        winsock::IpAddress ip;
        winsock::parseAddress(address, ip);
        m_fd = ::socket(ip.v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (ip.v6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
            a->sin6_family = AF_INET6;
            a->sin6_port = htons(port);
            std::memcpy(&a->sin6_addr, ip.bytes.data(), 16);
            length = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&storage);
            a->sin_family = AF_INET;
            a->sin_port = htons(port);
            // The address goes in as it is, already in network byte order, while the port has to
            // be converted.
            a->sin_addr.s_addr = ip.v4();
            length = sizeof *a;
        }
        int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(m_fd, hang ? 0 : 8) != 0)
            return;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&storage), &length);
        m_port = ntohs(ip.v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                             : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
        if (hang) {
            // This connection takes up the queue of the listener and is never accepted, so it has
            // to stay open as long as the listener does.
            m_filler = ::socket(ip.v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ::connect(m_filler, reinterpret_cast<sockaddr*>(&storage), length);
        }
    }
    ~Listener()
    {
        ::close(m_fd);
        if (m_filler >= 0)
            ::close(m_filler);
    }
    // A copy would close the same descriptors a second time.
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    // Stays -1 for a listener that does not hang, so the destructor knows whether there is a
    // second descriptor to close.
    int m_filler = -1;
    // Stays 0 until bind and listen have both succeeded.
    uint16_t m_port = 0;
};

// Asks the machine by really listening on ::1 at any free port; the probe's socket is closed again
// on return.
bool haveIPv6Loopback()
{
    Listener probe("::1", 0);
    return probe.port() != 0;
}

// Connects the way the session does (by address when the text starts with a digit, else
// through the lookup) and tells what came of it: "connected ADDRESS" or "error CODE TEXT".
std::string connectTo(const std::string& server, uint16_t port, TNimbSocket& socket)
{
    std::string outcome;
    int connects = 0;
    // The text may be empty, and then the outcome ends in a blank, as in "error 10061 ".
    const auto fail = [&] { outcome = "error " + std::to_string(socket.LastError) + " " + socket.SocketErrorText(); };
    socket.OnConnected = [&](TNimbSocket& s) {
        ++connects;
        if (s.LastError == 0)
            outcome = "connected " + s.GetAddressText();
        else
            fail();
    };
    // Once the lookup has succeeded, the resolved address and the port must both be set before
    // Connect. A failure known at once is read from LastError straight after it.
    socket.OnHostResolved = [&](TNimbSocket& s) {
        if (s.LastError != 0)
            return fail();
        s.UseResolvedAddress();
        s.SetPort(port);
        s.Connect();
        if (s.LastError != 0)
            fail();
    };
    socket.StartWinsock();
    socket.setSMTP_Server(server);
    socket.CreateSocket();
    // A non-empty ServerAddress means the server text was taken as an address, so no lookup is
    // needed; otherwise the host name is resolved and the connect follows in OnHostResolved.
    if (!socket.ServerAddress.empty()) {
        socket.SetAddressText(socket.ServerAddress);
        socket.SetPort(port);
        socket.Connect();
    } else {
        socket.ResolveHost(socket.ServerHostName);
    }
    // The calls above can set an error without a handler having run, so LastError is read once
    // more; otherwise the outcome would stay empty.
    if (socket.LastError != 0)
        fail();
    waitUntil([&] { return !outcome.empty(); });
    // Waits a little past the first outcome, so that a second OnConnected would be counted and add
    // " (2 connects)", which matches no expected outcome.
    settle(20);
    if (connects > 1)
        outcome += " (" + std::to_string(connects) + " connects)";
    return outcome;
}

struct ServerCase {
    std::string server;
    // Compared whole, so the wording of an error is checked along with its code.
    std::string outcome;
    bool needsIPv6 = false;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ServerCase. A failing case then shows its server text instead of raw bytes.
void PrintTo(const ServerCase& c, std::ostream* os)
{
    *os << '"' << c.server << '"';
}

class ServerTexts : public testing::TestWithParam<ServerCase> {};

TEST_P(ServerTexts, ConnectOrSayWhatIsWrong)
{
    if (GetParam().needsIPv6 && !haveIPv6Loopback())
        GTEST_SKIP() << "this machine has no ::1";
    // Both listeners use one port, because connectTo is given a single port whichever address
    // family the server text leads to.
    Listener v4("127.0.0.1", 0);
    std::unique_ptr<Listener> v6;
    if (haveIPv6Loopback())
        v6 = std::make_unique<Listener>("::1", v4.port());
    TNimbSocket socket;
    EXPECT_EQ(connectTo(GetParam().server, v4.port(), socket), GetParam().outcome);
}

// The reason begins with the quote mark that closes the server name, so the parts join without a
// separator.
std::string refused(const std::string& server, const char* why)
{
    return "error 10013 The server \"" + server + why;
}

const char* const kPort = "\" includes a port; give the server alone and the port on its own";
const char* const kNoAddress = "\" is not an IP address";

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerTexts,
    testing::Values(ServerCase{"127.0.0.1", "connected 127.0.0.1"}, ServerCase{"127.0.0.1.", "connected 127.0.0.1"},
                    ServerCase{"localhost.", "connected 127.0.0.1"}, ServerCase{"[127.0.0.1]", "connected 127.0.0.1"},
                    ServerCase{"::1", "connected ::1", true}, ServerCase{"[::1]", "connected ::1", true},
                    ServerCase{"127.0.0.1:25", refused("127.0.0.1:25", kPort)},
                    ServerCase{"localhost:25", refused("localhost:25", kPort)},
                    ServerCase{"[::1]:25", refused("[::1]:25", kPort)},
                    ServerCase{"[localhost]", refused("[localhost]", kNoAddress)},
                    ServerCase{"mail:example", refused("mail:example", "\" is not a host name or IP address")},
                    ServerCase{"3com.example.test", refused("3com.example.test", kNoAddress)}));

// A host with several addresses, each "open", "refuse" or "hang" (a connect that never
// completes), all on one port.
struct AddressCase {
    // Each entry is a role, one blank and an address, in the order in which the lookup will give
    // them.
    std::vector<std::string> addresses;
    std::string outcome;
};

void PrintTo(const AddressCase& c, std::ostream* os)
{
    for (const std::string& address : c.addresses)
        *os << address << "; ";
}

class SeveralAddresses : public testing::TestWithParam<AddressCase> {};

TEST_P(SeveralAddresses, TheFirstThatAnswersWins)
{
    bool needsIPv6 = false;
    for (const std::string& address : GetParam().addresses)
        needsIPv6 = needsIPv6 || address.find(':') != std::string::npos;
    if (needsIPv6 && !haveIPv6Loopback())
        GTEST_SKIP() << "this machine has no ::1";
    Listener base("127.0.0.9", 0); // only to find a port free on loopback
    const uint16_t port = base.port();
    std::vector<std::unique_ptr<Listener>> listeners;
    std::vector<winsock::IpAddress> addresses;
    for (const std::string& entry : GetParam().addresses) {
        const std::string role = entry.substr(0, entry.find(' '));
        const std::string text = entry.substr(entry.find(' ') + 1);
        // A refusing address gets no listener, since the system itself turns down a connect to a
        // loopback port on which nobody listens.
        if (role != "refuse") {
            listeners.push_back(std::make_unique<Listener>(text, port, role == "hang"));
            ASSERT_EQ(listeners.back()->port(), port) << text;
        }
        winsock::IpAddress ip;
        ASSERT_TRUE(winsock::parseAddress(text, ip));
        addresses.push_back(ip);
    }
    // The substitute lookup gives the listed addresses in their order, whatever name is asked for,
    // and returns 0 for success.
    const AddressLookupSeam seam([addresses](const std::string&, std::vector<winsock::IpAddress>& out) {
        out = addresses;
        return 0;
    });
    TNimbSocket socket;
    EXPECT_EQ(connectTo("mail.scoffler.test", port, socket), GetParam().outcome);
    EXPECT_EQ(socket.UnsentBytes(), 0u); // connected with nothing sent, or refused
    socket.CloseConnection();
}

// Two hanging addresses before the open one show that the attempts go on past a second silent
// address. Where several are open the first in the list must win, and where all refuse the refusal
// itself is the outcome.
INSTANTIATE_TEST_SUITE_P(
    Cases, SeveralAddresses,
    testing::Values(AddressCase{{"refuse 127.0.0.2", "open 127.0.0.1"}, "connected 127.0.0.1"},
                    AddressCase{{"hang 127.0.0.3", "open 127.0.0.1"}, "connected 127.0.0.1"},
                    AddressCase{{"hang 127.0.0.3", "hang 127.0.0.4", "open 127.0.0.1"}, "connected 127.0.0.1"},
                    AddressCase{{"open 127.0.0.1", "open 127.0.0.5"}, "connected 127.0.0.1"},
                    AddressCase{{"refuse 127.0.0.2", "refuse 127.0.0.4"}, "error 10061 "},
                    AddressCase{{"refuse ::1", "open 127.0.0.1"}, "connected 127.0.0.1"},
                    AddressCase{{"hang ::1", "open 127.0.0.1"}, "connected 127.0.0.1"},
                    AddressCase{{"open ::1", "open 127.0.0.1"}, "connected ::1"},
                    AddressCase{{"hang 127.0.0.3", "refuse 127.0.0.4", "open ::1"}, "connected ::1"}));

TEST(SeveralAddresses, ACloseDuringTheAttemptsEndsThemAll)
{
    Listener hang3("127.0.0.3", 0, true);
    // Uses the port of the first listener, because the socket tries every address on the same
    // port.
    Listener hang4("127.0.0.4", hang3.port(), true);
    std::vector<winsock::IpAddress> addresses(2);
    winsock::parseAddress("127.0.0.3", addresses[0]);
    winsock::parseAddress("127.0.0.4", addresses[1]);
    const AddressLookupSeam seam([addresses](const std::string&, std::vector<winsock::IpAddress>& out) {
        out = addresses;
        return 0;
    });
    TNimbSocket socket;
    int connects = 0;
    // Counts failures as well as successes, so the zero at the end means that the closed socket
    // reported nothing at all.
    socket.OnConnected = [&](TNimbSocket&) { ++connects; };
    socket.OnHostResolved = [&](TNimbSocket& s) {
        s.UseResolvedAddress();
        s.SetPort(hang3.port());
        s.Connect();
    };
    socket.StartWinsock();
    socket.CreateSocket();
    socket.ResolveHost("mail.scoffler.test");
    // The second address is tried one attempt delay after the first if that has not answered; the
    // extra 150 ms puts the close safely after its start.
    settle(TNimbSocket::kAttemptDelayMs + 150); // both attempts under way
    EXPECT_NE(socket.SocketHandle, -1);
    socket.CloseConnection();
    EXPECT_EQ(socket.SocketHandle, -1);
    // Waits out another attempt delay, so anything the close had left pending would have time to
    // call OnConnected.
    settle(TNimbSocket::kAttemptDelayMs + 50);
    EXPECT_EQ(connects, 0);
}

} // namespace
