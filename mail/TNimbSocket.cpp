/*
 * Runs one client TCP connection, with optional TLS, on window messages, so connects and reads
 * report back instead of blocking. A lookup started by ResolveHost ends in lookupDone;
 * UseResolvedAddress or SetAddressText then fills the candidate list, and Connect races those
 * addresses until one wins. From there socketNotice routes each socket event either to the
 * handshake or to the owner's callbacks, while SendBuffer and ReceiveBuffer pass data straight
 * through or by way of the TLS session. LastError carries the outcome of nearly every step, and
 * one countdown timer serves lookup, connect and handshake. The address must be set before
 * Connect, and StartTls needs a connected socket with TLS off.
 */
#include "mail/TNimbSocket.h"

#include "platform/WinSock.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr uint32_t kLookupDone = WM_USER;       // $0400
// WindowProc hands messages numbered above this one to OnWindowMessage when that is set, so a new
// message of our own needs a lower number to reach the switch.
constexpr uint32_t kSocketNotice = WM_USER + 1; // $0401
// Our own: plaintext is still buffered in the TLS session after a read (WParam: generation).
constexpr uint32_t kTlsReadAgain = WM_USER - 1;
// Our own: the server ended TLS (close_notify), which ends the connection as a close would.
constexpr uint32_t kTlsPeerClosed = WM_USER - 2;
constexpr int kCountdownTimer = 1;
// Plaintext taken by one SendBuffer under TLS, and ciphertext moved by one pull: a few records.
constexpr size_t kTlsChunk = 64 * 1024;
// Staggers the connection attempts; it runs beside the countdown timer, which limits the whole
// connect.
constexpr int kAttemptTimer = 2;
// The longest address text: a bracketed IPv6 address with an IPv4 tail.
constexpr size_t kMaxAddressText = 47;
constexpr long kSocketEvents = winsock::FD_READ | winsock::FD_WRITE | winsock::FD_CONNECT | winsock::FD_CLOSE;

// These texts start with a closing quote because readServerText puts them after The server "name.
const char* const kTextPortInServer = "\" includes a port; give the server alone and the port on its own";
const char* const kTextNotAnAddress = "\" is not an IP address";
const char* const kTextNotAName = "\" is not a host name or IP address";

// What a server text names: an address or a host name (brackets and one trailing dot taken
// off), or why it names neither.
struct ServerText {
    std::string host;
    bool isAddress = false;
    winsock::IpAddress address;
    // Empty when host is usable; then isAddress tells an address from a name that still needs a
    // lookup.
    std::string problem;
};

// An empty text is not digits, so "[::1]:" is reported as no address rather than as one that
// includes a port.
bool allDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Tells three forms apart: bracketed, containing a colon, and plain. "[::1]:25" and
// "mail.example.org:25" are refused for the port, "[::1]x" as no address, and "mail.example.org."
// becomes "mail.example.org". An empty text gives an empty host and no problem.
ServerText readServerText(const std::string& text)
{
    ServerText result;
    std::string host = text;
    const auto problem = [&](const char* why) {
        result.problem = "The server \"" + text + why;
        return result;
    };
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        if (close == std::string::npos)
            return problem(kTextNotAnAddress);
        const std::string rest = host.substr(close + 1);
        if (!rest.empty())
            return problem(rest.front() == ':' && allDigits(rest.substr(1)) ? kTextPortInServer : kTextNotAnAddress);
        host = host.substr(1, close - 1);
        if (!winsock::parseAddress(host, result.address))
            return problem(kTextNotAnAddress);
        result.host = host;
        result.isAddress = true;
        return result;
    }
    if (host.find(':') != std::string::npos) {
        // A text with a colon can only be a bare IPv6 address; anything else is a port added to a
        // name, or no name at all.
        if (winsock::parseAddress(host, result.address) && result.address.v6) {
            result.host = host;
            result.isAddress = true;
            return result;
        }
        return problem(allDigits(host.substr(host.rfind(':') + 1)) ? kTextPortInServer : kTextNotAName);
    }
    // A fully qualified name may end in the root's dot; the resolver wants it without.
    if (host.size() > 1 && host.back() == '.')
        host.pop_back();
    result.host = host;
    result.isAddress = winsock::parseAddress(host, result.address);
    return result;
}

