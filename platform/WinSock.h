#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class MessageWindow;

// Our stand-in for the Windows Sockets 1.1 calls the socket component relies on, over
// non-blocking POSIX TCP sockets. Results follow the Windows rules: -1 (SOCKET_ERROR or
// INVALID_SOCKET) on failure with the Windows Sockets code in WSAGetLastError(); errno values
// are mapped to those codes. All calls except the lookup's worker run on the UI thread.
namespace winsock {

inline constexpr int INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;
inline constexpr uint32_t INADDR_NONE = 0xFFFFFFFFu;

inline constexpr long FD_READ = 1;
inline constexpr long FD_WRITE = 2;
inline constexpr long FD_OOB = 4;
inline constexpr long FD_ACCEPT = 8;
inline constexpr long FD_CONNECT = 16;
inline constexpr long FD_CLOSE = 32;

inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAEHOSTDOWN = 10064;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSASYSNOTREADY = 10091;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;
// An errno without a Windows Sockets equivalent becomes kUnmappedBase + errno.
inline constexpr int kUnmappedBase = 20000;

// The Windows Sockets code for an errno value (0 for 0).
int errorFromErrno(int error);
// The Windows Sockets code for a getaddrinfo result (0 for 0), within 11001..11004.
int errorFromLookup(int result);

int WSAGetLastError();

// An IPv4 or IPv6 address in network byte order (IPv4 in the first four bytes).
struct IpAddress {
    bool v6 = false;
    std::array<uint8_t, 16> bytes{};

    static IpAddress fromV4(uint32_t addressNet);
    uint32_t v4() const; // 0 for an IPv6 address
    bool operator==(const IpAddress&) const = default;
};

// An IPv4 text in the forms inet_addr reads, or an IPv6 text (without brackets); false when
// the text is neither.
bool parseAddress(const std::string& text, IpAddress& address);
std::string addressText(const IpAddress& address);

// Always succeeds unless a test asked it to fail; then WSASYSNOTREADY.
int WSAStartup(uint16_t version);
int WSACleanup();
// Test seam: makes every later WSAStartup fail (or succeed again).
void setStartupFails(bool fails);

// A non-blocking TCP socket, IPv4 unless asked for IPv6 (without Nagle's delay: callers
// gather their writes).
int socket(bool v6 = false);
// Starts the connect. As with an asynchronous Windows socket the answer is would-block and
// the outcome arrives as FD_CONNECT, a refusal included. An address of INADDR_NONE fails at
// once with WSAEACCES.
int connect(int s, uint32_t addressNet, uint16_t portNet);
// The same for either family; the socket must be of the address's family.
int connect(int s, const IpAddress& address, uint16_t portNet);
// One send / one receive; never raise SIGPIPE.
int send(int s, const void* buffer, int length);
int recv(int s, void* buffer, int capacity);
int closesocket(int s);
// The local end of a connected socket, network order; 0 when unknown or IPv6.
uint32_t localAddress(int s);
// The local end of a connected socket of either family; false when unknown.
bool localIpAddress(int s, IpAddress& address);
// Bytes sent but still in the kernel's send queue (not yet acknowledged by the peer);
// 0 when unknown or closed.
size_t unsentBytes(int s);

uint16_t htonShort(uint16_t value);
// Dotted IPv4 text to an address in network order; INADDR_NONE when it is not one.
uint32_t inetAddr(const char* text);
std::string inetNtoa(uint32_t addressNet);
int gethostname(char* buffer, int length);

// From now on the socket's events (FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE) reach the window
// as message msg with WParam = the socket and LParam = event | error << 16, by the rules of
// asynchronous select: FD_CONNECT once, FD_WRITE after the connect and again only after a send
// that would block, FD_READ again only after a recv, FD_CLOSE when the peer closes or resets.
int WSAAsyncSelect(int s, MessageWindow* window, uint32_t msg, long events);

// Starts a lookup of IPv4 and IPv6 addresses off the UI thread; returns its handle (never 0),
// or 0 on failure. The answer reaches the window as message msg with WParam = the handle and
// LParam = error << 16; on success the buffer holds the host entry: a 32-bit count and the
// addresses that fit, in the resolver's order, each kHostEntrySize bytes: a 32-bit family
// (4 or 6) and 16 address bytes (network order).
int WSAAsyncGetHostByName(MessageWindow* window, uint32_t msg, const std::string& name, uint8_t* buffer,
                          int bufferLength);
inline constexpr int kHostEntrySize = 20;
// The addresses of a host entry the lookup wrote.
std::vector<IpAddress> hostEntryAddresses(const uint8_t* buffer, int bufferLength);
// Drops the answer of a pending lookup.
int WSACancelAsyncRequest(int handle);

// Test seam: the resolver the lookups run (on their worker thread). Returns a Windows Sockets
// code (0 or 11001..11004) and fills the IPv4 addresses, network order. Empty restores
// getaddrinfo.
using LookupFunction = std::function<int(const std::string& name, std::vector<uint32_t>& addresses)>;
void setLookupFunction(LookupFunction lookup);
// The same seam with addresses of both families.
using AddressLookupFunction = std::function<int(const std::string& name, std::vector<IpAddress>& addresses)>;
void setAddressLookupFunction(AddressLookupFunction lookup);

} // namespace winsock
