/*
 * Gives Windows Sockets style calls over Linux sockets and Qt's event loop. connect, send and recv
 * turn errno into a Windows code kept per thread, while readiness reaches a MessageWindow as
 * messages: WSAAsyncSelect files a SelectWatcher under the descriptor, and the socket calls arm
 * its notifiers. Host lookups run on detached threads, which post their answer to a dispatcher
 * object that fills the caller's buffer and sends the message. Neither the watcher map nor the
 * lookup map has a lock, so the calls that use them belong on the UI thread.
 */
#include "platform/WinSock.h"

#include "platform/MessageWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <map>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace winsock {

namespace {

// One per thread, so a failure on one thread does not overwrite the code another is about to read.
thread_local int t_lastError = 0;
bool g_startupFails = false;

int fail(int code)
{
    t_lastError = code;
    return SOCKET_ERROR;
}

int failErrno()
{
    return fail(errorFromErrno(errno));
}

const QEvent::Type kDeferredConnect = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kLookupDone = static_cast<QEvent::Type>(QEvent::registerEventType());

// Watches one socket and turns the level-triggered notifiers into the edge-like events of
// asynchronous select: each notifier is switched off when it fires and on again only by the
// call that makes the next event possible (recv for FD_READ, a blocked send for FD_WRITE).
class SelectWatcher final : public QObject {
public:
    SelectWatcher(int fd, MessageWindow* window, uint32_t msg, long events)
        : m_fd(fd)
        , m_window(window)
        , m_msg(msg)
        , m_events(events)
        , m_read(fd, QSocketNotifier::Read)
        , m_write(fd, QSocketNotifier::Write)
    {
        // Both start off: a socket not yet connected can already count as readable or writable and
        // would give false events.
        m_read.setEnabled(false);
        m_write.setEnabled(false);
        connect(&m_read, &QSocketNotifier::activated, this, [this] { readReady(); });
        connect(&m_write, &QSocketNotifier::activated, this, [this] { writeReady(); });
    }

    // A socket turns writable when its connect ends, whether it succeeded or failed; m_connecting
    // tells writeReady() to take that first signal as the connect's outcome.
    void connecting() { m_write.setEnabled(true), m_connecting = true; }
    void connectFailed(int error)
    {
        m_deferredError = error;
        // Posted, not delivered at once, so that connect() returns to its caller before the window
        // hears of the failure.
        QCoreApplication::postEvent(this, new QEvent(kDeferredConnect));
    }
    void received()
    {
        // At the end of the stream a socket stays readable for ever, so arming again after
        // m_closed would repeat FD_CLOSE without end.
        if (!m_closed && !m_connecting)
            m_read.setEnabled(true);
    }
    void sendBlocked()
    {
        if (!m_closed)
            m_write.setEnabled(true);
    }
    // No more events; deleted as soon as no callback of ours is running.
    void disarm()
    {
        m_dead = true;
        m_read.setEnabled(false);
        m_write.setEnabled(false);
        if (m_depth == 0)
            delete this;
        else
            deleteLater();
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == kDeferredConnect) {
            m_connecting = false;
            deliver(FD_CONNECT, m_deferredError);
            return true;
        }
        return QObject::event(event);
    }

private:
    void deliver(long event, int error)
    {
        if (m_dead || !(m_events & event) || !m_window)
            return;
        // The handler may close this socket, which calls disarm(). A depth above 0 makes that a
        // deleteLater(), so the object still exists when send() returns.
        ++m_depth;
        // The event sits in the low 16 bits and the error above them: event 1 with error 2 travels
        // as 0x20001.
        m_window->send(m_msg, static_cast<uintptr_t>(m_fd), static_cast<intptr_t>(event | (long(error) << 16)));
        --m_depth;
    }

    void readReady()
    {
        m_read.setEnabled(false);
        char probe;
        // Peeking tells data from the end of the stream without taking a byte. Data still queued
        // when the peer closes is therefore announced first, and FD_CLOSE comes only once it has
        // all been read.
        ssize_t n = ::recv(m_fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) {
            deliver(FD_READ, 0);
        } else if (n == 0) {
            m_closed = true;
            deliver(FD_CLOSE, 0);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            // A false alarm: no FD_READ goes out, so no recv would follow to switch the notifier
            // on again.
            m_read.setEnabled(true);
        } else {
            m_closed = true;
            deliver(FD_CLOSE, errorFromErrno(errno));
        }
    }

