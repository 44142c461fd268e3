#include "mail/TNimbSocket.h"

#include "platform/WinSock.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kLookupDone = WM_USER;       // $0400
constexpr uint32_t kSocketNotice = WM_USER + 1; // $0401
constexpr int kCountdownTimer = 1;
constexpr int kAttemptTimer = 2;
// The longest address text: a bracketed IPv6 address with an IPv4 tail.
constexpr size_t kMaxAddressText = 47;
constexpr long kSocketEvents = winsock::FD_READ | winsock::FD_WRITE | winsock::FD_CONNECT | winsock::FD_CLOSE;

const char* const kTextPortInServer = "\" includes a port; give the server alone and the port on its own";
const char* const kTextNotAnAddress = "\" is not an IP address";
const char* const kTextNotAName = "\" is not a host name or IP address";

// What a server text names: an address or a host name (brackets and one trailing dot taken
// off), or why it names neither.
struct ServerText {
    std::string host;
    bool isAddress = false;
    winsock::IpAddress address;
    std::string problem;
};

bool allDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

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

uint16_t highWord(intptr_t value)
{
    return static_cast<uint16_t>((value >> 16) & 0xFFFF);
}

} // namespace

TNimbSocket::TNimbSocket()
    : WindowHandle(std::make_unique<MessageWindow>([this](TMessage& message) { WindowProc(message); }))
{}

TNimbSocket::~TNimbSocket()
{
    // Without a library cleanup to release them, the pending lookup and the socket are ours to end.
    if (LookupHandle != 0)
        winsock::WSACancelAsyncRequest(LookupHandle);
    LookupHandle = 0;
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
        setErrorText(winsock::WSAEACCES,
                     server.problem.empty() ? "The server \"" + text + kTextNotAnAddress : server.problem);
        return;
    }
    setPeer(server.address);
    m_candidates = {server.address};
}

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

void TNimbSocket::setErrorText(uint16_t code, std::string text)
{
    m_errorTextCode = code;
    m_errorText = std::move(text);
}

std::string TNimbSocket::SocketErrorText() const
{
    return LastError != 0 && LastError == m_errorTextCode ? m_errorText : std::string();
}

void TNimbSocket::SetPort(uint16_t port)
{
    SockAddr.port = winsock::htonShort(port);
}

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
    LookupHandle = winsock::WSAAsyncGetHostByName(WindowHandle.get(), kLookupDone, HostNameText, LookupBuffer.data(),
                                                  int(LookupBuffer.size()));
    LastError = LookupHandle == 0 ? uint16_t(winsock::WSAGetLastError()) : 0;
    if (LastError == 0)
        StartTimer(TimeoutArp);
}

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

void TNimbSocket::Connect()
{
    // SockAddr set by hand is the one address to try.
    if (m_candidates.empty() || m_candidates.front() != peer())
        m_candidates = {peer()};
    m_nextCandidate = 0;
    if (!startAttempt()) {
        LastError = m_lastAttemptError;
        return;
    }
    if (LastError == 0)
        StartTimer(TimeoutConnect);
    if (m_nextCandidate < m_candidates.size())
        WindowHandle->setTimer(kAttemptTimer, kAttemptDelayMs);
}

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
            if (m_attempts.empty()) {
                if (SocketHandle != winsock::INVALID_SOCKET)
                    winsock::closesocket(SocketHandle);
                SocketHandle = fd;
                m_socketV6 = address.v6;
            }
        }
        winsock::WSAAsyncSelect(fd, WindowHandle.get(), kSocketNotice, kSocketEvents);
        if (winsock::connect(fd, address, SockAddr.port) == 0 ||
            winsock::WSAGetLastError() == winsock::WSAEWOULDBLOCK) {
            m_attempts.push_back({fd, address});
            return true;
        }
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

