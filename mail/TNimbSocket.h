#pragma once

#include "platform/MessageWindow.h"
#include "platform/Tls.h"
#include "platform/WinSock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One asynchronous TCP client connection over the platform's Windows Sockets stand-in.
// Everything runs on the thread that owns the component: lookup results, socket notifications
// and the one-second countdown arrive as messages at the hidden window WindowHandle and are
// handled by WindowProc. Nothing here waits on the network or raises; failures are kept in
// LastError as Windows Sockets codes (10035 would-block is never kept, it means "try later").
class TNimbSocket {
public:
    using TSocketEvent = std::function<void(TNimbSocket& Sender)>;
    using TWindowMessageEvent = std::function<void(TMessage& Message)>;

    // The sockets API's IPv4 address record: port and address in network byte order. An IPv6
    // peer has family 23 (AF_INET6 of Windows Sockets) and its address in address6.
    struct TSockAddr {
        uint16_t family = 2; // AF_INET
        uint16_t port = 0;
        uint32_t address = 0;
        std::array<uint8_t, 8> zero{};
        std::array<uint8_t, 16> address6{};
    };
    static constexpr uint16_t kFamilyV6 = 23;
    // Head start of one connect attempt before the next address is tried beside it.
    static constexpr int kAttemptDelayMs = 250;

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
    // Address part of SockAddr := the IPv4 or IPv6 text ("::1" or "[::1]"; one trailing dot
    // of an IPv4 text is taken). A text that holds a port, is no address or is longer than any
    // address is refused: the address becomes INADDR_NONE, so the connect fails with 10013 and
    // SocketErrorText() says why.
    void SetAddressText(const std::string& text);
    void SetPort(uint16_t port);
    // Starts the asynchronous lookup (IPv4 and IPv6); does nothing while one is pending. Its end
    // calls HostResolved with LastError holding the lookup's result (11001..11004 on failure).
    // Brackets around an address and one trailing dot are taken off first; a name that holds a
    // port fails at once with 10013 and SocketErrorText() says why.
    void ResolveHost(const std::string& hostName);
    // SockAddr := the first looked-up address; Connect then tries the others too.
    void UseResolvedAddress();
    std::string GetAddressText() const;
    // Asks for read, write, connect and close notifications and starts the non-blocking connect.
    // After UseResolvedAddress every looked-up address is tried, the families taking turns
    // (the first address's family first): each attempt gets kAttemptDelayMs before the next
    // starts beside it, and a refusal starts the next at once. The first to connect wins and
    // the others are closed; OnConnected fires once, with the last failure when all fail.
    // SockAddr then holds the address that answered.
    void Connect();
    // One send / one receive: the count taken or read, or 0 (nothing now, or the peer closed).
    int SendBuffer(const void* buffer, int length);
    int ReceiveBuffer(void* buffer, int capacity);
    std::string GetLocalHostName();
    // The address of this end of the connection, empty when not connected: dotted IPv4, or an
    // IPv6 address with the "IPv6:" tag of an SMTP address literal.
    std::string GetLocalAddressText() const;
    // Bytes handed to SendBuffer that have not left yet (still in the kernel's send queue),
    // so a caller can tell a slow link that drains from a dead one; 0 when unknown or closed.
    size_t UnsentBytes() const;
    // --- TLS inside the socket: after the handshake SendBuffer and ReceiveBuffer carry
    // plaintext and the read and write notifications mean plaintext, as without TLS.
    // During the handshake the session hears nothing but its end: OnTlsDone with LastError 0
    // (TlsInfo() then tells version and cipher) or with kTlsFailed or a socket code, the
    // connection already closed and SocketErrorText() saying what failed. The handshake is
    // guarded by the TimeoutConnect countdown (OnTimeout, as for the connect); CloseConnection
    // ends it at any moment, without any event, and after it sends close_notify. The server's
    // close_notify is answered and ends the connection as a close would (OnDisconnected).
    //
    // Starts TLS on the connected socket (STARTTLS, after the server's go-ahead). Bytes the
    // session has not read yet go into the handshake, never to the session (which must drop
    // whatever it read past the go-ahead itself: RFC 3207 section 6). False
    // (LastError set, nothing started) when not connected, already under TLS or when the
    // session cannot be set up (kTlsFailed, an unreadable TlsCaFile for example). True: the
    // handshake runs and OnTlsDone follows (before StartTls returns when the very first send
    // fails).
    bool StartTls();
    // Handshake done and the connection encrypted.
    bool TlsActive() const;
    // TlsActive() and the server's certificate verified (always so when TlsRequireVerified).
    bool TlsVerified() const;
    // "TLS established (TLSv1.3, TLS_AES_256_GCM_SHA384)" once TlsActive(), else empty.
    const std::string& TlsInfo() const { return m_tlsInfo; }
    // LastError for a failure of TLS itself (a refused certificate, a broken record): our own
    // code beside the Windows Sockets ones.
    static constexpr uint16_t kTlsFailed = 19000;

