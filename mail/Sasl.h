#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// SASL client mechanisms for SMTP AUTH (RFC 4954): PLAIN (RFC 4616), LOGIN and SCRAM-SHA-256
// (RFC 5802, RFC 7677). Every text that goes to or comes from the server here is base64; the
// session adds "AUTH NAME " and CR LF. User names and passwords are UTF-8.

enum class SaslMechanism { None, Login, Plain, ScramSha256 };

// "LOGIN", "PLAIN", "SCRAM-SHA-256"; "" for None.
const char* saslMechanismName(SaslMechanism mechanism);

// The strongest mechanism among the offered names (EhloReply::authMechanisms, any case) that
// this client speaks: SCRAM-SHA-256, then PLAIN, then LOGIN; None when it speaks none of them.
SaslMechanism chooseSaslMechanism(const std::vector<std::string>& offered);

// True when credentials may go to the server: over TLS, or to a loopback address (127.0.0.0/8,
// ::1, ::ffff:127.x.x.x, bracketed or not, or the name "localhost"). Pass the address actually
// connected to when it is known; any other name counts as remote.
bool mayAuthenticate(bool tls, std::string_view host);
bool isLoopbackHost(std::string_view host);

// Base64 (RFC 4648 alphabet) decoding of a server challenge; padding may be left out. Surrounding
// blanks are ignored; nullopt for any other byte outside the alphabet or a length that cannot be.
std::optional<std::string> base64Decode(std::string_view text);
std::string base64EncodeText(std::string_view bytes);

// SASLprep (RFC 4013) as far as this client does it: control characters and the prohibited
// characters are refused (nullopt), the non-ASCII spaces become " ", the characters "commonly
// mapped to nothing" are dropped, and a text that fails the bidirectional check (RFC 3454 6:
// right-to-left characters beside left-to-right ones, or not at both ends) is refused. No Unicode normalization (NFKC)
// is done: text that is not ASCII goes out as the user typed it. Invalid UTF-8 is refused.
std::optional<std::string> saslPrep(std::string_view text);

// Overwrites the text's whole buffer with zeros and empties it (OPENSSL_cleanse, which the
// compiler cannot leave out).
void eraseSecret(std::string& secret);

// The messages a failed exchange ends with.
inline constexpr const char* kSaslBadChallenge = "AUTH: the server's challenge is not valid base64";
inline constexpr const char* kSaslBadCredentials =
    "AUTH: the user name or password holds a character it may not (a control character)";
inline constexpr const char* kSaslUnexpectedChallenge = "AUTH: the server asks for more than the mechanism sends";
inline constexpr const char* kSaslBadServerFirst = "AUTH: SCRAM: the server's first message is malformed";
inline constexpr const char* kSaslBadNonce = "AUTH: SCRAM: the server's nonce does not continue ours";
inline constexpr const char* kSaslBadIterations = "AUTH: SCRAM: the server's iteration count is out of range";
inline constexpr const char* kSaslBadServerSignature =
    "AUTH: SCRAM: the server's signature is wrong (it does not know the password)";
inline constexpr const char* kSaslServerNotVerified = "AUTH: SCRAM: the server accepted without proving its identity";
inline constexpr const char* kSaslServerError = "AUTH: SCRAM: the server reports ";

// Iteration counts a SCRAM server may ask for: from 1 to this, so a hostile server cannot stall
// the program in PBKDF2 (a million rounds take well under a second).
inline constexpr long kScramMaxIterations = 1000000;

// What to answer to one 334 challenge.
struct SaslStep {
    bool ok = false;
    std::string response; // base64, possibly empty (an empty line); wipe it after sending
    std::string error;    // one of the messages above when !ok: end the exchange with "*"
    ~SaslStep() { eraseSecret(response); }
};

// One authentication exchange. The password is wiped when the client is destroyed.
class SaslClient {
public:
    // nullptr for SaslMechanism::None. clientNonce is for tests only (SCRAM); empty draws 24
    // bytes from OpenSSL's secure generator.
    static std::unique_ptr<SaslClient> create(SaslMechanism mechanism, std::string_view user, std::string_view password,
                                              std::string_view clientNonce = {});
    virtual ~SaslClient();

    SaslMechanism mechanism() const { return m_mechanism; }

    // The initial response that follows "AUTH NAME " on the same line (RFC 4954), base64; "="
    // stands for an empty one. nullopt when the mechanism waits for the server (LOGIN), and
    // when the credentials are refused (error() says why; send nothing).
    virtual std::optional<std::string> initialResponse() = 0;

    // The answer to a 334 reply; challenge is the reply's text after "334 ".
    virtual SaslStep respond(std::string_view challenge) = 0;

    // True once the server has proved it knows the password, as SCRAM requires before a 235 is
    // believed; always true for PLAIN and LOGIN. On 235 with this false, fail with
    // kSaslServerNotVerified.
    virtual bool serverVerified() const = 0;

    const std::string& error() const { return m_error; }

protected:
    SaslClient(SaslMechanism mechanism, std::string user, std::string password);
    SaslMechanism m_mechanism;
    std::string m_user;
    std::string m_password;
    std::string m_error;
};