bool TNimbSocket::attemptFinished(int fd, uint16_t error)
{
    auto found = std::find_if(m_attempts.begin(), m_attempts.end(), [fd](const Attempt& a) { return a.fd == fd; });
    const Attempt attempt = *found;
    m_attempts.erase(found);
    if (error == 0) {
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
    if (m_nextCandidate < m_candidates.size()) {
        WindowHandle->killTimer(kAttemptTimer);
        startAttempt();
        if (m_nextCandidate < m_candidates.size())
            WindowHandle->setTimer(kAttemptTimer, kAttemptDelayMs);
    }
    // Every one left failed at once: nothing runs any more.
    return m_attempts.empty();
}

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

int TNimbSocket::SendBuffer(const void* buffer, int length)
{
    return transferred(winsock::send(SocketHandle, buffer, length));
}

int TNimbSocket::ReceiveBuffer(void* buffer, int capacity)
{
    return transferred(winsock::recv(SocketHandle, buffer, capacity));
}

std::string TNimbSocket::GetLocalHostName()
{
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
    return (address.v6 ? "IPv6:" : "") + winsock::addressText(address);
}

size_t TNimbSocket::UnsentBytes() const
{
    if (SocketHandle == winsock::INVALID_SOCKET)
        return 0;
    return winsock::unsentBytes(SocketHandle);
}

void TNimbSocket::CloseConnection()
{
    if (LookupHandle != 0) {
        winsock::WSACancelAsyncRequest(LookupHandle);
        LookupHandle = 0;
    }
    killTimer();
    closeAttempts();
    if (SocketHandle != winsock::INVALID_SOCKET) {
        winsock::closesocket(SocketHandle);
        LastError = uint16_t(winsock::WSAGetLastError());
        SocketHandle = winsock::INVALID_SOCKET;
        Connected = false;
    }
}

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
        if (int(Message.WParam) != LookupHandle)
            return; // an answer to a lookup we no longer wait for
        killTimer();
        LastError = highWord(Message.LParam);
        if (LastError == 0) {
            std::vector<winsock::IpAddress> addresses =
                winsock::hostEntryAddresses(LookupBuffer.data(), int(LookupBuffer.size()));
            if (!addresses.empty())
                ResolvedAddresses = std::move(addresses);
            for (const winsock::IpAddress& address : ResolvedAddresses) {
                if (!address.v6) {
                    ResolvedAddress = address.v4();
                    break;
                }
            }
        }
        LookupHandle = 0;
        HostResolved();
        return;
    case kSocketNotice: {
        const int fd = int(Message.WParam);
        const uint16_t event = lowWord(Message.LParam);
        uint16_t error = highWord(Message.LParam);
        const bool attempt =
            std::any_of(m_attempts.begin(), m_attempts.end(), [fd](const Attempt& a) { return a.fd == fd; });
        if (attempt) {
            if (event != winsock::FD_CONNECT || !attemptFinished(fd, error))
                return; // another address is still being tried
            error = error == 0 ? 0 : m_lastAttemptError;
        } else if (fd != SocketHandle || SocketHandle == winsock::INVALID_SOCKET) {
            return; // a notice about a socket already closed
        }
        killTimer();
        LastError = error;
        switch (event) {
        case winsock::FD_READ:
            if (OnDataAvailable)
                OnDataAvailable(*this);
            break;
        case winsock::FD_WRITE:
            if (OnReadyToSend)
                OnReadyToSend(*this);
            break;
        case winsock::FD_ACCEPT:
            if (OnAccept)
                OnAccept(*this);
            break;
        case winsock::FD_CONNECT:
            Connected = true;
            if (OnConnected)
                OnConnected(*this);
            break;
        case winsock::FD_CLOSE:
            if (OnDisconnected)
                OnDisconnected(*this);
            if (SocketHandle != winsock::INVALID_SOCKET)
                winsock::closesocket(SocketHandle);
            Connected = false;
            SocketHandle = winsock::INVALID_SOCKET;
            break;
        default:
            break;
        }
        return;
    }
    case WM_TIMER:
        if (Message.WParam == kAttemptTimer) {
            WindowHandle->killTimer(kAttemptTimer);
            startAttempt();
            if (m_nextCandidate < m_candidates.size())
                WindowHandle->setTimer(kAttemptTimer, kAttemptDelayMs);
            return;
        }
        if (--TimerCountdown <= 0) {
            CloseConnection();
            if (OnTimeout)
                OnTimeout(*this);
        }
        return;
    case WM_QUERYENDSESSION:
        Message.Result = 1;
        return;
    default:
        Message.Result = 0;
        return;
    }
}
