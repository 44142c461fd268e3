// The socket component over the platform's sockets: library states, server text, lookups,
// countdowns, notifications.
#include "mail/TNimbSocket.h"
#include "platform/WinSock.h"
#include "tests/mail/SessionSupport.h"
#include "tests/support/LookupSeams.h"
#include "tests/support/RefusingPort.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A listening socket on 127.0.0.1 that never accepts.
struct Listener {
    // Binds to port 0, left so by the zeroed address, and asks for the port the system picked.
    // Tests can run side by side without agreeing on a number.
    explicit Listener(int backlog = 8)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, backlog);
        // Goes in as the size of the buffer and comes back as the size of the address, so it
        // cannot be a constant.
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd); }
    int fd;
    uint16_t port;
};

// A server text and what the two fields must hold after it is set.
struct ServerTextCase {
    const char* text;
    const char* address;
    const char* hostName;
};

void PrintTo(const ServerTextCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class ServerText : public testing::TestWithParam<ServerTextCase> {};

// Both fields start with old values, which shows what is overwritten: a new address clears the
// name, a new name clears the address, and an empty text touches neither. A text that starts with
// a digit counts as an address even if letters follow.
TEST_P(ServerText, IsSortedIntoAddressOrHostName)
{
    TNimbSocket socket;
    socket.ServerAddress = "old address";
    socket.ServerHostName = "old name";
    socket.setSMTP_Server(GetParam().text);
    EXPECT_EQ(socket.SMTP_Server(), GetParam().text);
    EXPECT_EQ(socket.ServerAddress, GetParam().address);
    EXPECT_EQ(socket.ServerHostName, GetParam().hostName);
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerText,
                         testing::Values(ServerTextCase{"192.168.1.5", "192.168.1.5", ""},
                                         ServerTextCase{"mail.example.test", "", "mail.example.test"},
                                         ServerTextCase{"3com.example.test", "3com.example.test", ""},
                                         ServerTextCase{"", "old address", "old name"}));

// Started and LibraryLoaded are separate states: stopping ends the first and leaves the second,
// which only unloading ends. Starting twice is allowed and succeeds both times.
TEST(Library, StartsOnceStopsAndCanBeMadeToFail)
{
    TNimbSocket socket;
    EXPECT_TRUE(socket.StartWinsock());
    EXPECT_TRUE(socket.Started);
    EXPECT_TRUE(socket.LibraryLoaded);
    EXPECT_TRUE(socket.StartWinsock());
    socket.StopWinsock();
    EXPECT_FALSE(socket.Started);
    EXPECT_TRUE(socket.LibraryLoaded);
    socket.UnloadWinsock();
    EXPECT_FALSE(socket.LibraryLoaded);

    winsock::setStartupFails(true);
    EXPECT_FALSE(socket.StartWinsock());
    EXPECT_FALSE(socket.Started);
    // The switch is shared by the whole process; left on, it would make later tests fail to start.
    winsock::setStartupFails(false);
}

TEST(Library, AStartThatFailsEndsTheSendWithItsError)
{
    winsock::setStartupFails(true);
    SendMail mail;
    MailRecorder recorder(mail);
    mail.setSMTP_Server("127.0.0.1");
    mail.TO_Address = "you@there.test";
    mail.setAction(TMailAction::Send_Mail);
    // The start is attempted inside setAction, so the switch can go back at once. Doing it before
    // the ASSERT keeps an early return from leaving it on.
    winsock::setStartupFails(false);
    ASSERT_TRUE(waitUntil([&] { return recorder.done > 0; }));
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"error seWinsockNotInitialized Winsock not initiliazed", "done"}));
    EXPECT_FALSE(mail.WinsockStarted());
}

TEST(Connect, ARefusalArrivesAsTheConnectNotification)
{
    TNimbSocket socket;
    int connected = 0;
    uint16_t error = 0;
    // OnConnected reports the end of the attempt, good or bad, and LastError tells which.
    // Connected is true even after a refusal, until the callback closes the socket.
    socket.OnConnected = [&](TNimbSocket& s) {
        ++connected;
        // Copied before CloseConnection, so the check below does not depend on what closing does
        // to LastError.
        error = s.LastError;
        EXPECT_TRUE(s.Connected);
        s.CloseConnection();
    };
    ASSERT_TRUE(socket.StartWinsock());
    socket.CreateSocket();
    ASSERT_EQ(socket.LastError, 0);
    socket.SetAddressText("127.0.0.1");
    const RefusingPort refusing;
    socket.SetPort(refusing.port());
    socket.Connect();
    // Connect() only starts the attempt; the refusal must not show up here.
    EXPECT_EQ(socket.LastError, 0);
    ASSERT_TRUE(waitUntil([&] { return connected > 0; }));
    settle(50);
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(error, 10061);
    EXPECT_FALSE(socket.Connected);
    EXPECT_EQ(socket.SocketHandle, -1);
}