// Families take turns, the first address's family first, each in the resolver's order.
std::vector<winsock::IpAddress> interleaved(const std::vector<winsock::IpAddress>& addresses)
{
    // Two queues keep the resolver's order within each family: A6, B6, C6, A4 comes out as A6, A4,
    // B6, C6. An empty input gives an empty list, since front() is reached only inside the loop.
    std::vector<winsock::IpAddress> first;
    std::vector<winsock::IpAddress> other;
    for (const winsock::IpAddress& address : addresses)
        (address.v6 == addresses.front().v6 ? first : other).push_back(address);
    std::vector<winsock::IpAddress> order;
    for (size_t i = 0; i < std::max(first.size(), other.size()); ++i) {
        if (i < first.size())
            order.push_back(first[i]);
        if (i < other.size())
            order.push_back(other[i]);
    }
    return order;
}

uint16_t lowWord(intptr_t value)
{
    return static_cast<uint16_t>(value & 0xFFFF);
}

// In a socket notice the event is the low word and the error the high one: 0x274D0010 gives event
// 0x0010 and error 0x274D (10061).
uint16_t highWord(intptr_t value)
{
    return static_cast<uint16_t>((value >> 16) & 0xFFFF);
}

} // namespace

// The window's handler keeps a pointer to this object, so the object must outlive the window; the
// destructor therefore resets the window early.
TNimbSocket::TNimbSocket()
    : WindowHandle(std::make_unique<MessageWindow>([this](TMessage& message) { WindowProc(message); }))
{}

TNimbSocket::~TNimbSocket()
{
    // Without a library cleanup to release them, the pending lookup and the socket are ours to end.
    if (LookupHandle != 0)
        winsock::WSACancelAsyncRequest(LookupHandle);
    LookupHandle = 0;
    // Goes before the sockets are closed, so no notice can reach a half-destroyed object;
    // closeAttempts tests the pointer for this case.
    WindowHandle.reset();
    closeAttempts();
    if (SocketHandle != winsock::INVALID_SOCKET)
        winsock::closesocket(SocketHandle);
    SocketHandle = winsock::INVALID_SOCKET;
    if (Started)
        StopWinsock();
    if (LibraryLoaded)
        UnloadWinsock();
}

// Sets the flag only: the name is not used, and the result is always true.
bool TNimbSocket::LoadWinsock(const std::string&)
{
    LibraryLoaded = true;
    return true;
}

bool TNimbSocket::StartWinsock()
{
    if (Started)
        return true;
    if (!LibraryLoaded)
        LoadWinsock({});
    if (LibraryLoaded && winsock::WSAStartup(0x0101) == 0)
        Started = true;
    return Started;
}

// Started drops with the cleanup, so each successful WSAStartup is matched by one WSACleanup
// however often this is called.
void TNimbSocket::StopWinsock()
{
    if (Started) {
        Started = false;
        winsock::WSACleanup();
    }
}

void TNimbSocket::UnloadWinsock()
{
    if (Started)
        StopWinsock();
    LibraryLoaded = false;
}

// Makes the socket before the address family matters; startAttempt uses it when the first
// candidate's family fits and replaces it otherwise. An existing socket is kept, and LastError
// then stays as it was.
void TNimbSocket::CreateSocket()
{
    if (SocketHandle != winsock::INVALID_SOCKET)
        return;
    SocketHandle = winsock::socket();
    m_socketV6 = false;
    LastError = SocketHandle == winsock::INVALID_SOCKET ? uint16_t(winsock::WSAGetLastError()) : 0;
}

void TNimbSocket::SetAddressText(const std::string& text)
{
    // A longer text is no address we could have been given on purpose: refuse it, never cut it.
    ServerText server = readServerText(text.substr(0, text.find('\0')));
    if (text.size() > kMaxAddressText || !server.isAddress) {
        setPeer(winsock::IpAddress::fromV4(winsock::INADDR_NONE));
        m_candidates.clear();
        // Only the text is stored here, not LastError: SocketErrorText shows it once LastError
        // holds the same code.
        setErrorText(winsock::WSAEACCES,
                     server.problem.empty() ? "The server \"" + text + kTextNotAnAddress : server.problem);
        return;
    }
    setPeer(server.address);
    m_candidates = {server.address};
}

// Leaves the port alone, so SetPort may come before or after the address.
void TNimbSocket::setPeer(const winsock::IpAddress& address)
{
    SockAddr.family = address.v6 ? kFamilyV6 : 2;
    SockAddr.address = address.v4();
    SockAddr.address6 = {};
    if (address.v6)
        SockAddr.address6 = address.bytes;
}

winsock::IpAddress TNimbSocket::peer() const
{
    if (SockAddr.family != kFamilyV6)
        return winsock::IpAddress::fromV4(SockAddr.address);
    winsock::IpAddress address;
    address.v6 = true;
    address.bytes = SockAddr.address6;
    return address;
}

