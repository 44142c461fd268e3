#pragma once

#include <cstddef>
#include <memory>
#include <string>

// One TLS client connection over memory buffers (OpenSSL 3): the caller moves ciphertext
// between the network and the session (feed, takeOutput) and plaintext through read and
// write, so the socket under it stays asynchronous and keeps its own notifications, countdowns
// and error codes. The server's certificate is verified against the system's trust store or a
// given CA file, with the peer's host name or IP address checked; SNI is sent for a name; TLS
// 1.2 at least, no renegotiation. Nothing here waits, raises or touches a socket.
namespace tls {

enum class Result {
    Done,     // the call did what it was asked
    WantMore, // it needs more ciphertext from the network first
    Closed,   // the peer ended the TLS session (close_notify)
    Failed,   // errorText() says why; the session is unusable
};

// A server's certificate as a person checks it: who it names, who signed it, and its SHA-256
// fingerprint in upper-case hex pairs joined by ':', as browsers and mail clients show it.
struct PeerCertificate {
    std::string subject; // one line, RFC 2253 ("CN=mail.example.org,O=Example")
    std::string issuer;
    std::string sha256; // empty: no certificate seen
};

// A fingerprint as users copy it (any case, with or without ':' or blanks) in the form above;
// empty when it is not 32 bytes of hex.
std::string normalFingerprint(const std::string& text);

class ClientSession final {
public:
    // peerName: the host name or IP address text the certificate must carry. caFile: a PEM
    // file of the authorities to trust; empty means the system's store. requireVerified
    // false: the certificate is checked the same way but a failed check does not end the
    // handshake (verified() tells), for opportunistic encryption. Null (and why in error) when
    // the session cannot be set up, for example an unreadable CA file.
    static std::unique_ptr<ClientSession> create(const std::string& peerName, const std::string& caFile,
                                                 std::string& error, bool requireVerified = true);
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    // Ciphertext that arrived from the network.
    void feed(const void* data, size_t size);
    // Appends the ciphertext waiting to go out to out and forgets it.
    void takeOutput(std::string& out);
    size_t pendingOutput() const;

    // Trusts exactly the certificate with this SHA-256 fingerprint (normalFingerprint's forms)
    // for this session, whatever the chain and name checks say of it, as mail clients do for a
    // certificate the user accepted for a server. Any other certificate is checked as usual.
    // Before the handshake.
    void pinCertificate(const std::string& sha256);
    // The server's certificate once the handshake has seen it (also when it was refused).
    const PeerCertificate& peerCertificate() const;
    // True when the last failure was the server's certificate not being verified.
    bool certificateRejected() const { return m_certificateRejected; }

    // Drives the handshake as far as the ciphertext fed so far allows.
    Result handshake();
    bool established() const { return m_established; }
    // Established, and the certificate checked out for the peer's name.
    bool verified() const;
    // Plaintext: read gives the count (then Done), or 0 with WantMore, Closed or Failed.
    size_t read(void* buffer, size_t capacity, Result& result);
    // True when a read now would give plaintext without more ciphertext from the network.
    bool readable();
    // Takes all of data (it goes to the output); Failed only on a broken session.
    Result write(const void* data, size_t size);
    // Queues close_notify.
    void close();

    // "TLS: what failed (server NAME)" for the last failure.
    const std::string& errorText() const { return m_errorText; }
    // The same form for a failure the caller saw, such as the server closing mid-handshake.
    std::string describe(const std::string& what) const;
    // "TLSv1.3, TLS_AES_256_GCM_SHA384" once established.
    std::string info() const;

private:
    struct Handles;
    ClientSession(std::unique_ptr<Handles> handles, std::string peerName);
    Result failed(int sslResult);

    std::unique_ptr<Handles> m_handles;
    std::string m_peerName;
    std::string m_errorText;
    bool m_established = false;
    bool m_certificateRejected = false;
};

} // namespace tls