    void writeReady()
    {
        m_write.setEnabled(false);
        if (!m_connecting) {
            deliver(FD_WRITE, 0);
            return;
        }
        m_connecting = false;
        int error = 0;
        socklen_t length = sizeof error;
        // SO_ERROR holds the outcome of the finished connect, 0 for success, and reading it clears
        // it.
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        ++m_depth;
        deliver(FD_CONNECT, errorFromErrno(error));
        if (error == 0 && !m_dead) {
            // Reading starts only after FD_CONNECT was delivered, so FD_READ cannot overtake it.
            // FD_WRITE follows at once to say that sending may begin; m_dead covers a handler that
            // closed the socket in between.
            m_read.setEnabled(true);
            deliver(FD_WRITE, 0);
        }
        --m_depth;
    }

    int m_fd;
    QPointer<MessageWindow> m_window;
    uint32_t m_msg;
    long m_events;
    QSocketNotifier m_read;
    QSocketNotifier m_write;
    bool m_connecting = false;
    bool m_closed = false;
    bool m_dead = false;
    int m_depth = 0;
    int m_deferredError = 0;
};

// Maps a descriptor to its live watcher. A watcher taken out of the map has to be disarmed, as
// nothing else deletes it.
std::map<int, SelectWatcher*>& watchers()
{
    static std::map<int, SelectWatcher*> map;
    return map;
}

SelectWatcher* watcherOf(int s)
{
    auto found = watchers().find(s);
    return found == watchers().end() ? nullptr : found->second;
}

// --- host lookup

std::mutex g_lookupMutex;
// Guarded by g_lookupMutex; empty means systemLookup.
AddressLookupFunction g_lookupFunction;

int systemLookup(const std::string& name, std::vector<IpAddress>& addresses)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo lists each address once per type, as stream, datagram and
    // raw.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    int status = ::getaddrinfo(name.c_str(), nullptr, &hints, &result);
    if (status != 0)
        return errorFromLookup(status);
    for (addrinfo* entry = result; entry; entry = entry->ai_next) {
        IpAddress address;
        if (entry->ai_family == AF_INET) {
            address = IpAddress::fromV4(reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
        } else if (entry->ai_family == AF_INET6) {
            address.v6 = true;
            std::memcpy(address.bytes.data(), &reinterpret_cast<sockaddr_in6*>(entry->ai_addr)->sin6_addr, 16);
        } else {
            continue;
        }
        // Keeps the first of equal addresses, and with it the resolver's order of preference.
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.push_back(address);
    }
    ::freeaddrinfo(result);
    return addresses.empty() ? WSANO_DATA : 0;
}

// What the answer needs, kept on the UI thread. The buffer is the caller's and must stay alive
// until the message arrives or the request is cancelled.
struct Lookup {
    int handle = 0;
    QPointer<MessageWindow> window;
    uint32_t msg = 0;
    uint8_t* buffer = nullptr;
    int bufferLength = 0;
};

class LookupDone final : public QEvent {
public:
    LookupDone(int handle, int error, std::vector<IpAddress> addresses)
        : QEvent(kLookupDone)
        , handle(handle)
        , error(error)
        , addresses(std::move(addresses))
    {}
    int handle;
    int error;
    std::vector<IpAddress> addresses;
};

std::map<int, Lookup>& lookups()
{
    static std::map<int, Lookup> map;
    return map;
}

// Receives the workers' answers on the UI thread. Lives as long as the process, so a worker
// that finishes late always has somewhere to post to.
class LookupDispatcher final : public QObject {
protected:
    bool event(QEvent* event) override
    {
        if (event->type() != kLookupDone)
            return QObject::event(event);
        auto* done = static_cast<LookupDone*>(event);
        auto found = lookups().find(done->handle);
        if (found == lookups().end())
            return true; // cancelled: the answer is dropped
        // Copied and erased before the message goes out, because the handler may start or cancel
        // lookups and so change the map.
        Lookup lookup = found->second;
        lookups().erase(found);
        if (done->error == 0 && lookup.bufferLength >= 4 + kHostEntrySize) {
            uint32_t count = 0;
            // The buffer holds a 4-byte count, then entries with the family (4 or 6) at offset 0
            // and the address at offset 4. Were an entry 20 bytes, a buffer of 100 would have room
            // for (100 - 4) / 20 = 4; further addresses are dropped.
            size_t room = (size_t(lookup.bufferLength) - 4) / kHostEntrySize;
            for (const IpAddress& address : done->addresses) {
                if (count == room)
                    break;
                uint8_t* entry = lookup.buffer + 4 + kHostEntrySize * count;
                const uint32_t family = address.v6 ? 6 : 4;
                std::memcpy(entry, &family, 4);
                std::memcpy(entry + 4, address.bytes.data(), 16);
                ++count;
            }
            std::memcpy(lookup.buffer, &count, 4);
        }
        // The message carries the request's handle first, then the error in the upper bits, 0 for
        // success.
        if (lookup.window)
            lookup.window->send(lookup.msg, static_cast<uintptr_t>(lookup.handle),
                                static_cast<intptr_t>(long(done->error) << 16));
        return true;
    }
};