// Ties the text to its code, so that a later, different error does not show it.
void TNimbSocket::setErrorText(uint16_t code, std::string text)
{
    m_errorTextCode = code;
    m_errorText = std::move(text);
}

// Empty when LastError has moved on to another code: a stored TLS text is not shown for a later
// connection reset.
std::string TNimbSocket::SocketErrorText() const
{
    return LastError != 0 && LastError == m_errorTextCode ? m_errorText : std::string();
}

// Kept in network byte order, as connect takes it; every candidate address is tried on this port.
void TNimbSocket::SetPort(uint16_t port)
{
    SockAddr.port = winsock::htonShort(port);
}

// Returns at once. OnHostResolved reports the end of a lookup that started; a text refused here,
// or a lookup that could not start, shows only in LastError. While a lookup is pending a second
// call changes nothing.
void TNimbSocket::ResolveHost(const std::string& hostName)
{
    if (LookupHandle != 0)
        return;
    const ServerText server = readServerText(hostName.substr(0, hostName.find('\0')));
    HostNameText = server.host;
    if (!server.problem.empty()) {
        LastError = winsock::WSAEACCES;
        setErrorText(LastError, server.problem);
        return;
    }
    // The answer is written into LookupBuffer after this call returns, which is why the buffer is
    // a member and must not be touched until lookupDone has read it.
    LookupHandle = winsock::WSAAsyncGetHostByName(WindowHandle.get(), kLookupDone, HostNameText, LookupBuffer.data(),
                                                  int(LookupBuffer.size()));
    LastError = LookupHandle == 0 ? uint16_t(winsock::WSAGetLastError()) : 0;
    if (LastError == 0)
        StartTimer(TimeoutArp);
}

// Meant for after a lookup: the whole resolved list becomes the candidates, or the single
// ResolvedAddress when there is no list. The first candidate is also the peer, which Connect
// checks before it trusts the list.
void TNimbSocket::UseResolvedAddress()
{
    if (ResolvedAddresses.empty()) {
        setPeer(winsock::IpAddress::fromV4(ResolvedAddress));
        m_candidates = {peer()};
        return;
    }
    m_candidates = interleaved(ResolvedAddresses);
    setPeer(m_candidates.front());
}

std::string TNimbSocket::GetAddressText() const
{
    return winsock::addressText(peer());
}

// Starts the first candidate now and each further one after kAttemptDelayMs, leaving the earlier
// ones running; attemptFinished keeps whichever connects first.
void TNimbSocket::Connect()
{
    // SockAddr set by hand is the one address to try.
    if (m_candidates.empty() || m_candidates.front() != peer())
        m_candidates = {peer()};
    m_nextCandidate = 0;
    // False means that no candidate even got started, so no notice will follow and the error has
    // to be given here.
    if (!startAttempt()) {
        LastError = m_lastAttemptError;
        return;
    }
    if (LastError == 0)
        StartTimer(TimeoutConnect);
    if (m_nextCandidate < m_candidates.size())
        WindowHandle->setTimer(kAttemptTimer, kAttemptDelayMs);
}

// Starts the next candidate that does not fail on the spot and returns true, or returns false when
// the list runs out. m_nextCandidate moves past the failures too, so no address is tried twice in
// one Connect.
bool TNimbSocket::startAttempt()
{
    while (m_nextCandidate < m_candidates.size()) {
        const winsock::IpAddress address = m_candidates[m_nextCandidate++];
        const bool last = m_nextCandidate == m_candidates.size();
        int fd = winsock::INVALID_SOCKET;
        if (m_attempts.empty() && SocketHandle != winsock::INVALID_SOCKET && m_socketV6 == address.v6) {
            fd = SocketHandle; // the one CreateSocket made
        } else {
            fd = winsock::socket(address.v6);
            if (fd == winsock::INVALID_SOCKET) {
                m_lastAttemptError = uint16_t(winsock::WSAGetLastError());
                continue;
            }
            // The first running attempt's socket is also SocketHandle. While attempts run,
            // SocketHandle must be one of them, since closeAttempts and CloseConnection share the
            // closing between them on that basis.
            if (m_attempts.empty()) {
                if (SocketHandle != winsock::INVALID_SOCKET)
                    winsock::closesocket(SocketHandle);
                SocketHandle = fd;
                m_socketV6 = address.v6;
            }
        }
        // Comes before connect because it makes the socket non-blocking: connect then gives
        // WSAEWOULDBLOCK, which counts as started, and FD_CONNECT brings the result.
        winsock::WSAAsyncSelect(fd, WindowHandle.get(), kSocketNotice, kSocketEvents);
        if (winsock::connect(fd, address, SockAddr.port) == 0 ||
            winsock::WSAGetLastError() == winsock::WSAEWOULDBLOCK) {
            m_attempts.push_back({fd, address});
            return true;
        }
        // Read before closesocket, which may replace the thread's last error.
        m_lastAttemptError = uint16_t(winsock::WSAGetLastError());
        // The last address's socket stays for the caller to close, as a single connect's does.
        if (fd == SocketHandle && !(last && m_attempts.empty())) {
            winsock::closesocket(fd);
            SocketHandle = m_attempts.empty() ? winsock::INVALID_SOCKET : m_attempts.front().fd;
        } else if (fd != SocketHandle) {
            winsock::closesocket(fd);
        }
    }
    return false;
}

