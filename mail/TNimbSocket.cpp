#include "mail/TNimbSocket.h"

#include "platform/WinSock.h"

#include <cstring>

namespace {

constexpr uint32_t kLookupDone = WM_USER;       // $0400
constexpr uint32_t kSocketNotice = WM_USER + 1; // $0401
constexpr int kCountdownTimer = 1;
constexpr size_t kMaxAddressText = 31;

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
    LastError = SocketHandle == winsock::INVALID_SOCKET ? uint16_t(winsock::WSAGetLastError()) : 0;
}

void TNimbSocket::SetAddressText(const std::string& text)
{
    // A longer text is no address we could have been given on purpose: refuse it, never cut it.
    SockAddr.address = text.size() > kMaxAddressText ? winsock::INADDR_NONE : winsock::inetAddr(text.c_str());
}

void TNimbSocket::SetPort(uint16_t port)
{
    SockAddr.port = winsock::htonShort(port);
}

void TNimbSocket::ResolveHost(const std::string& hostName)
{
    if (LookupHandle != 0)
        return;
    HostNameText = hostName.substr(0, hostName.find('\0'));
    LookupHandle = winsock::WSAAsyncGetHostByName(WindowHandle.get(), kLookupDone, HostNameText, LookupBuffer.data(),
                                                  int(LookupBuffer.size()));
    LastError = LookupHandle == 0 ? uint16_t(winsock::WSAGetLastError()) : 0;
    if (LastError == 0)
        StartTimer(TimeoutArp);
}

void TNimbSocket::UseResolvedAddress()
{
    SockAddr.address = ResolvedAddress;
}

std::string TNimbSocket::GetAddressText() const
{
    return winsock::inetNtoa(SockAddr.address);
}

void TNimbSocket::Connect()
{
    winsock::WSAAsyncSelect(SocketHandle, WindowHandle.get(), kSocketNotice,
                            winsock::FD_READ | winsock::FD_WRITE | winsock::FD_CONNECT | winsock::FD_CLOSE);
    if (winsock::connect(SocketHandle, SockAddr.address, SockAddr.port) != 0) {
        int error = winsock::WSAGetLastError();
        LastError = error == winsock::WSAEWOULDBLOCK ? 0 : uint16_t(error);
    }
    if (LastError == 0)
        StartTimer(TimeoutConnect);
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
    if (SocketHandle == winsock::INVALID_SOCKET)
        return {};
    uint32_t address = winsock::localAddress(SocketHandle);
    return address == 0 ? std::string() : winsock::inetNtoa(address);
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
            uint32_t count = 0;
            std::memcpy(&count, LookupBuffer.data(), 4);
            if (count > 0)
                std::memcpy(&ResolvedAddress, LookupBuffer.data() + 4, 4);
        }
        LookupHandle = 0;
        HostResolved();
        return;
    case kSocketNotice: {
        if (int(Message.WParam) != SocketHandle)
            return; // a notice about a socket already closed
        killTimer();
        const uint16_t event = lowWord(Message.LParam);
        LastError = highWord(Message.LParam);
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