LookupDispatcher* dispatcher()
{
    // The object belongs to the thread that makes the first call and gets its events there, so the
    // first lookup must be started on the UI thread.
    static LookupDispatcher* instance = new LookupDispatcher;
    return instance;
}

} // namespace

int errorFromErrno(int error)
{
    switch (error) {
    case 0:
        return 0;
    case EINTR:
        return WSAEINTR;
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    // On Linux EWOULDBLOCK is the same number as EAGAIN, so this case covers both. EINPROGRESS
    // joins them because Windows Sockets reports a connect under way as WSAEWOULDBLOCK.
    case EAGAIN:
    case EINPROGRESS:
        return WSAEWOULDBLOCK;
    case EALREADY:
        return WSAEALREADY;
    case EBADF:
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EPROTOTYPE:
        return WSAEPROTOTYPE;
    case EPROTONOSUPPORT:
        return WSAEPROTONOSUPPORT;
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ENETRESET:
        return WSAENETRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE:
        return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case EHOSTDOWN:
        return WSAEHOSTDOWN;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    default:
        // Keeps an errno without a Windows counterpart recognisable: subtracting the base gives it
        // back.
        return kUnmappedBase + error;
    }
}

int errorFromLookup(int result)
{
    switch (result) {
    case 0:
        return 0;
    case EAI_NONAME:
        return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
        return WSATRY_AGAIN;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
        return WSANO_DATA;
#endif
    default:
        // Takes in the remaining resolver failures, such as EAI_FAIL, EAI_MEMORY and EAI_SYSTEM.
        return WSANO_RECOVERY;
    }
}

int WSAGetLastError()
{
    return t_lastError;
}

// There is nothing to start on Linux, so the version is ignored and failure comes only from
// setStartupFails().
int WSAStartup(uint16_t)
{
    return g_startupFails ? WSASYSNOTREADY : 0;
}

int WSACleanup()
{
    return 0;
}

void setStartupFails(bool fails)
{
    g_startupFails = fails;
}

IpAddress IpAddress::fromV4(uint32_t addressNet)
{
    IpAddress address;
    std::memcpy(address.bytes.data(), &addressNet, 4);
    return address;
}

uint32_t IpAddress::v4() const
{
    uint32_t addressNet = 0;
    // An IPv6 address gives 0, which localAddress() passes on as "none".
    if (!v6)
        std::memcpy(&addressNet, bytes.data(), 4);
    return addressNet;
}

bool parseAddress(const std::string& text, IpAddress& address)
{
    if (text.find('\0') != std::string::npos)
        return false;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        address = IpAddress{};
        address.v6 = true;
        std::memcpy(address.bytes.data(), &v6, 16);
        return true;
    }
    in_addr v4{};
    if (::inet_aton(text.c_str(), &v4) == 0)
        return false;
    address = IpAddress::fromV4(v4.s_addr);
    return true;
}

std::string addressText(const IpAddress& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(address.v6 ? AF_INET6 : AF_INET, address.bytes.data(), text, sizeof text);
    return text;
}

int socket(bool v6)
{
    // Non-blocking, so connect() returns at once and its outcome comes as an event; close-on-exec
    // keeps the descriptor out of programs started later.
    int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failErrno();
    // Writers gather their bytes themselves; Nagle would only hold back the last segment of each
    // burst until the peer's delayed acknowledgement.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    t_lastError = 0;
    return fd;
}

int connect(int s, uint32_t addressNet, uint16_t portNet)
{
    return connect(s, IpAddress::fromV4(addressNet), portNet);
}