// Spares SocketHandle, which the caller either keeps as the winner or closes itself; closing it
// here as well would close it twice.
void TNimbSocket::closeAttempts()
{
    if (WindowHandle)
        WindowHandle->killTimer(kAttemptTimer);
    for (const Attempt& attempt : m_attempts) {
        if (attempt.fd != SocketHandle)
            winsock::closesocket(attempt.fd);
    }
    m_attempts.clear();
}

// Returns true when the race is decided, by a winner or by the last failure, and false while
// others may still connect. The socket must be in m_attempts, as the search result is used
// unchecked; socketNotice makes sure of it.
bool TNimbSocket::attemptFinished(int fd, uint16_t error)
{
    auto found = std::find_if(m_attempts.begin(), m_attempts.end(), [fd](const Attempt& a) { return a.fd == fd; });
    const Attempt attempt = *found;
    m_attempts.erase(found);
    if (error == 0) {
        // Set before closeAttempts: until now SocketHandle may name a losing attempt, which would
        // be spared and left open.
        SocketHandle = fd;
        closeAttempts();
        m_socketV6 = attempt.address.v6;
        setPeer(attempt.address);
        return true;
    }
    m_lastAttemptError = error;
    if (m_attempts.empty() && m_nextCandidate == m_candidates.size()) {
        SocketHandle = fd; // the last one: reported as the single connect's refusal
        return true;
    }
    winsock::closesocket(fd);
    if (fd == SocketHandle)
        SocketHandle = m_attempts.empty() ? winsock::INVALID_SOCKET : m_attempts.front().fd;
    // A refusal brings the next address forward instead of waiting out the delay, and the timer
    // restarts so that this new attempt gets its full turn.
    if (m_nextCandidate < m_candidates.size()) {
        WindowHandle->killTimer(kAttemptTimer);
        startAttempt();
        if (m_nextCandidate < m_candidates.size())
            WindowHandle->setTimer(kAttemptTimer, kAttemptDelayMs);
    }
    // Every one left failed at once: nothing runs any more.
    return m_attempts.empty();
}

// Turns a send or recv result into a byte count and LastError. Would-block gives 0 with no error;
// a result of exactly 0 leaves LastError as it was.
int TNimbSocket::transferred(int n)
{
    // A call that would block moved nothing and is no error.
    if (n >= 1) {
        LastError = 0;
        return n;
    }
    if (n < 0) {
        int error = winsock::WSAGetLastError();
        LastError = error == winsock::WSAEWOULDBLOCK ? 0 : uint16_t(error);
    }
    return 0;
}

// Returns how many bytes were taken, which can be fewer than asked; the caller sends the rest
// later. Under TLS a length of 200000 takes 65536 in one call.
int TNimbSocket::SendBuffer(const void* buffer, int length)
{
    if (m_tlsState == TlsState::Off)
        return transferred(winsock::send(SocketHandle, buffer, length));
    // Nothing is taken during the handshake or while earlier ciphertext still waits: the
    // blocked send asked for the write notification that ends the wait.
    LastError = 0;
    if (m_tlsState != TlsState::Up || length <= 0 || !flushTls())
        return 0;
    const size_t chunk = std::min(size_t(length), kTlsChunk);
    if (m_tls->write(buffer, chunk) != tls::Result::Done) {
        LastError = kTlsFailed;
        setErrorText(LastError, m_tls->errorText());
        return 0;
    }
    LastError = 0;
    // The result is ignored on purpose: the chunk now belongs to the session and must be reported
    // as taken, even if its ciphertext waits for the next FD_WRITE. A real socket error still
    // shows in LastError.
    flushTls();
    return int(chunk);
}