TEST(Connect, AFullSendBufferTakesNothingWithoutAnError)
{
    // Connects still succeed although nobody accepts: the system completes them into the backlog.
    // As nothing is read either, the buffers are bound to fill.
    Listener listener;
    TNimbSocket socket;
    bool connected = false;
    int writable = 0;
    socket.OnConnected = [&](TNimbSocket&) { connected = true; };
    socket.OnReadyToSend = [&](TNimbSocket&) { ++writable; };
    socket.StartWinsock();
    socket.CreateSocket();
    socket.SetAddressText("127.1"); // the short form inet_addr always read
    socket.SetPort(listener.port);
    socket.Connect();
    ASSERT_TRUE(waitUntil([&] { return connected && writable == 1; }));
    settle(50);
    EXPECT_EQ(writable, 1); // once after the connect, not again while nothing blocked
    const std::string chunk(65536, 'x');
    // Starts at 1 just to enter the loop. The limit of 1000 rounds allows about 65 MB, so a socket
    // that never fills ends the loop and fails the next check.
    int taken = 1;
    for (int i = 0; i < 1000 && taken > 0; ++i)
        taken = socket.SendBuffer(chunk.data(), int(chunk.size()));
    // 0 means the buffer is full and the caller should wait for OnReadyToSend; a negative result
    // would end the loop too, but fail here.
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(socket.LastError, 0);
    socket.CloseConnection();
}

TEST(Connect, UnsentBytesShowTheSendQueueDrainingAndEndAtClose)
{
    Listener listener;
    TNimbSocket socket;
    EXPECT_EQ(socket.UnsentBytes(), 0u); // no socket yet
    bool connected = false;
    socket.OnConnected = [&](TNimbSocket&) { connected = true; };
    socket.StartWinsock();
    socket.CreateSocket();
    socket.SetAddressText("127.0.0.1");
    socket.SetPort(listener.port);
    socket.Connect();
    ASSERT_TRUE(waitUntil([&] { return connected; }));
    EXPECT_EQ(socket.UnsentBytes(), 0u);
    // The peer reads nothing until the queue is full, then drains it all.
    const std::string chunk(65536, 'x');
    size_t sent = 0;
    for (int taken = 1, i = 0; i < 1000 && taken > 0; ++i) {
        taken = socket.SendBuffer(chunk.data(), int(chunk.size()));
        // The round that ends the loop adds 0, so sent is exactly what the socket took.
        sent += size_t(taken);
    }
    const size_t queued = socket.UnsentBytes();
    EXPECT_GT(queued, 0u);
    // Part of the data may already lie in the receiver's buffer, so the queue can be smaller than
    // what was sent.
    EXPECT_LE(queued, sent);
    // The connection is already waiting in the backlog, so this blocking call returns at once.
    const int peer = ::accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    std::vector<char> sink(1 << 20);
    size_t drained = 0;
    // The predicate does the reading, up to 1 MiB a call, so the loop and the draining take turns
    // in one thread.
    EXPECT_TRUE(waitUntil([&] {
        // Must not block, or the event loop would stand still; -1 for no data counts as nothing
        // below.
        ssize_t n = ::recv(peer, sink.data(), sink.size(), MSG_DONTWAIT);
        drained += n > 0 ? size_t(n) : 0;
        // Both conditions are needed: bytes leave the sender's queue once acknowledged, which is a
        // different moment from the read here.
        return drained == sent && socket.UnsentBytes() == 0;
    }));
    socket.CloseConnection();
    EXPECT_EQ(socket.UnsentBytes(), 0u);
    ::close(peer);
}

TEST(Connect, AnAddressTextPastThirtyOneCharactersIsRefused)
{
    SendMail mail;
    MailRecorder recorder(mail);
    // 9 + 30 = 39 characters. The leading digit makes it an address and not a name, so no lookup
    // is tried and the text is refused as it stands.
    mail.setSMTP_Server("127.0.0.1" + std::string(30, '0'));
    mail.TO_Address = "you@there.test";
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(waitUntil([&] { return recorder.done > 0; }));
    // The socket layer's own words say what is wrong.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"error seInvalidAddress The server \"127.0.0.1" +
                                                             std::string(30, '0') + "\" is not an IP address",
                                                         "done"}));
}

