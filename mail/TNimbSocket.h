#pragma once

#include "platform/MessageWindow.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// One asynchronous TCP client connection over the platform's Windows Sockets stand-in.
// Everything runs on the thread that owns the component: lookup results, socket notifications
// and the one-second countdown arrive as messages at the hidden window WindowHandle and are
// handled by WindowProc. Nothing here waits on the network or raises; failures are kept in
// LastError as Windows Sockets codes (10035 would-block is never kept, it means "try later").
class TNimbSocket {
public:
    using TSocketEvent = std::function<void(TNimbSocket& Sender)>;
    using TWindowMessageEvent = std::function<void(TMessage& Message)>;

    // The sockets API's IPv4 address record: port and address in network byte order.
    struct TSockAddr {
        uint16_t family = 2; // AF_INET
        uint16_t port = 0;
        uint32_t address = 0;
        std::array<uint8_t, 8> zero{};
    };

    TNimbSocket();
    virtual ~TNimbSocket();
    TNimbSocket(const TNimbSocket&) = delete;
    TNimbSocket& operator=(const TNimbSocket&) = delete;

    // Library state. There is no library to load here; the states and results are kept so
    // callers see the same behaviour. A start made to fail (platform seam) returns false.
    bool LoadWinsock(const std::string& libraryName = {});
    bool StartWinsock();
    void StopWinsock();
    void UnloadWinsock();

    // Makes the TCP socket unless one exists; LastError 0 on success.
    void CreateSocket();
    // Address part of SockAddr := the dotted text. A text of more than 31 characters is refused:
    // the address becomes INADDR_NONE, so the connect fails with an invalid-address code.
    void SetAddressText(const std::string& text);
    void SetPort(uint16_t port);
    // Starts the asynchronous lookup (IPv4 only); does nothing while one is pending. Its end
    // calls HostResolved with LastError holding the lookup's result (11001..11004 on failure).
    void ResolveHost(const std::string& hostName);
    void UseResolvedAddress();
    std::string GetAddressText() const;
    // Asks for read, write, connect and close notifications and starts the non-blocking connect.
    void Connect();
    // One send / one receive: the count taken or read, or 0 (nothing now, or the peer closed).
    int SendBuffer(const void* buffer, int length);
    int ReceiveBuffer(void* buffer, int capacity);
    std::string GetLocalHostName();
    // The dotted address of this end of the connection, empty when not connected.
    std::string GetLocalAddressText() const;
    // Bytes handed to SendBuffer that have not left yet (still in the kernel's send queue),
    // so a caller can tell a slow link that drains from a dead one; 0 when unknown or closed.
    size_t UnsentBytes() const;
    // Cancels the lookup, stops the countdown, closes the socket.
    void CloseConnection();
    // (Re)arms the countdown in whole seconds, or stops it with 0.
    void StartTimer(int seconds);
    // A lookup finished (with or without error); the base version fires OnHostResolved.
    virtual void HostResolved();

    const std::string& SMTP_Server() const { return m_smtpServer; }
    // Stores the text and sorts it into ServerAddress (first character a digit) or
    // ServerHostName; an empty text changes neither.
    void setSMTP_Server(const std::string& text);

    // The hidden window's procedure.
    void WindowProc(TMessage& Message);

    std::unique_ptr<MessageWindow> WindowHandle;
    int SocketHandle = -1;
    TSockAddr SockAddr;
    bool Connected = false;
    bool LibraryLoaded = false;
    bool Started = false;
    TWindowMessageEvent OnWindowMessage; // every message numbered above $0401
    TSocketEvent OnHostResolved;
    TSocketEvent OnConnected;
    TSocketEvent OnDisconnected;
    TSocketEvent OnTimeout;
    TSocketEvent OnDataAvailable;
    TSocketEvent OnReadyToSend;
    TSocketEvent OnAccept;
    std::array<uint8_t, 1024> LookupBuffer{};
    uint32_t ResolvedAddress = 0; // network byte order
    int LookupHandle = 0;
    int32_t TimeoutConnect = 0; // seconds, 0 = no countdown
    int32_t TimeoutArp = 0;     // seconds, 0 = no countdown
    int TimerCountdown = 0;
    int TimerId = 0;
    std::string HostNameText;
    std::string ServerAddress;
    std::string ServerHostName;
    uint16_t SMTP_Port = 0;
    uint16_t LastError = 0;

private:
    void killTimer();
    // The count a send or receive returned, turned into bytes moved (0 on would-block) and LastError.
    int transferred(int n);

    std::string m_smtpServer;
};