int TNimbSocket::ReceiveBuffer(void* buffer, int capacity)
{
    if (m_tlsState == TlsState::Off)
        return transferred(winsock::recv(SocketHandle, buffer, capacity));
    LastError = 0;
    if (m_tlsState != TlsState::Up || capacity <= 0)
        return 0;
    // Each round first asks the session for plaintext and, if there is none, feeds it more
    // ciphertext. A record can arrive in pieces, so several pulls may pass before read gives
    // anything.
    for (;;) {
        tls::Result result = tls::Result::Done;
        const size_t count = m_tls->read(buffer, size_t(capacity), result);
        if (count > 0) {
            LastError = 0;
            if (m_tls->readable())
                postTlsRead(); // as recv re-arms the read notification while bytes remain
            return int(count);
        }
        if (result == tls::Result::Failed) {
            LastError = kTlsFailed;
            setErrorText(LastError, m_tls->errorText());
            return 0;
        }
        if (result == tls::Result::Closed) {
            // Servers wait for our close_notify before they close the connection.
            if (!m_tlsClosePosted) {
                m_tls->close();
                flushTls();
                m_tlsClosePosted = true;
                // Posted rather than handled here, so the caller finishes its read before
                // OnDisconnected runs. The flag keeps it to one message and stops CloseConnection
                // from closing the session a second time.
                WindowHandle->post(kTlsPeerClosed, uintptr_t(SocketHandle));
            }
            return 0;
        }
        bool peerClosed = false;
        if (!pullTls(peerClosed))
            return 0; // nothing yet, the end (the close notification follows), or LastError
    }
}

// --- TLS

bool TNimbSocket::StartTls()
{
    if (!Connected || SocketHandle == winsock::INVALID_SOCKET || m_tlsState != TlsState::Off) {
        LastError = winsock::WSAENOTCONN;
        return false;
    }
    // True means only that the handshake began. It may already have failed, with OnTlsDone called,
    // before this returns.
    return beginTls();
}

bool TNimbSocket::TlsActive() const
{
    return m_tlsState == TlsState::Up;
}

bool TNimbSocket::TlsVerified() const
{
    return TlsActive() && m_tls && m_tls->verified();
}

// The name given to the TLS session, by preference: the explicit TlsPeerName, the configured
// server without brackets or trailing dot, the name last looked up, and finally the peer's
// address.
std::string TNimbSocket::tlsPeerName() const
{
    if (!TlsPeerName.empty())
        return TlsPeerName;
    if (!m_smtpServer.empty()) {
        const ServerText server = readServerText(m_smtpServer);
        if (server.problem.empty())
            return server.host;
    }
    return HostNameText.empty() ? GetAddressText() : HostNameText;
}

// Returns false when no session could be created; OnTlsDone is not called then, so connectNotice
// passes that case to failTls.
bool TNimbSocket::beginTls()
{
    std::string error;
    m_tlsRejected = {};
    m_tls = tls::ClientSession::create(tlsPeerName(), TlsCaFile, error, TlsRequireVerified);
    if (!m_tls) {
        LastError = kTlsFailed;
        setErrorText(LastError, error);
        return false;
    }
    if (!TlsPinnedCertificate.empty())
        m_tls->pinCertificate(TlsPinnedCertificate);
    m_tlsState = TlsState::Handshaking;
    m_tlsOut.clear();
    m_tlsOutSent = 0;
    m_tlsInfo.clear();
    LastError = 0;
    // One limit for the whole handshake: socketNotice hands over to handshakeNotice before its
    // killTimer, so incoming records do not extend it.
    StartTimer(TimeoutConnect);
    continueHandshake();
    return true;
}

// Takes the handshake as far as the received bytes allow, then sends what it produced. It runs
// again for each later notice until the result is Done or a failure.
void TNimbSocket::continueHandshake()
{
    const tls::Result result = m_tls->handshake();
    if (result == tls::Result::Failed || result == tls::Result::Closed) {
        failTls(kTlsFailed, result == tls::Result::Failed
                                ? m_tls->errorText()
                                : m_tls->describe("the server ended TLS during the handshake"));
        return;
    }
    // Comes before the Done test because the final step can leave output that the server still
    // needs.
    flushTls();
    if (LastError != 0) {
        failTls(LastError, handshakeSocketError(LastError));
        return;
    }
    if (result != tls::Result::Done)
        return;
    // Must be set before OnTlsDone, so that the handler sees TlsActive as true and can send at
    // once.
    m_tlsState = TlsState::Up;
    m_tlsInfo = "TLS established (" + m_tls->info() + ")";
    killTimer();
    LastError = 0;
    // Called for success and failure alike; TlsActive tells which. The handler may close the
    // connection, hence the fresh state test below.
    if (OnTlsDone)
        OnTlsDone(*this);
    // What came with the last handshake flight (an implicit-TLS greeting) is waiting already.
    if (m_tlsState == TlsState::Up && m_tls->readable())
        postTlsRead();
}