    // Why LastError holds what it holds, when the layer knows more than the code (a port in
    // the server name, a TLS failure); empty otherwise.
    std::string SocketErrorText() const;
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
    TSocketEvent OnTlsDone;
    // TLS from the first byte (implicit TLS, port 465): the handshake starts as soon as the
    // connect succeeded, after OnConnected, and the server's greeting follows OnTlsDone.
    bool TlsImplicit = false;
    // PEM file of the authorities to trust; empty: the system's trust store.
    std::string TlsCaFile;
    // False: a certificate that does not verify still gets an encrypted connection, and
    // TlsVerified() says so (opportunistic encryption). Read when the handshake starts.
    bool TlsRequireVerified = true;
    // The SHA-256 fingerprint of the one certificate trusted for this server whatever the checks
    // say (the user accepted it); empty: none.
    std::string TlsPinnedCertificate;
    // The server's certificate when the last handshake failed because it was not verified;
    // its sha256 is empty otherwise.
    const tls::PeerCertificate& TlsRejectedCertificate() const { return m_tlsRejected; }
    // The name (or IP address) the server's certificate must carry; empty: the server text
    // (SMTP_Server without brackets or trailing dot), else the looked-up name, else the address.
    std::string TlsPeerName;
    std::array<uint8_t, 1024> LookupBuffer{};
    uint32_t ResolvedAddress = 0;                      // network byte order: the first IPv4 address looked up
    std::vector<winsock::IpAddress> ResolvedAddresses; // every address looked up, in order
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
    // The hidden window's messages, by kind.
    void lookupDone(const TMessage& Message);
    void socketNotice(int fd, uint16_t event, uint16_t error);
    void connectNotice(int fd, uint16_t error);
    void closeNotice(int fd, uint16_t error);
    void tlsNotice(const TMessage& Message);
    void timerTick(uintptr_t timer);

    struct Attempt {
        int fd;
        winsock::IpAddress address;
    };
    void killTimer();
    void setErrorText(uint16_t code, std::string text);
    void setPeer(const winsock::IpAddress& address);
    winsock::IpAddress peer() const;
    // Starts connecting to the next candidate; false (with LastError) when it failed at once.
    bool startAttempt();
    void startAttempts();
    // Closes every attempt but SocketHandle.
    void closeAttempts();
    // A connect notification for one of the attempts; true when the session should hear of it.
    bool attemptFinished(int fd, uint16_t error);
    enum class TlsState { Off, Handshaking, Up };
    bool beginTls();
    void continueHandshake();
    void handshakeNotice(uint16_t event, uint16_t error);
    std::string handshakeSocketError(uint16_t code) const;
    void failTls(uint16_t code, const std::string& text);
    // Sends the ciphertext waiting; true when none is left (false: would block, or LastError).
    bool flushTls();
    // Moves what the socket holds into the TLS session; false when nothing came (LastError set
    // on a failure, peerClosed on the end of the stream).
    bool pullTls(bool& peerClosed);
    void postTlsRead();
    void endTls();
    std::string tlsPeerName() const;
    // The count a send or receive returned, turned into bytes moved (0 on would-block) and LastError.
    int transferred(int n);

    std::string m_smtpServer;
    std::string m_errorText;
    uint16_t m_errorTextCode = 0;
    std::vector<winsock::IpAddress> m_candidates; // what Connect tries, in order
    size_t m_nextCandidate = 0;
    std::vector<Attempt> m_attempts; // connects under way
    uint16_t m_lastAttemptError = 0;
    bool m_socketV6 = false;
    std::unique_ptr<tls::ClientSession> m_tls;
    TlsState m_tlsState = TlsState::Off;
    std::string m_tlsOut; // ciphertext the socket has not taken yet
    size_t m_tlsOutSent = 0;
    bool m_tlsReadPosted = false;
    bool m_tlsClosePosted = false; // the server's close_notify came and was answered
    std::string m_tlsInfo;
    tls::PeerCertificate m_tlsRejected;
};