int connect(int s, const IpAddress& address, uint16_t portNet)
{
    // A limited broadcast needs SO_BROADCAST, which TCP never has: refused as POSIX does.
    if (!address.v6 && address.v4() == INADDR_NONE)
        return fail(WSAEACCES);
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (address.v6) {
        auto* peer = reinterpret_cast<sockaddr_in6*>(&storage);
        peer->sin6_family = AF_INET6;
        peer->sin6_port = portNet;
        std::memcpy(&peer->sin6_addr, address.bytes.data(), 16);
        length = sizeof *peer;
    } else {
        auto* peer = reinterpret_cast<sockaddr_in*>(&storage);
        peer->sin_family = AF_INET;
        peer->sin_port = portNet;
        peer->sin_addr.s_addr = address.v4();
        length = sizeof *peer;
    }
    // WSAAsyncSelect must have come before: without a watcher the connect still runs, but no
    // FD_CONNECT reports its end.
    SelectWatcher* watcher = watcherOf(s);
    if (::connect(s, reinterpret_cast<sockaddr*>(&storage), length) == 0) {
        if (watcher)
            watcher->connecting(); // the write notifier reports the connect at once
        return 0;
    }
    // Saved at once, since the calls that follow may change errno.
    int error = errno;
    if (error == EINPROGRESS) {
        if (watcher)
            watcher->connecting();
        return fail(WSAEWOULDBLOCK);
    }
    switch (error) {
    case ECONNREFUSED:
    case ETIMEDOUT:
    case ENETUNREACH:
    case EHOSTUNREACH:
        // Windows Sockets reports these through the connect notification, so we do too.
        if (watcher) {
            watcher->connectFailed(errorFromErrno(error));
            return fail(WSAEWOULDBLOCK);
        }
        break;
    default:
        break;
    }
    return fail(errorFromErrno(error));
}

int send(int s, const void* buffer, int length)
{
    // MSG_NOSIGNAL turns a write to a broken connection into EPIPE, reported as WSAECONNRESET,
    // where SIGPIPE would end the process.
    ssize_t n = ::send(s, buffer, size_t(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
        t_lastError = 0;
        return int(n);
    }
    int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK) {
        // Only a send that took nothing arms FD_WRITE. After a partial send the caller has to go
        // on sending until it gets WSAEWOULDBLOCK, or no event will tell it to continue.
        if (SelectWatcher* watcher = watcherOf(s))
            watcher->sendBlocked();
    }
    return fail(errorFromErrno(error));
}

int recv(int s, void* buffer, int capacity)
{
    ssize_t n = ::recv(s, buffer, size_t(capacity), MSG_DONTWAIT);
    // Saved before the watcher is touched, because switching a notifier on may change errno.
    int error = errno;
    if (SelectWatcher* watcher = watcherOf(s))
        watcher->received();
    if (n >= 0) {
        t_lastError = 0;
        return int(n);
    }
    return fail(errorFromErrno(error));
}

int closesocket(int s)
{
    // The watcher goes before the descriptor is closed: the system may give the same number to the
    // next socket, which would then find a stale watcher and notifiers.
    auto found = watchers().find(s);
    if (found != watchers().end()) {
        SelectWatcher* watcher = found->second;
        watchers().erase(found);
        watcher->disarm();
    }
    if (::close(s) != 0)
        return failErrno();
    t_lastError = 0;
    return 0;
}

uint32_t localAddress(int s)
{
    IpAddress address;
    return localIpAddress(s, address) ? address.v4() : 0;
}

bool localIpAddress(int s, IpAddress& address)
{
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return false;
    if (local.ss_family == AF_INET) {
        address = IpAddress::fromV4(reinterpret_cast<sockaddr_in*>(&local)->sin_addr.s_addr);
        return address.v4() != 0;
    }
    if (local.ss_family != AF_INET6)
        return false;
    address = IpAddress{};
    address.v6 = true;
    std::memcpy(address.bytes.data(), &reinterpret_cast<sockaddr_in6*>(&local)->sin6_addr, 16);
    return address.bytes != std::array<uint8_t, 16>{};
}