TEST(Connect, TimesOutWhenTheConnectNeverCompletes)
{
    Listener listener(0); // a full accept queue: further connects wait forever
    // Takes the only place in the queue and must stay open to the end of the test; otherwise the
    // SendMail could connect.
    int filled = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(listener.port);
    ASSERT_EQ(::connect(filled, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    SendMail mail;
    MailRecorder recorder(mail);
    mail.setSMTP_Server("127.0.0.1");
    mail.SMTP_Port = listener.port;
    mail.TO_Address = "you@there.test";
    mail.TimeoutConnect = 1;
    const auto start = std::chrono::steady_clock::now();
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(waitUntil([&] { return recorder.done > 0; }, 5000));
    // One second was asked for; 100 ms of slack allow for coarse timers while still catching a
    // timeout that comes at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    settle();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"error seTimeout Connection timed out", "done"}));
    EXPECT_EQ(mail.SocketHandle, -1);
    // A send that fails clears its recipient, so the next one has to set it anew.
    EXPECT_TRUE(mail.TO_Address.empty());
    ::close(filled);
}

// A lookup that waits until released, counting how often it ran. Its state is shared with
// the workers, which may outlive the test.
struct HeldLookup {
    struct State {
        std::atomic<int> runs{0};
        std::atomic<bool> released{false};
    };
    // Lets waiting workers finish; without it a test that ends early would leave them looping. The
    // body runs before the seam is taken down.
    ~HeldLookup() { state->released = true; }
    // Declared before the seam and the references because members are initialised in order and
    // those use it.
    std::shared_ptr<State> state = std::make_shared<State>();
    // The lambda holds its own shared_ptr, so a worker can go on reading the flag after this
    // object is gone.
    const LookupSeam seam{[state = state](const std::string&, std::vector<uint32_t>& addresses) {
        ++state->runs;
        while (!state->released)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        addresses.push_back(htonl(INADDR_LOOPBACK));
        return 0;
    }};
    std::atomic<int>& runs = state->runs;
    std::atomic<bool>& released = state->released;
};

TEST(Lookup, APendingLookupIsNotStartedTwiceAndACancelledOneIsDropped)
{
    HeldLookup held;
    TNimbSocket socket;
    int resolved = 0;
    socket.OnHostResolved = [&](TNimbSocket&) { ++resolved; };
    socket.ResolveHost("first.test");
    const int handle = socket.LookupHandle;
    EXPECT_NE(handle, 0);
    // Ignored while the first is pending: handle and name must stay those of "first.test".
    socket.ResolveHost("second.test");
    EXPECT_EQ(socket.LookupHandle, handle);
    EXPECT_EQ(socket.HostNameText, "first.test");
    // Makes sure the worker is inside the lookup, so the close below cancels one that is running
    // and not just queued.
    ASSERT_TRUE(waitUntil([&] { return held.runs == 1; }));

    socket.CloseConnection();
    EXPECT_EQ(socket.LookupHandle, 0);
    // Now the cancelled worker delivers its answer, which must not reach OnHostResolved.
    held.released = true;
    settle();
    EXPECT_EQ(resolved, 0);

    // A cancelled lookup must not block the next one. This one finishes at once because the flag
    // stays set.
    socket.ResolveHost("third.test");
    EXPECT_NE(socket.LookupHandle, 0);
    ASSERT_TRUE(waitUntil([&] { return resolved == 1; }));
    EXPECT_EQ(socket.LastError, 0);
    EXPECT_EQ(socket.ResolvedAddress, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(socket.LookupHandle, 0);
}

TEST(Lookup, TheCountdownCancelsALookupThatNeverAnswers)
{
    HeldLookup held;
    TNimbSocket socket;
    int timeouts = 0;
    int resolved = 0;
    socket.OnTimeout = [&](TNimbSocket& s) {
        ++timeouts;
        // The lookup is already dropped when the timeout is reported, so the handler could start
        // another.
        EXPECT_EQ(s.LookupHandle, 0);
    };
    socket.OnHostResolved = [&](TNimbSocket&) { ++resolved; };
    socket.TimeoutArp = 1;
    socket.ResolveHost("slow.test");
    ASSERT_TRUE(waitUntil([&] { return timeouts > 0; }, 5000));
    // The answer comes after the timeout and must be ignored; settle gives it time to arrive.
    held.released = true;
    settle(200);
    EXPECT_EQ(timeouts, 1);
    EXPECT_EQ(resolved, 0);
}

TEST(Lookup, AnIPv6AddressIsLookedUpAndConnectedTo)
{
    SendMail mail;
    MailRecorder recorder(mail);
    // Does not start with a digit, so it goes the way of a host name and is looked up first.
    mail.setSMTP_Server("::1");
    const RefusingPort refusing;
    mail.SMTP_Port = refusing.port();
    mail.TO_Address = "you@there.test";
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(waitUntil([&] { return recorder.done > 0; }));
    // Nobody listens there: the connect itself is refused, or fails when there is no ::1.
    ASSERT_EQ(recorder.events.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(recorder.events.begin(), recorder.events.begin() + 2),
              (std::vector<std::string>{"resolving ::1", "resolved ::1"}));
    // Only the kind of event is checked, as the exact error depends on whether the machine has
    // IPv6.
    EXPECT_NE(recorder.events[2].find("error "), std::string::npos);
}

TEST(Window, PostedMessagesAboveTheSocketsReachTheHook)
{
    TNimbSocket socket;
    std::vector<uint32_t> seen;
    socket.WindowHandle->post(0x0402, 7, 9);
    settle(20); // no hook: dropped quietly
    socket.OnWindowMessage = [&](TMessage& message) { seen.push_back(message.Msg); };
    // Two messages in a row also show that the order of posting is kept.
    socket.WindowHandle->post(0x0402);
    socket.WindowHandle->post(0x0403);
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x0402, 0x0403}));
    // Unlike post, send returns the answer directly, so no loop has to run.
    EXPECT_EQ(socket.WindowHandle->send(WM_QUERYENDSESSION), 1); // never holds up the session's end
}

} // namespace