// The socket's notices while the handshake runs are the handshake's; the session hears its end.
void TNimbSocket::handshakeNotice(uint16_t event, uint16_t error)
{
    if (error != 0) {
        failTls(error, handshakeSocketError(error));
        return;
    }
    if (event == winsock::FD_CLOSE) {
        failTls(kTlsFailed, m_tls->describe("the server closed the connection during the handshake"));
        return;
    }
    if (event == winsock::FD_READ) {
        bool peerClosed = false;
        // Empties the socket into the session. When pullTls returns false, LastError and
        // peerClosed say whether that was an error, the end, or merely nothing more for now.
        while (pullTls(peerClosed)) {
        }
        if (LastError != 0) {
            failTls(LastError, handshakeSocketError(LastError));
            return;
        }
        if (peerClosed) {
            failTls(kTlsFailed, m_tls->describe("the server closed the connection during the handshake"));
            return;
        }
    }
    continueHandshake();
}

std::string TNimbSocket::handshakeSocketError(uint16_t code) const
{
    if (code == winsock::WSAECONNRESET)
        return m_tls->describe("the server reset the connection during the handshake");
    return m_tls->describe("the connection failed during the handshake (error " + std::to_string(code) + ")");
}

void TNimbSocket::failTls(uint16_t code, const std::string& text)
{
    // Copied now because CloseConnection destroys the session that holds the certificate.
    if (m_tls && m_tls->certificateRejected())
        m_tlsRejected = m_tls->peerCertificate();
    if (m_tls)
        flushTls(); // the alert that tells the server why, when the socket takes it
    CloseConnection();
    // Follows CloseConnection, which overwrites LastError when it closes the socket.
    LastError = code;
    setErrorText(code, text);
    if (OnTlsDone)
        OnTlsDone(*this);
}

// True when nothing is left to send. A partial send keeps its place in m_tlsOutSent: after 30000
// of 50000 bytes the next call resumes at 30000. False means blocked, or failed with LastError
// set; a blocked send leaves LastError unchanged.
bool TNimbSocket::flushTls()
{
    m_tls->takeOutput(m_tlsOut);
    while (m_tlsOutSent < m_tlsOut.size()) {
        // send takes its length as an int, so a larger buffer goes out in several calls.
        const size_t left = std::min(m_tlsOut.size() - m_tlsOutSent, size_t(INT_MAX));
        const int n = winsock::send(SocketHandle, m_tlsOut.data() + m_tlsOutSent, int(left));
        if (n <= 0) {
            const int error = winsock::WSAGetLastError();
            if (n < 0 && error != winsock::WSAEWOULDBLOCK)
                LastError = uint16_t(error);
            return false;
        }
        m_tlsOutSent += size_t(n);
    }
    m_tlsOut.clear();
    m_tlsOutSent = 0;
    return true;
}

// Moves one read's worth of ciphertext from the socket to the session; true means that bytes were
// fed. False covers three cases: closed (peerClosed set, no error), nothing there yet (no error),
// and a failure in LastError.
bool TNimbSocket::pullTls(bool& peerClosed)
{
    char buffer[kTlsChunk];
    const int n = winsock::recv(SocketHandle, buffer, int(sizeof buffer));
    if (n > 0) {
        m_tls->feed(buffer, size_t(n));
        return true;
    }
    const int error = winsock::WSAGetLastError();
    peerClosed = n == 0;
    LastError = n == 0 || error == winsock::WSAEWOULDBLOCK ? 0 : uint16_t(error);
    return false;
}

// Plaintext already decrypted causes no FD_READ, so this message stands in for one. The flag
// allows one in the queue at a time.
void TNimbSocket::postTlsRead()
{
    if (m_tlsReadPosted)
        return;
    m_tlsReadPosted = true;
    WindowHandle->post(kTlsReadAgain, uintptr_t(SocketHandle));
}

void TNimbSocket::endTls()
{
    m_tls.reset();
    m_tlsState = TlsState::Off;
    m_tlsOut.clear();
    m_tlsOutSent = 0;
    // With both flags down, tlsNotice ignores a message still queued from the ended session.
    m_tlsReadPosted = false;
    m_tlsClosePosted = false;
    m_tlsInfo.clear();
}

std::string TNimbSocket::GetLocalHostName()
{
    // Zero-filled and one byte longer than the length passed on, so the name is always terminated.
    char buffer[256] = {};
    std::string name;
    if (winsock::gethostname(buffer, 255) == 0)
        name = buffer;
    LastError = uint16_t(winsock::WSAGetLastError());
    return name;
}