size_t unsentBytes(int s)
{
    // Before the connect completes (or after it failed) the queue holds the SYN, no data.
    tcp_info info{};
    socklen_t length = sizeof info;
    if (s < 0 || ::getsockopt(s, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return 0;
    if (info.tcpi_state != TCP_ESTABLISHED && info.tcpi_state != TCP_CLOSE_WAIT)
        return 0;
    int queued = 0;
    // SIOCOUTQ counts bytes the peer has not acknowledged, so data already on the wire is included
    // until its acknowledgement arrives.
    if (::ioctl(s, SIOCOUTQ, &queued) != 0 || queued < 0)
        return 0;
    return size_t(queued);
}

uint16_t htonShort(uint16_t value)
{
    return htons(value);
}

uint32_t inetAddr(const char* text)
{
    // inet_aton reads what inet_addr always read: "127.1", hex and octal parts included.
    in_addr address{};
    if (::inet_aton(text, &address) == 0)
        return INADDR_NONE;
    return address.s_addr;
}

std::string inetNtoa(uint32_t addressNet)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr address{};
    address.s_addr = addressNet;
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

int gethostname(char* buffer, int length)
{
    if (::gethostname(buffer, size_t(length)) != 0)
        return failErrno();
    t_lastError = 0;
    return 0;
}

// Replaces an earlier registration of the same socket. The new watcher's notifiers are off until
// connect() or recv() arms them, so call this before connect().
int WSAAsyncSelect(int s, MessageWindow* window, uint32_t msg, long events)
{
    auto found = watchers().find(s);
    if (found != watchers().end()) {
        found->second->disarm();
        watchers().erase(found);
    }
    watchers()[s] = new SelectWatcher(s, window, msg, events);
    t_lastError = 0;
    return 0;
}

int WSAAsyncGetHostByName(MessageWindow* window, uint32_t msg, const std::string& name, uint8_t* buffer,
                          int bufferLength)
{
    static int nextHandle = 0;
    if (++nextHandle <= 0)
        nextHandle = 1;
    const int handle = nextHandle;
    // Entered before the thread starts, so the answer finds it. Window and buffer stay here and
    // are not given to the worker, which knows only the handle.
    lookups()[handle] = Lookup{handle, window, msg, buffer, bufferLength};
    AddressLookupFunction lookup;
    {
        std::lock_guard lock(g_lookupMutex);
        // Copied under the lock, so a later change of the function does not affect a lookup
        // already started.
        lookup = g_lookupFunction ? g_lookupFunction : AddressLookupFunction(systemLookup);
    }
    QObject* receiver = dispatcher();
    std::thread([handle, name, lookup, receiver] {
        std::vector<IpAddress> addresses;
        int error = lookup(name, addresses);
        // postEvent may be called from any thread and takes over the event; the answer is then
        // handled on the dispatcher's thread.
        QCoreApplication::postEvent(receiver, new LookupDone(handle, error, std::move(addresses)));
    }).detach();
    t_lastError = 0;
    return handle;
}

int WSACancelAsyncRequest(int handle)
{
    // The worker is not stopped; its late answer finds no entry and is dropped. The buffer is
    // written only on the dispatcher's thread, so after a cancel there the caller may release it.
    if (lookups().erase(handle) == 0)
        return fail(WSAEINVAL);
    t_lastError = 0;
    return 0;
}

std::vector<IpAddress> hostEntryAddresses(const uint8_t* buffer, int bufferLength)
{
    std::vector<IpAddress> addresses;
    if (bufferLength < 4)
        return addresses;
    uint32_t count = 0;
    std::memcpy(&count, buffer, 4);
    // The stored count is cut to what the buffer can hold: a count of 9 with room for 4 entries
    // reads 4.
    count = std::min<uint32_t>(count, uint32_t((bufferLength - 4) / kHostEntrySize));
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = buffer + 4 + kHostEntrySize * i;
        uint32_t family = 0;
        std::memcpy(&family, entry, 4);
        IpAddress address;
        address.v6 = family == 6;
        std::memcpy(address.bytes.data(), entry + 4, 16);
        addresses.push_back(address);
    }
    return addresses;
}

void setLookupFunction(LookupFunction lookup)
{
    // An empty function must be passed on as empty: wrapped in the lambda below it would count as
    // set, and calling it would throw instead of using the system's lookup.
    if (!lookup) {
        setAddressLookupFunction({});
        return;
    }
    setAddressLookupFunction([lookup](const std::string& name, std::vector<IpAddress>& addresses) {
        std::vector<uint32_t> v4;
        const int error = lookup(name, v4);
        for (uint32_t address : v4)
            addresses.push_back(IpAddress::fromV4(address));
        return error;
    });
}

void setAddressLookupFunction(AddressLookupFunction lookup)
{
    // The lock matters because the function is replaced here while WSAAsyncGetHostByName may be
    // copying it.
    std::lock_guard lock(g_lookupMutex);
    g_lookupFunction = std::move(lookup);
}

} // namespace winsock
