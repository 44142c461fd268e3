// TLS inside the socket component against a peer we did not write (Python's ssl module):
// certificate checks, implicit TLS and the STARTTLS upgrade, failures, cancel and time-out
// during the handshake, and large transfers both ways.
#include "mail/TNimbSocket.h"
#include "tests/mail/SessionSupport.h"
#include "tests/support/TempFolder.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs the socket component, and later the whole SendMail session, over real TLS connections to a
// Python child process. Set-up of each suite lets the peer script write its certificates into a
// temporary folder; a TlsPeer then serves one connection from them and hands back its port.
// TlsClient turns the socket's callbacks into a list of strings, and the tests pump messages with
// waitUntil() until an end event shows, then compare the list. The certificates must exist before
// a peer starts, so tests that use one build on TlsFixture.
std::unique_ptr<TempFolder> g_certsFolder;
// Set anew for each suite that builds on TlsFixture, together with g_certsFolder. It is valid only
// while that folder is held.
std::string g_certs; // folder of the test CA and certificates

// One run of the TLS peer, serving one connection.
class TlsPeer {
public:
    // Returns only once the child has printed its port or ended. A port of 0 means there is no
    // server, so tests check it before they connect. In "smtp" mode the last parameter is the
    // folder for messages, not a host.
    TlsPeer(const std::string& cert, const std::string& mode, const std::string& host = "127.0.0.1")
    {
        int out[2];
        int in[2];
        // m_pid and m_stdin keep their -1 here, so the destructor has nothing to end or close.
        if (::pipe(out) != 0 || ::pipe(in) != 0)
            return;
        // Built before the fork, so the child has only descriptors to set up before it calls exec.
        const std::string certPath = g_certs + "/" + cert + ".pem";
        const std::string keyPath = g_certs + "/" + cert + ".key";
        // If the fork fails, the parent path still ends well: with its own write end closed, the
        // read below meets end of file at once and the port stays 0.
        m_pid = ::fork();
        // The child's standard output becomes the pipe that carries the port, its standard input
        // the one the parent holds open. Should exec fail, _exit() leaves without running the exit
        // handlers copied from the test program, and the parent reads end of file.
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            ::dup2(in[0], 0);
            ::close(out[0]);
            ::close(in[1]);
            // "smtp" takes the folder for its messages where the others take a host.
            ::execl("/usr/bin/python3", "python3", TLS_PEER_SCRIPT, mode == "smtp" ? "smtp" : "serve", certPath.c_str(),
                    keyPath.c_str(), mode == "smtp" ? host.c_str() : mode.c_str(), host.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(in[0]);
        // Kept for the peer's lifetime. The destructor closes it first, so the peer's standard
        // input ends before the signal is sent.
        m_stdin = in[1];
        char line[32] = {};
        size_t length = 0;
        // Reads byte by byte up to the newline and blocks until the peer has written. At most 31
        // characters go in, so the zeroed buffer always keeps its terminator. A newline is stored
        // but does no harm: atoi() turns "54321\n" into 54321, and an empty line into 0.
        while (length < sizeof line - 1 && ::read(out[0], line + length, 1) == 1 && line[length] != '\n')
            ++length;
        ::close(out[0]);
        m_port = uint16_t(std::atoi(line));
    }
    ~TlsPeer()
    {
        if (m_stdin >= 0)
            ::close(m_stdin);
        // The test must stay strict: kill() with -1, the value after a failed pipe or fork, would
        // signal every process this user may signal. waitpid() then collects the child so that
        // none is left as a zombie.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // A copy would close the same descriptor and signal the same process a second time.
    TlsPeer(const TlsPeer&) = delete;
    TlsPeer& operator=(const TlsPeer&) = delete;
    uint16_t port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    uint16_t m_port = 0;
};

// A client over the socket component that records what it hears: "connected", "tls ok" or
// "tls CODE TEXT", "data TEXT" per received block, "disconnected", "timeout". In STARTTLS mode
// it answers "220 plain" with "STARTTLS" and starts TLS at "220 go ahead".
struct TlsClient {
    // The callbacks capture this, so the object has to stay where it was built for as long as the
    // socket may call back. They are in place before connect(), so no event is missed.
    explicit TlsClient(bool implicit, const std::string& caFile)
    {
        socket.TlsImplicit = implicit;
        socket.TlsCaFile = caFile;
        socket.OnConnected = [this](TNimbSocket& s) {
            events.push_back(s.LastError == 0 ? "connected" : "connect error " + std::to_string(s.LastError));
        };
        // Gives one of three forms: "tls ok", "tls ok unverified" or "tls 19000 TLS: ...". The
        // waiting tests tell success from failure by the "tls 1" at the start.
        socket.OnTlsDone = [this](TNimbSocket& s) {
            if (s.LastError != 0)
                events.push_back("tls " + std::to_string(s.LastError) + " " + s.SocketErrorText());
            else
                events.push_back(s.TlsVerified() ? "tls ok" : "tls ok unverified");
        };
        socket.OnDataAvailable = [this](TNimbSocket& s) { read(s); };
        socket.OnDisconnected = [this](TNimbSocket&) { events.push_back("disconnected"); };
        socket.OnTimeout = [this](TNimbSocket&) { events.push_back("timeout"); };
    }

    void read(TNimbSocket& s)
    {
        char buffer[4096];
        // Reads until nothing is left, since one notification may stand for several blocks. Each
        // block becomes its own event, so the expected lists depend on how the peer's data
        // arrives.
        for (int n; (n = s.ReceiveBuffer(buffer, sizeof buffer)) > 0;) {
            const std::string text(buffer, size_t(n));
            received += text;
            // This compares the whole block, the branch below only its start. More bytes behind
            // the go-ahead would therefore not keep TLS from being started.
            if (!s.TlsActive() && text == "220 plain\r\n") {
                s.SendBuffer("STARTTLS\r\n", 10);
            } else if (!s.TlsActive() && text.rfind("220 go ahead\r\n", 0) == 0 && !s.StartTls()) {
                events.push_back("starttls refused " + std::to_string(s.LastError) + " " + s.SocketErrorText());
            }
            // Puts the data before a "starttls refused" that the same block has just caused, so
            // the list stays in order of arrival. After "connected" and "data 220 plain" the
            // refusal sits at index 2; the go-ahead is inserted there and moves it to 3. In other
            // cases the offset is 0 and this appends. back() needs a non-empty list, which
            // "connected" provides.
            if (!quiet)
                events.insert(events.end() - (events.back().rfind("starttls", 0) == 0), "data " + text);
        }
    }

    void connect(const std::string& server, uint16_t port)
    {
        socket.StartWinsock();
        socket.setSMTP_Server(server);
        socket.CreateSocket();
        if (socket.ServerAddress.empty()) {
            // Set before ResolveHost(), so the answer finds its handler. The port is captured by
            // value because the parameter is gone by the time the callback runs.
            socket.OnHostResolved = [port](TNimbSocket& s) {
                s.UseResolvedAddress();
                s.SetPort(port);
                s.Connect();
            };
            socket.ResolveHost(socket.ServerHostName);
        } else {
            socket.SetAddressText(socket.ServerAddress);
            socket.SetPort(port);
            socket.Connect();
        }
    }

    TNimbSocket socket;
    std::vector<std::string> events;
    std::string received;
    // Stops the "data" events for large transfers; received still collects the bytes.
    bool quiet = false;
};

class TlsFixture : public testing::Test {
protected:
    // Runs once per suite, so the tests of a suite share one set of certificates, while each
    // starts its own peer. If the script fails, the suite fails here and not in a series of
    // puzzling handshakes.
    static void SetUpTestSuite()
    {
        g_certsFolder = std::make_unique<TempFolder>();
        g_certs = g_certsFolder->path().string();
        const std::string command = std::string("/usr/bin/python3 ") + TLS_PEER_SCRIPT + " certs " + g_certs;
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite() { g_certsFolder.reset(); }
};

// An aggregate, so a row that sets require has to name peerHost first, even where it is the
// default.
struct HandshakeCase {
    std::string name;
    std::string cert;
    std::string mode;
    std::string server;
    bool withCa;
    std::vector<std::string> events;
    std::string peerHost = "127.0.0.1";
    bool require = true; // TlsRequireVerified
};

void PrintTo(const HandshakeCase& c, std::ostream* os)
{
    *os << c.name;
}

// Takes WithParamInterface and not TestWithParam: the latter is itself derived from testing::Test,
// and together with TlsFixture there would be two such bases.
class Handshakes : public TlsFixture, public testing::WithParamInterface<HandshakeCase> {};

TEST_P(Handshakes, EndAsTheCertificateAndThePeerSay)
{
    const HandshakeCase& c = GetParam();
    TlsPeer peer(c.cert, c.mode, c.peerHost);
    // Only the IPv6 row may be skipped. With other hosts a port of 0 means the peer did not start,
    // which the next check reports as a failure.
    if (c.peerHost == "::1" && peer.port() == 0)
        GTEST_SKIP() << "this machine has no ::1";
    ASSERT_NE(peer.port(), 0);
    // "starttls" and "inject" begin in the clear; the other modes speak TLS from the first byte.
    // An empty CA file leaves only the system's store to check against.
    TlsClient client(c.mode != "starttls" && c.mode != "inject", c.withCa ? g_certs + "/ca.pem" : "");
    client.socket.TlsRequireVerified = c.require;
    client.connect(c.server, peer.port());
    // rfind() with position 0 matches only at the start of the string, so "tls 1" catches the
    // error codes but neither form of "tls ok".
    const auto ended = [&] {
        return !client.events.empty() &&
               (client.events.back().rfind("tls 1", 0) == 0 || client.events.back() == "data hello over tls\r\n" ||
                client.events.back() == "disconnected");
    };
    ASSERT_TRUE(waitUntil(ended)) << testing::PrintToString(client.events);
    // The wait may end at the hello. This lets later events in: those a row expects, such as "data
    // bye" and "disconnected", and those that must not come, such as a second event after a
    // failure.
    settle(50);
    EXPECT_EQ(client.events, c.events);
    // The other branch covers failed handshakes and also the "goodbye" row, whose handshake
    // succeeds but whose peer then closes.
    if (client.socket.TlsActive()) {
        EXPECT_EQ(client.socket.TlsInfo().rfind("TLS established (TLSv1.3, TLS_", 0), 0u) << client.socket.TlsInfo();
    } else {
        EXPECT_EQ(client.socket.SocketHandle, -1); // a failed handshake closed the connection
        EXPECT_TRUE(client.socket.TlsInfo().empty());
    }
}

// The peer's first words inside the tunnel; their arrival shows that data flows after the
// handshake. The lambdas that wait for the end spell the same text out and must change with it.
const std::string kHello = "data hello over tls\r\n";

// The rows with require set to false repeat refused ones, so the same fault gives "tls 19000 ..."
// in one and "tls ok unverified" in the other. Error texts are compared to the letter, with the
// server as the test named it at the end. In the "inject" row, clear bytes behind the go-ahead are
// read as the start of the handshake and break it; they must not turn up later as if they had come
// through TLS.
INSTANTIATE_TEST_SUITE_P(
    Cases, Handshakes,
    testing::Values(
        HandshakeCase{"ImplicitWithCaFile", "server", "implicit", "localhost", true, {"connected", "tls ok", kHello}},
        HandshakeCase{"ImplicitByAddress", "server", "implicit", "127.0.0.1", true, {"connected", "tls ok", kHello}},
        HandshakeCase{"ImplicitOverIPv6", "server", "implicit", "[::1]", true, {"connected", "tls ok", kHello}, "::1"},
        HandshakeCase{"StartTlsAfterPlainBytes",
                      "server",
                      "starttls",
                      "localhost",
                      true,
                      {"connected", "data 220 plain\r\n", "data 220 go ahead\r\n", "tls ok", kHello}},
        HandshakeCase{"LastWordsBeforeTheCloseArrive",
                      "server",
                      "goodbye",
                      "localhost",
                      true,
                      {"connected", "tls ok", kHello, "data bye\r\n", "disconnected"}},
        HandshakeCase{"SystemStoreRefusesTheTestCa",
                      "server",
                      "implicit",
                      "localhost",
                      false,
                      {"connected", "tls 19000 TLS: certificate verify failed: unable to get local issuer "
                                    "certificate (server localhost)"}},
        HandshakeCase{"SelfSignedRefused",
                      "self",
                      "implicit",
                      "localhost",
                      true,
                      {"connected", "tls 19000 TLS: certificate verify failed: self-signed certificate (server "
                                    "localhost)"}},
        HandshakeCase{"CertificateForAnotherName",
                      "other",
                      "implicit",
                      "localhost",
                      true,
                      {"connected", "tls 19000 TLS: certificate verify failed: hostname mismatch (server localhost)"}},
        HandshakeCase{"CertificateForAnotherAddress",
                      "other",
                      "implicit",
                      "127.0.0.1",
                      true,
                      {"connected", "tls 19000 TLS: certificate verify failed: IP address mismatch (server "
                                    "127.0.0.1)"}},
        // Opportunistic: the same checks, but a certificate that fails them still gets TLS.
        HandshakeCase{"NotRequiredButVerified",
                      "server",
                      "implicit",
                      "localhost",
                      true,
                      {"connected", "tls ok", kHello},
                      "127.0.0.1",
                      false},
        HandshakeCase{"NotRequiredSelfSigned",
                      "self",
                      "implicit",
                      "localhost",
                      true,
                      {"connected", "tls ok unverified", kHello},
                      "127.0.0.1",
                      false},
        HandshakeCase{"NotRequiredAnotherName",
                      "other",
                      "starttls",
                      "localhost",
                      true,
                      {"connected", "data 220 plain\r\n", "data 220 go ahead\r\n", "tls ok unverified", kHello},
                      "127.0.0.1",
                      false},
        HandshakeCase{"NotRequiredUnknownAuthority",
                      "server",
                      "implicit",
                      "localhost",
                      false,
                      {"connected", "tls ok unverified", kHello},
                      "127.0.0.1",
                      false},
        HandshakeCase{
            "ServerClosesDuringTheHandshake",
            "server",
            "close",
            "localhost",
            true,
            {"connected", "tls 19000 TLS: the server closed the connection during the handshake (server localhost)"}},
        HandshakeCase{"PlainBytesAfterTheGoAheadBreakTheHandshake",
                      "server",
                      "inject",
                      "localhost",
                      true,
                      {"connected", "data 220 plain\r\n", "data 220 go ahead\r\n",
                       "tls 19000 TLS: wrong version number (server localhost)"}}),
    [](const testing::TestParamInfo<HandshakeCase>& info) { return info.param.name; });

// A certificate's SHA-256 fingerprint as openssl prints it, a tool we did not write.
std::string opensslFingerprint(const std::string& cert)
{
    // The tool prints one line with the fingerprint behind "=". A tool that does not run or prints
    // nothing leaves an empty string, which the caller's length check catches.
    const std::string command = "openssl x509 -noout -fingerprint -sha256 -in " + g_certs + "/" + cert + ".pem";
    FILE* out = ::popen(command.c_str(), "r");
    if (!out)
        return {};
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, out) != nullptr;
    ::pclose(out);
    std::string text = read ? line : "";
    const auto equals = text.find('=');
    text = equals == std::string::npos ? std::string() : text.substr(equals + 1);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The CA file and the pin are independent of each other: PinOfAnotherServerRefused sets both, and
// neither fits the certificate shown.
struct TrustCase {
    const char* name;
    const char* cert;   // what the server shows
    bool withCa;        // the test CA as the CA file
    const char* pinned; // the certificate whose fingerprint is trusted; empty: none
    bool trusted;
};

void PrintTo(const TrustCase& c, std::ostream* os)
{
    *os << c.name;
}

class Trust : public TlsFixture, public testing::WithParamInterface<TrustCase> {};

// A private server's certificate is trusted through a CA file or by its fingerprint; a pin
// trusts that certificate alone, so one that changed is refused again, with what it shows.
TEST_P(Trust, TakesTheCaFileOrExactlyThePinnedCertificate)
{
    const TrustCase& c = GetParam();
    TlsPeer peer(c.cert, "implicit");
    ASSERT_NE(peer.port(), 0);
    TlsClient client(true, c.withCa ? g_certs + "/ca.pem" : "");
    if (*c.pinned) {
        // As a user may copy it: lower case.
        std::string pin = opensslFingerprint(c.pinned);
        // 32 bytes as two digits each plus 31 colons make 95 characters.
        ASSERT_EQ(pin.size(), 95u) << pin;
        for (char& ch : pin)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        // Has to be set before connect(): the handshake follows the connection without another
        // call from the test.
        client.socket.TlsPinnedCertificate = pin;
    }
    client.connect("localhost", peer.port());
    const auto ended = [&] {
        return !client.events.empty() &&
               (client.events.back().rfind("tls 1", 0) == 0 || client.events.back() == "data hello over tls\r\n" ||
                client.events.back() == "disconnected");
    };
    ASSERT_TRUE(waitUntil(ended)) << testing::PrintToString(client.events);
    const tls::PeerCertificate& rejected = client.socket.TlsRejectedCertificate();
    if (c.trusted) {
        // A matching pin counts as verification: the event is "tls ok", without "unverified",
        // though no authority vouches for the certificate.
        EXPECT_EQ(client.events, (std::vector<std::string>{"connected", "tls ok", "data hello over tls\r\n"}));
        EXPECT_TRUE(rejected.sha256.empty());
        return;
    }
    // Exactly two events: after the refusal not a byte from the server may be reported.
    ASSERT_EQ(client.events.size(), 2u) << testing::PrintToString(client.events);
    EXPECT_EQ(client.events[1].rfind("tls 19000 TLS: certificate verify failed: ", 0), 0u) << client.events[1];
    // Compared with the certificate the server shows, not with the pinned one, so a caller can
    // offer the new fingerprint for a decision.
    EXPECT_EQ(rejected.sha256, opensslFingerprint(c.cert));
    // Holds for the rows refused here, "self" and "renewed": both are self-signed, so subject and
    // issuer agree.
    EXPECT_EQ(rejected.subject, "CN=localhost");
    EXPECT_EQ(rejected.issuer, "CN=localhost");
}

// "renewed" carries the same name as "self", so only the fingerprint can tell them apart. That row
// fails if a pin ever comes to trust a name.
INSTANTIATE_TEST_SUITE_P(Cases, Trust,
                         testing::Values(TrustCase{"ByCaFile", "server", true, "", true},
                                         TrustCase{"ByFingerprint", "self", false, "self", true},
                                         TrustCase{"ChangedCertificateRefusedAgain", "renewed", false, "self", false},
                                         TrustCase{"SelfSignedWithoutPinRefused", "self", false, "", false},
                                         TrustCase{"PinOfAnotherServerRefused", "self", true, "server", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TlsFingerprint, ReadsWhatUsersCopy)
{
    // 32 pairs, the length of a SHA-256 value. Upper case with colons is the normal form, so this
    // text must come back unchanged and the other spellings must turn into it.
    const std::string pairs = "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:"
                              "23:45:67:89";
    EXPECT_EQ(tls::normalFingerprint(pairs), pairs);
    EXPECT_EQ(tls::normalFingerprint("abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789"), pairs);
    EXPECT_EQ(tls::normalFingerprint("ab cd ef 01 23 45 67 89 ab cd ef 01 23 45 67 89 ab cd ef 01 23 45 67 89 ab cd "
                                     "ef 01 23 45 67 89"),
              pairs);
    // The length has to be exact: without "AB:" there are 31 pairs, with ":00" there are 33. An
    // empty result means the text is no fingerprint, as with the prefix in the last check.
    EXPECT_EQ(tls::normalFingerprint(pairs.substr(3)), "");
    EXPECT_EQ(tls::normalFingerprint(pairs + ":00"), "");
    EXPECT_EQ(tls::normalFingerprint("sha256:" + pairs), "");
}

TEST_F(TlsFixture, TheCountdownEndsAHandshakeThatNeverAnswers)
{
    TlsPeer peer("server", "silent");
    TlsClient client(true, g_certs + "/ca.pem");
    // TCP connects at once, so "connected" is already there when the countdown runs out: the limit
    // covers the handshake as well as the connection. Only a "silent" peer brings this about.
    client.socket.TimeoutConnect = 1;
    client.connect("localhost", peer.port());
    ASSERT_TRUE(waitUntil([&] { return client.events.size() == 2; }, 5000));
    // Leaves time for a stray "disconnected" or a second "timeout", which would make the list too
    // long.
    settle(100);
    EXPECT_EQ(client.events, (std::vector<std::string>{"connected", "timeout"}));
    EXPECT_EQ(client.socket.SocketHandle, -1);
}

TEST_F(TlsFixture, ACloseDuringTheHandshakeEndsItWithoutEvents)
{
    TlsPeer peer("server", "silent");
    TlsClient client(true, g_certs + "/ca.pem");
    client.connect("localhost", peer.port());
    ASSERT_TRUE(waitUntil([&] { return !client.events.empty(); }));
    settle(50); // the client's hello is out, the server says nothing
    client.socket.CloseConnection();
    EXPECT_FALSE(client.socket.TlsActive());
    settle(100);
    // A close from our own side reports neither "disconnected" nor a failed handshake; the caller
    // already knows.
    EXPECT_EQ(client.events, (std::vector<std::string>{"connected"}));
}

TEST_F(TlsFixture, AnUnreadableCaFileIsRefusedBeforeTheHandshake)
{
    TlsPeer peer("server", "starttls");
    TlsClient client(false, g_certs + "/missing.pem");
    client.connect("localhost", peer.port());
    // The four are "connected", the two blocks in the clear and the refusal, which read() places
    // last, hence the index 3 below.
    ASSERT_TRUE(waitUntil([&] { return client.events.size() == 4; }));
    // StartTls refused at once: nothing started, the plain connection is the session's to end.
    EXPECT_EQ(
        client.events[3].rfind("starttls refused 19000 TLS: cannot load the CA file " + g_certs + "/missing.pem: ", 0),
        0u)
        << client.events[3];
    EXPECT_FALSE(client.socket.TlsActive());
    EXPECT_TRUE(client.socket.Connected);
}

// The session itself is unchanged: with TLS from the first byte it greets, sends and ends as
// over plain TCP, to a real SMTP server.
TEST_F(TlsFixture, TheSessionSendsOverImplicitTlsToAiosmtpd)
{
    const std::string folder = g_certs + "/messages";
    // Made before the peer starts, since the peer is given the path on its command line.
    std::filesystem::create_directory(folder);
    TlsPeer peer("server", "smtp", folder);
    ASSERT_NE(peer.port(), 0);
    SendMail mail;
    MailRecorder recorder(mail);
    std::vector<std::string> tls;
    // Collects the texts of one kind of info, so that the test can check that TLS is reported
    // exactly once.
    recorder.onInfo = [&](SendMailInfo info, const std::string& text) {
        if (info == smTlsEstablished)
            tls.push_back(text);
    };
    mail.Security = SmtpSecurity::Tls;
    mail.CaFile = g_certs + "/ca.pem";
    mail.setSMTP_Server("localhost");
    mail.SMTP_Port = peer.port();
    mail.FROM_Address = "me@here.test";
    mail.TO_Address = "you@there.test";
    mail.Subject = "over TLS";
    mail.MailText = {"Hello over TLS"};
    // Only starts the send; the session goes on while waitUntil() handles messages, so the fields
    // above must be set by now.
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(waitUntil([&] { return recorder.done > 0; }))
        << testing::PrintToString(recorder.events) << testing::PrintToString(tls);
    ASSERT_EQ(tls.size(), 1u);
    EXPECT_EQ(tls[0].rfind("TLS established (TLSv1.3, ", 0), 0u) << tls[0];
    EXPECT_TRUE(mail.Accepted());
    for (const std::string& event : recorder.events)
        EXPECT_EQ(event.rfind("error", 0), std::string::npos) << event;
    // The session may be done before the server has put the message on disk, so the file gets a
    // wait of its own.
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(folder + "/0.eml"); }));
    std::ifstream file(folder + "/0.eml", std::ios::binary);
    // The extra parentheses around the first argument are needed: without them the line would
    // declare a function.
    const std::string message((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(message.rfind("MAIL FROM me@here.test\r\n", 0), 0u);
    EXPECT_NE(message.find("Subject: over TLS"), std::string::npos);
    EXPECT_NE(message.find("Hello over TLS"), std::string::npos);
}

// The Account dialog's Test: as far as the envelope, then QUIT; nothing is delivered.
TEST_F(TlsFixture, AProbeNegotiatesAndQuitsWithoutAMessage)
{
    const std::string folder = g_certs + "/probe";
    std::filesystem::create_directory(folder);
    TlsPeer peer("server", "smtp", folder);
    SendMail mail;
    MailRecorder recorder(mail);
    // No sender, recipient or text is set, as a probe ends before they are needed. Accepted() then
    // stands for a negotiation that went through, not for a delivered message.
    mail.ProbeOnly = true;
    mail.Security = SmtpSecurity::Tls;
    mail.CaFile = g_certs + "/ca.pem";
    mail.setSMTP_Server("localhost");
    mail.SMTP_Port = peer.port();
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(waitUntil([&] { return recorder.done > 0; })) << testing::PrintToString(recorder.events);
    EXPECT_TRUE(mail.Accepted());
    EXPECT_EQ(mail.LastMailError(), seNone);
    EXPECT_EQ(recorder.traceOut.back(), "QUIT\r\n");
    // Gives the server time to write a file, so that an empty folder means something.
    settle(200);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// A cancel while the session waits for the handshake ends the send at once and once: no error,
// nothing left open.
TEST_F(TlsFixture, ACancelDuringTheSessionsHandshakeEndsTheSendOnce)
{
    TlsPeer peer("server", "silent");
    SendMail mail;
    MailRecorder recorder(mail);
    mail.Security = SmtpSecurity::Tls;
    mail.CaFile = g_certs + "/ca.pem";
    mail.setSMTP_Server("127.0.0.1");
    mail.SMTP_Port = peer.port();
    mail.FROM_Address = "me@here.test";
    mail.TO_Address = "you@there.test";
    mail.setAction(TMailAction::Send_Mail);
    // Connected tells of the TCP connection alone, so it turns true while the handshake is still
    // pending.
    ASSERT_TRUE(waitUntil([&] { return mail.Connected; }));
    settle(200); // the client's hello has gone out; the server never answers it
    mail.setAction(TMailAction::Cancel_SendMail);
    ASSERT_TRUE(waitUntil([&] { return recorder.done > 0; }));
    // Time for a second "done" or a late error to show up in the list compared next.
    settle(300);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"connected 127.0.0.1", "done"}));
    // The cancel is visible here only; the recorder sees no "error" event for it.
    EXPECT_EQ(mail.LastMailError(), seCancelled);
    EXPECT_FALSE(mail.Connected);
    EXPECT_EQ(mail.SocketHandle, -1);
}

// Writes the way the session does: as much as the socket takes, then waiting for messages
// (the read notifications among them) until it takes more.
TEST_F(TlsFixture, SeveralMegabytesGoBothWaysIntact)
{
    TlsPeer peer("server", "implicit");
    TlsClient client(true, g_certs + "/ca.pem");
    client.quiet = true;
    client.connect("localhost", peer.port());
    // The hello must be taken out first, or its 16 characters would shift everything compared
    // later.
    ASSERT_TRUE(waitUntil([&] { return client.received == "hello over tls\r\n"; }));
    client.received.clear();
    // 6291473 bytes: the odd 17 keep the length from being a multiple of the usual block sizes, so
    // a lost or doubled short last piece shows.
    std::string data(6 * 1024 * 1024 + 17, '\0');
    uint32_t state = 12345;
    // A fixed start value gives the same bytes in each run. The top byte is taken because the low
    // bits of such a generator repeat after a few steps; a block out of place would then go
    // unnoticed. The arithmetic wraps at 32 bits by definition.
    for (char& c : data)
        c = char((state = state * 1103515245u + 12345u) >> 24);
    size_t offset = 0;
    // An error ends the loop as well, so a broken connection cannot make it spin; the check after
    // the loop reports it.
    while (offset < data.size() && client.socket.LastError == 0) {
        const int taken =
            client.socket.SendBuffer(data.data() + offset, int(std::min<size_t>(data.size() - offset, 1 << 20)));
        offset += size_t(taken);
        // Messages have to be handled in both branches, as the peer sends the data back while it
        // is still being written. If the client did not read, the buffers would fill in both
        // directions and neither side could go on. With nothing taken it waits; otherwise it
        // handles what is there and writes again.
        if (taken == 0)
            waitForMessages();
        else
            processPendingMessages();
    }
    EXPECT_EQ(client.socket.LastError, 0);
    ASSERT_TRUE(waitUntil([&] { return client.received.size() >= data.size(); }, 30000)) << client.received.size();
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, megabytes each, on a
    // mismatch.
    EXPECT_TRUE(client.received == data);
    EXPECT_TRUE(waitUntil([&] { return client.socket.UnsentBytes() == 0; }));
    client.socket.CloseConnection();
    EXPECT_EQ(client.socket.SocketHandle, -1);
}

} // namespace