std::string TNimbSocket::GetLocalAddressText() const
{
    winsock::IpAddress address;
    if (SocketHandle == winsock::INVALID_SOCKET || !winsock::localIpAddress(SocketHandle, address))
        return {};
    // The prefix is the form SMTP uses for an IPv6 address literal, as in "IPv6:2001:db8::1".
    return (address.v6 ? "IPv6:" : "") + winsock::addressText(address);
}

size_t TNimbSocket::UnsentBytes() const
{
    if (SocketHandle == winsock::INVALID_SOCKET)
        return 0;
    // Adds what the session and m_tlsOut still hold to the socket's own queue: 1000 bytes with 400
    // sent, 200 pending in the session and 3000 in the socket make 3800. Under TLS this counts
    // ciphertext, not message bytes. m_tls is set whenever the state is not Off.
    const size_t waiting = m_tlsState == TlsState::Off ? 0 : m_tlsOut.size() - m_tlsOutSent + m_tls->pendingOutput();
    return winsock::unsentBytes(SocketHandle) + waiting;
}

// Drops everything in progress: lookup, timers, attempts, TLS and socket. It can be called in any
// state and does not call OnDisconnected. LastError is overwritten when a socket is closed, so a
// caller with an error to report sets it afterwards.
void TNimbSocket::CloseConnection()
{
    if (LookupHandle != 0) {
        winsock::WSACancelAsyncRequest(LookupHandle);
        LookupHandle = 0;
    }
    killTimer();
    closeAttempts();
    // Only an established session gets a close_notify, and it has to go out before the session and
    // socket are gone.
    if (m_tlsState == TlsState::Up && !m_tlsClosePosted) {
        m_tls->close(); // close_notify, if the socket takes it now
        flushTls();
    }
    if (m_tls)
        endTls();
    if (SocketHandle != winsock::INVALID_SOCKET) {
        winsock::closesocket(SocketHandle);
        LastError = uint16_t(winsock::WSAGetLastError());
        SocketHandle = winsock::INVALID_SOCKET;
        Connected = false;
    }
}

// Replaces any running countdown; 0 means no limit. The timer ticks once a second, so 3 seconds
// count 2, 1, 0 and time out on the third tick.
void TNimbSocket::StartTimer(int seconds)
{
    killTimer();
    if (seconds == 0)
        return;
    TimerCountdown = seconds;
    TimerId = WindowHandle->setTimer(kCountdownTimer, 1000);
}

void TNimbSocket::killTimer()
{
    if (TimerId != 0)
        WindowHandle->killTimer(TimerId);
    TimerId = 0;
}

void TNimbSocket::HostResolved()
{
    if (OnHostResolved)
        OnHostResolved(*this);
}

void TNimbSocket::setSMTP_Server(const std::string& text)
{
    m_smtpServer = text;
    if (text.empty())
        return;
    if (text.front() >= '0' && text.front() <= '9') {
        ServerAddress = text;
        ServerHostName.clear();
    } else {
        ServerHostName = text;
        ServerAddress.clear();
    }
}

void TNimbSocket::WindowProc(TMessage& Message)
{
    if (Message.Msg > kSocketNotice && OnWindowMessage) {
        OnWindowMessage(Message);
        return;
    }
    switch (Message.Msg) {
    case kLookupDone:
        lookupDone(Message);
        return;
    case kSocketNotice:
        socketNotice(int(Message.WParam), lowWord(Message.LParam), highWord(Message.LParam));
        return;
    case kTlsPeerClosed:
    case kTlsReadAgain:
        tlsNotice(Message);
        return;
    case WM_TIMER:
        timerTick(Message.WParam);
        return;
    // A non-zero result tells Windows that this window does not object to the session ending.
    case WM_QUERYENDSESSION:
        Message.Result = 1;
        return;
    default:
        Message.Result = 0;
        return;
    }
}

void TNimbSocket::lookupDone(const TMessage& Message)
{
    if (int(Message.WParam) != LookupHandle)
        return; // an answer to a lookup we no longer wait for
    killTimer();
    LastError = highWord(Message.LParam);
    if (LastError == 0) {
        std::vector<winsock::IpAddress> addresses =
            winsock::hostEntryAddresses(LookupBuffer.data(), int(LookupBuffer.size()));
        if (!addresses.empty())
            ResolvedAddresses = std::move(addresses);
        // ResolvedAddress holds a single IPv4 address, so it takes the first one in the list and
        // stays unchanged when there is none.
        for (const winsock::IpAddress& address : ResolvedAddresses) {
            if (!address.v6) {
                ResolvedAddress = address.v4();
                break;
            }
        }
    }
    // Cleared before the callback, so that the handler can start another lookup.
    LookupHandle = 0;
    HostResolved();
}

