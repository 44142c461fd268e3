/*
 * Runs the client end of a TLS connection through OpenSSL, with two memory BIOs where a socket
 * would be. create prepares the context, the connection and the name check; feed then fills the
 * input BIO, handshake, read and write work on it or add to the output BIO, and takeOutput empties
 * that. A call that does not succeed goes through failed, which sorts it into waiting, closed or
 * broken. The verification callback leaves the server's certificate and a pin match in Handles,
 * where peerCertificate and verified find them. SSL_get_error also looks at the thread's error
 * queue, so the queue is cleared before each handshake, read, peek, write or shutdown.
 */
#include "platform/Tls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cctype>

namespace tls {

namespace {

// Decides in create whether the certificate is checked for an address or a host name. Sixteen
// bytes hold the larger, IPv6, form.
bool isIpAddress(const std::string& text)
{
    unsigned char buffer[16];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

// The reason of the newest OpenSSL error, or the fallback.
std::string lastReason(const char* fallback)
{
    // The text is looked up before the queue is cleared. A code without a known reason gives null,
    // and so the fallback.
    unsigned long code = ERR_peek_last_error();
    const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
    ERR_clear_error();
    return reason ? reason : fallback;
}

std::string nameText(const X509_NAME* name)
{
    BIO* out = BIO_new(BIO_s_mem());
    if (!out)
        return {};
    // Without the ESC_MSB flag, letters beyond ASCII stay readable UTF-8 instead of becoming
    // backslash escapes.
    X509_NAME_print_ex(out, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    // The BIO's bytes have no terminating NUL, so the size decides; the copy must be made before
    // BIO_free releases them.
    std::string text(data && size > 0 ? data : "", size > 0 ? size_t(size) : 0);
    BIO_free(out);
    return text;
}

PeerCertificate certificateOf(X509* certificate)
{
    PeerCertificate peer;
    peer.subject = nameText(X509_get_subject_name(certificate));
    peer.issuer = nameText(X509_get_issuer_name(certificate));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // If the digest fails, sha256 stays empty, which counts as no certificate seen. Otherwise 32
    // bytes become 64 digits and 31 colons, byte 0x3F giving "3F".
    if (X509_digest(certificate, EVP_sha256(), digest, &length) == 1) {
        static const char hex[] = "0123456789ABCDEF";
        for (unsigned int i = 0; i < length; ++i) {
            if (i > 0)
                peer.sha256 += ':';
            peer.sha256 += hex[digest[i] >> 4];
            peer.sha256 += hex[digest[i] & 0x0F];
        }
    }
    return peer;
}

} // namespace

// Drops colons and blanks wherever they stand and rebuilds the pairs, so the result has exactly
// the form certificateOf writes. verify compares the two as plain strings and depends on that.
std::string normalFingerprint(const std::string& text)
{
    std::string digits;
    for (const char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += char(std::toupper(static_cast<unsigned char>(c)));
        else if (c != ':' && c != ' ')
            return {};
    }
    // SHA-256 has 32 bytes, hence 64 digits; a shorter or longer digest is refused as a whole.
    if (digits.size() != 64)
        return {};
    std::string pairs;
    for (size_t i = 0; i < digits.size(); i += 2)
        pairs += (i > 0 ? ":" : "") + digits.substr(i, 2);
    return pairs;
}

// Keeps the OpenSSL objects out of the header. The SSL object holds a plain pointer to this
// struct, so it must stay at one address; moving the unique_ptr does not change that.
struct ClientSession::Handles {
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    BIO* input = nullptr;  // owned by ssl
    BIO* output = nullptr; // owned by ssl
    std::string pinned;    // the one certificate trusted whatever the checks say
    bool pinnedMatched = false;
    bool requireVerified = true; // false: a failed check is noted, not the end of the handshake
    PeerCertificate peer;
    ~Handles()
    {
        // Frees both BIOs too, once SSL_set_bio has handed them over. Null is accepted, so a
        // half-built session can be destroyed.
        SSL_free(ssl);
        SSL_CTX_free(context);
    }

    // OpenSSL's verdict on each certificate of the chain: the server's own is noted, and a
    // failed check passes for the pinned certificate, or goes on unverified when verification
    // is not required (SSL_get_verify_result keeps the failure for verified()).
    static int verify(int ok, X509_STORE_CTX* store)
    {
        auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        auto* self = ssl ? static_cast<Handles*>(SSL_get_app_data(ssl)) : nullptr;
        if (!self)
            return ok;
        // get0_cert gives the server's own certificate even while an authority further up the
        // chain is being checked. It is noted before the verdict is looked at, so a refused
        // certificate can still be shown, and the pin below has something to compare with.
        if (X509* server = X509_STORE_CTX_get0_cert(store); server && self->peer.sha256.empty())
            self->peer = certificateOf(server);
        if (ok == 1)
            return 1;
        // Returning 1 lets the handshake go on but leaves the failure in the verify result, so the
        // match is remembered separately for verified.
        if (!self->pinned.empty() && self->pinned == self->peer.sha256) {
            self->pinnedMatched = true;
            return 1;
        }
        return self->requireVerified ? 0 : 1;
    }
};

std::unique_ptr<ClientSession> ClientSession::create(const std::string& peerName, const std::string& caFile,
                                                     std::string& error, bool requireVerified)
{
    ERR_clear_error();
    auto handles = std::make_unique<Handles>();
    const std::string where = " (server " + peerName + ")";
    handles->context = SSL_CTX_new(TLS_client_method());
    if (!handles->context) {
        error = "TLS: " + lastReason("cannot set up TLS") + where;
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(handles->context, TLS1_2_VERSION);
    SSL_CTX_set_options(handles->context, SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_verify(handles->context, SSL_VERIFY_PEER, nullptr);
    handles->requireVerified = requireVerified;
    const bool trusted = caFile.empty() ? SSL_CTX_set_default_verify_paths(handles->context) == 1
                                        : SSL_CTX_load_verify_locations(handles->context, caFile.c_str(), nullptr) == 1;
    if (!trusted) {
        error = caFile.empty() ? "TLS: cannot load the system's trusted certificates: " + lastReason("unknown")
                               : "TLS: cannot load the CA file " + caFile + ": " + lastReason("unknown");
        return nullptr;
    }
    handles->ssl = SSL_new(handles->context);
    handles->input = BIO_new(BIO_s_mem());
    handles->output = BIO_new(BIO_s_mem());
    if (!handles->ssl || !handles->input || !handles->output) {
        // The SSL object does not own the BIOs yet, so they are freed by hand; the handles'
        // destructor takes care of the rest.
        BIO_free(handles->input);
        BIO_free(handles->output);
        error = "TLS: " + lastReason("out of memory") + where;
        return nullptr;
    }
    // An empty input is "come back later", never the end of the stream.
    BIO_set_mem_eof_return(handles->input, -1);
    SSL_set_bio(handles->ssl, handles->input, handles->output);
    SSL_set_connect_state(handles->ssl);
    SSL_set_app_data(handles->ssl, handles.get());
    // Set on the connection rather than the context, since the callback finds its Handles through
    // the app data stored just above.
    SSL_set_verify(handles->ssl, SSL_VERIFY_PEER, &Handles::verify);
    X509_VERIFY_PARAM* check = SSL_get0_param(handles->ssl);
    bool named = false;
    if (isIpAddress(peerName)) {
        // An address is matched against the certificate's IP entries, and no SNI goes out because
        // that extension carries host names only.
        named = X509_VERIFY_PARAM_set1_ip_asc(check, peerName.c_str()) == 1;
    } else {
        // "*.example.org" still matches a host, but a wildcard within a label, such as
        // "w*.example.org", does not.
        X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        named = X509_VERIFY_PARAM_set1_host(check, peerName.c_str(), peerName.size()) == 1 &&
                SSL_set_tlsext_host_name(handles->ssl, peerName.c_str()) == 1;
    }
    // OpenSSL takes an empty host name as "check no name" and reports success, so emptiness has to
    // be tested separately.
    if (!named || peerName.empty()) {
        error = "TLS: no name to check the certificate against" + where;
        return nullptr;
    }
    return std::unique_ptr<ClientSession>(new ClientSession(std::move(handles), peerName));
}

ClientSession::ClientSession(std::unique_ptr<Handles> handles, std::string peerName)
    : m_handles(std::move(handles))
    , m_peerName(std::move(peerName))
{}

// Defined here because destroying the unique_ptr needs the complete Handles type, which the header
// only declares.
ClientSession::~ClientSession() = default;

void ClientSession::feed(const void* data, size_t size)
{
    if (size > 0)
        BIO_write(m_handles->input, data, int(size));
}

void ClientSession::takeOutput(std::string& out)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(m_handles->output, &data);
    if (size <= 0)
        return;
    // data points into the BIO's own buffer, so it is copied before the reset discards it.
    out.append(data, size_t(size));
    (void)BIO_reset(m_handles->output);
}

size_t ClientSession::pendingOutput() const
{
    return BIO_ctrl_pending(m_handles->output);
}

Result ClientSession::handshake()
{
    if (m_established)
        return Result::Done;
    ERR_clear_error();
    const int result = SSL_do_handshake(m_handles->ssl);
    if (result == 1) {
        m_established = true;
        return Result::Done;
    }
    return failed(result);
}

size_t ClientSession::read(void* buffer, size_t capacity, Result& result)
{
    ERR_clear_error();
    size_t count = 0;
    const int status = SSL_read_ex(m_handles->ssl, buffer, capacity, &count);
    if (status == 1) {
        result = Result::Done;
        return count;
    }
    result = failed(status);
    return 0;
}

bool ClientSession::readable()
{
    // Bytes of a record already decrypted are no longer in the input BIO, so they are asked for
    // first.
    if (SSL_pending(m_handles->ssl) > 0)
        return true;
    if (BIO_ctrl_pending(m_handles->input) == 0)
        return false;
    // A whole record may wait unprocessed; peeking processes it without taking its bytes.
    ERR_clear_error();
    char probe;
    size_t count = 0;
    const bool data = SSL_peek_ex(m_handles->ssl, &probe, 1, &count) == 1;
    ERR_clear_error();
    return data;
}

Result ClientSession::write(const void* data, size_t size)
{
    ERR_clear_error();
    size_t written = 0;
    // Partial writes are not enabled, so success means that all of data was taken and written
    // needs no check.
    const int status = SSL_write_ex(m_handles->ssl, data, size, &written);
    if (status == 1)
        return Result::Done;
    return failed(status);
}

void ClientSession::close()
{
    ERR_clear_error();
    // OpenSSL treats a shutdown during the handshake as an error. The close_notify only lands in
    // the output, so takeOutput must still follow.
    if (m_established)
        SSL_shutdown(m_handles->ssl);
    ERR_clear_error();
}

void ClientSession::pinCertificate(const std::string& sha256)
{
    // Text that is no fingerprint leaves the pin empty, which verify treats as no pin.
    m_handles->pinned = normalFingerprint(sha256);
}

const PeerCertificate& ClientSession::peerCertificate() const
{
    return m_handles->peer;
}

std::string ClientSession::describe(const std::string& what) const
{
    return "TLS: " + what + " (server " + m_peerName + ")";
}

std::string ClientSession::info() const
{
    if (!m_established)
        return {};
    const SSL_CIPHER* cipher = SSL_get_current_cipher(m_handles->ssl);
    return std::string(SSL_get_version(m_handles->ssl)) + ", " + (cipher ? SSL_CIPHER_get_name(cipher) : "?");
}

bool ClientSession::verified() const
{
    // The verify result is also X509_V_OK when the peer sent no certificate, so its presence is
    // tested as well.
    return m_established && SSL_get0_peer_certificate(m_handles->ssl) != nullptr &&
           (SSL_get_verify_result(m_handles->ssl) == X509_V_OK || m_handles->pinnedMatched);
}

// Must come straight after the SSL call that gave sslResult, before anything else changes the
// error queue.
Result ClientSession::failed(int sslResult)
{
    switch (SSL_get_error(m_handles->ssl, sslResult)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        ERR_clear_error();
        return Result::WantMore;
    case SSL_ERROR_ZERO_RETURN:
        ERR_clear_error();
        return Result::Closed;
    default:
        break;
    }
    const long verify = SSL_get_verify_result(m_handles->ssl);
    // Once established, a verify failure may be one that was tolerated, so later errors are not
    // blamed on the certificate.
    if (!m_established && verify != X509_V_OK) {
        ERR_clear_error();
        m_certificateRejected = true;
        m_errorText = describe(std::string("certificate verify failed: ") + X509_verify_cert_error_string(verify));
    } else {
        m_errorText = describe(lastReason("protocol error"));
    }
    return Result::Failed;
}

} // namespace tls