// During a race only the FD_CONNECT that decides it gets past the first test. After that, only
// notices for the current socket count, as messages for a closed one may still be queued.
void TNimbSocket::socketNotice(int fd, uint16_t event, uint16_t error)
{
    const bool attempt =
        std::any_of(m_attempts.begin(), m_attempts.end(), [fd](const Attempt& a) { return a.fd == fd; });
    if (attempt) {
        if (event != winsock::FD_CONNECT || !attemptFinished(fd, error))
            return; // another address is still being tried
        // The race may have ended on a later address that failed at once, so the last attempt's
        // error is reported instead of this notice's.
        error = error == 0 ? 0 : m_lastAttemptError;
    } else if (fd != SocketHandle || SocketHandle == winsock::INVALID_SOCKET) {
        return; // a notice about a socket already closed
    }
    if (m_tlsState == TlsState::Handshaking) {
        handshakeNotice(event, error);
        return;
    }
    // Any event outside the handshake counts as a sign of life and stops the countdown.
    killTimer();
    LastError = error;
    switch (event) {
    case winsock::FD_READ:
        if (OnDataAvailable)
            OnDataAvailable(*this);
        break;
    case winsock::FD_WRITE:
        // Under TLS the session may write again once our own ciphertext has gone.
        if (m_tlsState == TlsState::Up && LastError == 0 && !flushTls())
            break;
        if (OnReadyToSend)
            OnReadyToSend(*this);
        break;
    case winsock::FD_ACCEPT:
        if (OnAccept)
            OnAccept(*this);
        break;
    case winsock::FD_CONNECT:
        connectNotice(fd, error);
        break;
    case winsock::FD_CLOSE:
        closeNotice(fd, error);
        break;
    default:
        break;
    }
}

// Runs for a refused connect too; OnConnected finds the code in LastError.
void TNimbSocket::connectNotice(int fd, uint16_t error)
{
    Connected = true;
    if (OnConnected)
        OnConnected(*this);
    // The handler may have closed the connection, opened another or begun TLS itself, so all of
    // that is tested again before implicit TLS starts.
    if (TlsImplicit && error == 0 && Connected && SocketHandle == fd && m_tlsState == TlsState::Off && !beginTls())
        failTls(LastError, SocketErrorText());
}

void TNimbSocket::closeNotice(int fd, uint16_t error)
{
    // Plaintext still in the TLS session is the session's before the end.
    if (m_tlsState == TlsState::Up && m_tls->readable() && OnDataAvailable) {
        OnDataAvailable(*this);
        // The handler may have closed this socket; the rest would then act on the wrong one.
        if (SocketHandle != fd)
            return;
        // Reading has changed LastError; OnDisconnected is to see the error of the close.
        LastError = error;
    }
    if (OnDisconnected)
        OnDisconnected(*this);
    // Closed after OnDisconnected, so the handler still has the handle. If the handler called
    // CloseConnection, the handle is already invalid and is not closed again.
    if (SocketHandle != winsock::INVALID_SOCKET)
        winsock::closesocket(SocketHandle);
    Connected = false;
    SocketHandle = winsock::INVALID_SOCKET;
    if (m_tls)
        endTls();
}

void TNimbSocket::tlsNotice(const TMessage& Message)
{
    if (int(Message.WParam) != SocketHandle || m_tlsState != TlsState::Up)
        return;
    if (Message.Msg == kTlsPeerClosed) {
        // Goes through socketNotice as an ordinary close, so both kinds of ending share one path.
        if (m_tlsClosePosted)
            socketNotice(SocketHandle, winsock::FD_CLOSE, 0);
        return;
    }
    if (!m_tlsReadPosted)
        return;
    // Lowered before the handler runs, because a ReceiveBuffer call inside it may need to post the
    // next message.
    m_tlsReadPosted = false;
    LastError = 0;
    if (OnDataAvailable)
        OnDataAvailable(*this);
}

void TNimbSocket::timerTick(uintptr_t timer)
{
    if (timer == kAttemptTimer) {
        // Window timers repeat, so this one is stopped and set again only while candidates remain.
        WindowHandle->killTimer(kAttemptTimer);
        startAttempt();
        if (m_nextCandidate < m_candidates.size())
            WindowHandle->setTimer(kAttemptTimer, kAttemptDelayMs);
        return;
    }
    if (--TimerCountdown <= 0) {
        // Closes first, so OnTimeout finds no connection left and may start a new one.
        CloseConnection();
        if (OnTimeout)
            OnTimeout(*this);
    }
}
