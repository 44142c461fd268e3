/*
 * Chooses an SMTP AUTH mechanism and runs the client side of its exchange. The factory at the end
 * builds one of three clients derived from a common base; the caller first asks it for an initial
 * response, then passes it each challenge and gets back either a base64 answer or an error text.
 * The error is also kept in the base, so it can be read after the exchange. For SCRAM the order is
 * binding: the initial response prepares the password and stores the text that later signatures
 * cover, and a challenge before it is refused. The helpers at the top serve text preparation and
 * key derivation, and buffers that held secrets are wiped along the way.
 */
#include "mail/Sasl.h"

#include "mail/Encoders.h"
#include "mail/MailCodes.h"
#include "mail/StringprepTables.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace {

using Digest = std::array<unsigned char, SHA256_DIGEST_LENGTH>;

// A digest wiped when it goes out of scope: the keys derived from the password are as secret as it is.
struct SecretDigest {
    Digest bytes{};
    ~SecretDigest() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    // The view points into this object, so it must not outlive the digest.
    std::string_view view() const { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
};

void hmac(std::string_view key, std::string_view data, SecretDigest& out)
{
    // HMAC reports the length it wrote here. SHA-256 gives 32 bytes, exactly what SecretDigest
    // holds, so the value is not read.
    unsigned int size = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), out.bytes.data(), &size);
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && sameText(text.substr(0, prefix.size()), prefix);
}

// The next code point of valid UTF-8 at text[i], moving i past it.
char32_t nextCodePoint(std::string_view text, size_t& i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    // The lead byte alone tells how many continuation bytes follow. There is no bounds check here,
    // so the caller must have validated the text first, as saslPrep does.
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // further bytes. For E2 82 AC it leaves 0x2, and the loop makes that 0x82 and then 0x20AC.
    char32_t cp = lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k)
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    i += extra + 1;
    return cp;
}

bool inRange(char32_t cp, char32_t low, char32_t high)
{
    return cp >= low && cp <= high;
}

// RFC 3454 table C.1.2.
bool isNonAsciiSpace(char32_t cp)
{
    // The range stops at U+200A because U+200B is dropped by mapsToNothing rather than turned into
    // a space.
    return cp == 0xA0 || cp == 0x1680 || inRange(cp, 0x2000, 0x200A) || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// RFC 3454 table B.1.
bool mapsToNothing(char32_t cp)
{
    return cp == 0xAD || cp == 0x34F || cp == 0x1806 || inRange(cp, 0x180B, 0x180D) || inRange(cp, 0x200B, 0x200D) ||
           cp == 0x2060 || inRange(cp, 0xFE00, 0xFE0F) || cp == 0xFEFF;
}

// RFC 4013 2.3: tables C.2.1 to C.9 of RFC 3454.
bool isProhibited(char32_t cp)
{
    // The test with 0xFFFE catches the last two code points of every plane, such as U+FFFF and
    // U+1FFFE. That is why the private-use ranges of planes 15 and 16 can end at FFFD.
    return cp < 0x20 || inRange(cp, 0x7F, 0x9F) || cp == 0x6DD || cp == 0x70F || cp == 0x180E || cp == 0x2028 ||
           cp == 0x2029 || inRange(cp, 0x2061, 0x2063) || inRange(cp, 0x206A, 0x206F) || inRange(cp, 0xFFF9, 0xFFFD) ||
           inRange(cp, 0x1D173, 0x1D17A) || inRange(cp, 0xE000, 0xF8FF) || inRange(cp, 0xF0000, 0xFFFFD) ||
           inRange(cp, 0x100000, 0x10FFFD) || inRange(cp, 0xFDD0, 0xFDEF) || (cp & 0xFFFE) == 0xFFFE ||
           inRange(cp, 0x2FF0, 0x2FFB) || cp == 0x340 || cp == 0x341 || cp == 0x200E || cp == 0x200F ||
           inRange(cp, 0x202A, 0x202E) || cp == 0xE0001 || inRange(cp, 0xE0020, 0xE007F);
}

// Binary search, so the table must be sorted and its ranges must not overlap. It finds the first
// range that ends at or after cp, then checks that the range has begun: with 5-9 and 20-30, the
// value 12 lands on 20-30 and is rejected, and 31 finds no range.
template <size_t n> bool inTable(const CodePointRange (&table)[n], char32_t cp)
{
    const CodePointRange* end = table + n;
    const CodePointRange* range =
        std::lower_bound(table, end, cp, [](const CodePointRange& r, char32_t c) { return r.last < c; });
    return range != end && range->first <= cp;
}

// RFC 3454 section 6, as RFC 4013 2.5 asks: right-to-left text is one run of it, never mixed
// with left-to-right characters, and begins and ends with a right-to-left character. (The
// characters of table C.8 are refused by isProhibited already.)
bool passesBidiCheck(const std::vector<char32_t>& text)
{
    bool rightToLeft = false, leftToRight = false;
    for (char32_t cp : text) {
        rightToLeft = rightToLeft || inTable(kRandALCat, cp);
        leftToRight = leftToRight || inTable(kLCat, cp);
    }
    // Empty text also leaves here, which keeps front() and back() below from being called on an
    // empty vector.
    if (!rightToLeft)
        return true;
    // A character in neither table may stand inside right-to-left text but not at its ends: an
    // Arabic letter followed by the digit 1 fails.
    return !leftToRight && inTable(kRandALCat, text.front()) && inTable(kRandALCat, text.back());
}

// The whole exchange is a single message. It goes out with the AUTH command or as the answer to
// the first challenge, and a challenge after that is an error.
class PlainClient final : public SaslClient {
public:
    PlainClient(std::string_view user, std::string_view password)
        : SaslClient(SaslMechanism::Plain, std::string(user), std::string(password))
    {}

    std::optional<std::string> initialResponse() override
    {
        // NUL separates the fields of the message, so a NUL inside a credential would shift the
        // boundary between user name and password.
        if (m_user.find('\0') != std::string::npos || m_password.find('\0') != std::string::npos) {
            m_error = kSaslBadCredentials;
            return std::nullopt;
        }
        m_sent = true;
        // Empty authorization identity: act as the user who logs in.
        std::string message;
        // Two separators plus both texts is the exact final size: "bob" and "pw" need 7 bytes.
        // Without the reservation a growing string could reallocate and leave part of the password
        // in a freed buffer that eraseSecret never sees.
        message.reserve(m_user.size() + m_password.size() + 2);
        message += '\0';
        message += m_user;
        message += '\0';
        message += m_password;
        std::string encoded = base64EncodeText(message);
        eraseSecret(message);
        return encoded;
    }

    SaslStep respond(std::string_view) override
    {
        SaslStep step;
        // A server that wants the response only after an empty challenge gets it then.
        if (!m_sent) {
            if (std::optional<std::string> response = initialResponse()) {
                step.ok = true;
                step.response = std::move(*response);
                // Moving a short string copies its characters, so the source can still hold them
                // and is wiped separately.
                eraseSecret(*response);
                return step;
            }
            step.error = m_error;
            return step;
        }
        step.error = m_error = kSaslUnexpectedChallenge;
        return step;
    }

    bool serverVerified() const override { return true; }

private:
    // Set only once the credentials have passed the check, so after a refusal respond tries again
    // and reports the same error.
    bool m_sent = false;
};

// Answers two prompts, one base64 text each. The wording of a prompt outweighs its position: a
// first prompt of "Password:" gets the password.
class LoginClient final : public SaslClient {
public:
    LoginClient(std::string_view user, std::string_view password)
        : SaslClient(SaslMechanism::Login, std::string(user), std::string(password))
    {}

    // No value with error() still empty means "wait for the server"; a refusal by the other
    // clients sets the error.
    std::optional<std::string> initialResponse() override { return std::nullopt; }

    SaslStep respond(std::string_view challenge) override
    {
        SaslStep step;
        const std::optional<std::string> prompt = base64Decode(challenge);
        if (!prompt) {
            step.error = m_error = kSaslBadChallenge;
            return step;
        }
        // The prompts are "Username:" and "Password:" by custom; a server with other words gets
        // the user name first and the password second.
        bool wantsUser = m_step == 0;
        if (startsWithNoCase(*prompt, "user"))
            wantsUser = true;
        else if (startsWithNoCase(*prompt, "pass"))
            wantsUser = false;
        // The count goes up with each challenge that decodes, so those that find 0 or 1 are
        // answered and the third finds 2 and fails.
        if (m_step++ >= 2) {
            step.error = m_error = kSaslUnexpectedChallenge;
            return step;
        }
        step.ok = true;
        step.response = base64EncodeText(wantsUser ? m_user : m_password);
        return step;
    }

    bool serverVerified() const override { return true; }

private:
    int m_step = 0;
};

// The password passes through three states: as typed, prepared by initialResponse, and wiped by
// serverFirst once the salted key exists. A client therefore serves one exchange only.
class ScramClient final : public SaslClient {
public:
    ScramClient(std::string_view user, std::string_view password, std::string_view clientNonce)
        : SaslClient(SaslMechanism::ScramSha256, std::string(user), std::string(password))
        , m_nonce(clientNonce)
    {
        // 24 bytes become 32 base64 characters, with no padding and no comma that could break the
        // message's field list. If the generator fails the nonce stays empty, and initialResponse
        // refuses to start.
        if (m_nonce.empty()) {
            unsigned char random[24];
            if (RAND_bytes(random, sizeof random) == 1)
                m_nonce = base64EncodeText(std::string_view(reinterpret_cast<const char*>(random), sizeof random));
            OPENSSL_cleanse(random, sizeof random);
        }
    }

    ~ScramClient() override { eraseSecret(m_serverSignature); }

    std::optional<std::string> initialResponse() override
    {
        std::optional<std::string> user = saslPrep(m_user);
        std::optional<std::string> password = saslPrep(m_password);
        if (!user || !password || m_nonce.empty()) {
            // The password may have been prepared although the user name was refused; that copy is
            // wiped too.
            if (password)
                eraseSecret(*password);
            m_error = kSaslBadCredentials;
            return std::nullopt;
        }
        // Wiped before the assignment, which may otherwise release the old buffer with the typed
        // password still in it.
        eraseSecret(m_password);
        m_password = std::move(*password);
        std::string name;
        // A comma would end the name field and "=" starts an escape, so both are replaced: "a,b=c"
        // becomes "a=2Cb=3Dc". One pass over the source keeps the "=" of an inserted escape from
        // being escaped again.
        for (char c : *user)
            name += c == '=' ? std::string("=3D") : c == ',' ? std::string("=2C") : std::string(1, c);
        // Stored without the leading "n,," because the signed text in serverFirst begins with
        // exactly this part.
        m_clientFirstBare = "n=" + name + ",r=" + m_nonce;
        m_step = 1;
        return base64EncodeText("n,," + m_clientFirstBare);
    }

    SaslStep respond(std::string_view challenge) override
    {
        SaslStep step;
        std::optional<std::string> message = base64Decode(challenge);
        if (!message) {
            step.error = m_error = kSaslBadChallenge;
        } else if (message->rfind("e=", 0) == 0) {
            // Server text, shown as every other server text is: it must not steer the terminal.
            step.error = m_error = kSaslServerError + escapeServerText(message->substr(2));
        } else if (m_step == 1) {
            serverFirst(*message, step);
        } else if (m_step == 2) {
            serverFinal(*message, step);
        } else {
            step.error = m_error = kSaslUnexpectedChallenge;
        }
        // Any failure closes the exchange: a later challenge cannot resume it at step 1 or 2.
        if (!step.ok)
            m_step = 3;
        return step;
    }

    bool serverVerified() const override { return m_verified; }

private:
    // Checks the server's salt, nonce and iteration count, derives the keys, and answers with the
    // proof. Nothing is derived until all three have passed, and m_step moves to 2 only at the
    // very end.
    void serverFirst(const std::string& message, SaslStep& step)
    {
        // r=NONCE,s=SALT,i=COUNT, then extensions this client does not know and may ignore.
        std::vector<std::string_view> fields;
        // The fields are views into message, which outlives them. Cutting at commas alone keeps
        // the "=" padding of the salt: "r=abc,s=QQ==,i=4096" gives three fields.
        std::string_view rest = message;
        while (!rest.empty()) {
            const size_t comma = rest.find(',');
            fields.push_back(rest.substr(0, comma));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
        // The order is fixed, so a message that begins with another field, such as the mandatory
        // extension "m=", is refused here.
        if (fields.size() < 3 || fields[0].rfind("r=", 0) != 0 || fields[1].rfind("s=", 0) != 0 ||
            fields[2].rfind("i=", 0) != 0) {
            step.error = m_error = kSaslBadServerFirst;
            return;
        }
        const std::string_view nonce = fields[0].substr(2);
        // The nonce must begin with ours and be longer: a server that adds nothing of its own is
        // refused.
        if (nonce.size() <= m_nonce.size() || nonce.substr(0, m_nonce.size()) != m_nonce) {
            step.error = m_error = kSaslBadNonce;
            return;
        }
        const std::optional<std::string> salt = base64Decode(fields[1].substr(2));
        long iterations = 0;
        const std::string_view count = fields[2].substr(2);
        const auto [end, failure] = std::from_chars(count.data(), count.data() + count.size(), iterations);
        if (!salt || salt->empty()) {
            step.error = m_error = kSaslBadServerFirst;
            return;
        }
        // The number must fill its field, so "4096x" fails although from_chars reads 4096 from it.
        // The upper bound also makes the cast to int below lossless.
        if (failure != std::errc() || end != count.data() + count.size() || iterations < 1 ||
            iterations > kScramMaxIterations) {
            step.error = m_error = kSaslBadIterations;
            return;
        }

        SecretDigest salted;
        PKCS5_PBKDF2_HMAC(m_password.data(), static_cast<int>(m_password.size()),
                          reinterpret_cast<const unsigned char*>(salt->data()), static_cast<int>(salt->size()),
                          static_cast<int>(iterations), EVP_sha256(), static_cast<int>(salted.bytes.size()),
                          salted.bytes.data());
        // Both the client key and the server key come from the salted digest, so the password is
        // not needed again.
        eraseSecret(m_password);

        // RFC 5802 has c= repeat the opening header of the first message in base64, so this text
        // and the "n,," sent by initialResponse must change together.
        const std::string withoutProof = "c=biws,r=" + std::string(nonce);
        // Both sides sign this text, so it must match the exchanged messages byte for byte: the
        // server's message goes in whole, unknown extensions included, and withoutProof is the
        // same string that is sent below.
        const std::string authMessage = m_clientFirstBare + "," + message + "," + withoutProof;
        SecretDigest clientKey, storedKey, clientSignature, serverKey, serverSignature;
        hmac(salted.view(), "Client Key", clientKey);
        // The hash must be taken before the loop below overwrites clientKey with the proof.
        SHA256(clientKey.bytes.data(), clientKey.bytes.size(), storedKey.bytes.data());
        hmac(storedKey.view(), authMessage, clientSignature);
        // The proof is the client key XOR the signature. A server holding only the stored key can
        // compute the signature, undo the XOR, hash the result and compare.
        for (size_t i = 0; i < clientKey.bytes.size(); ++i)
            clientKey.bytes[i] ^= clientSignature.bytes[i];
        hmac(salted.view(), "Server Key", serverKey);
        hmac(serverKey.view(), authMessage, serverSignature);
        // Computed now, while the salted key is at hand; serverFinal only compares.
        m_serverSignature = std::string(serverSignature.view());

        std::string proof = base64EncodeText(clientKey.view());
        step.ok = true;
        step.response = base64EncodeText(withoutProof + ",p=" + proof);
        m_step = 2;
    }

    // Accepts "v=SIGNATURE", ignoring whatever follows a comma. A missing "v=" and bad base64 end
    // in the same error as a wrong signature.
    void serverFinal(const std::string& message, SaslStep& step)
    {
        std::string_view signature = message;
        const size_t comma = signature.find(',');
        if (comma != std::string_view::npos)
            signature = signature.substr(0, comma);
        const std::optional<std::string> given =
            signature.rfind("v=", 0) == 0 ? base64Decode(signature.substr(2)) : std::nullopt;
        // The sizes must agree first, since the comparison reads that many bytes from both.
        // CRYPTO_memcmp takes the same time wherever the first difference lies.
        if (!given || given->size() != m_serverSignature.size() ||
            CRYPTO_memcmp(given->data(), m_serverSignature.data(), given->size()) != 0) {
            step.error = m_error = kSaslBadServerSignature;
            return;
        }
        // The one place that sets this, so a server that skips its final message stays unverified.
        m_verified = true;
        m_step = 3;
        step.ok = true; // the answer is an empty line
    }

    std::string m_nonce;
    std::string m_clientFirstBare;
    // Raw bytes, not base64; empty until serverFirst has run.
    std::string m_serverSignature;
    // 0 before initialResponse, 1 awaiting the server's first message, 2 awaiting its signature, 3
    // finished or failed.
    int m_step = 0;
    bool m_verified = false;
};

} // namespace

// These are the protocol's own spellings: chooseSaslMechanism compares the server's offers with
// them.
const char* saslMechanismName(SaslMechanism mechanism)
{
    switch (mechanism) {
    case SaslMechanism::Login:
        return "LOGIN";
    case SaslMechanism::Plain:
        return "PLAIN";
    case SaslMechanism::ScramSha256:
        return "SCRAM-SHA-256";
    case SaslMechanism::None:
        break;
    }
    return "";
}

SaslMechanism chooseSaslMechanism(const std::vector<std::string>& offered)
{
    // The outer loop is the order of preference, so the server's order does not matter: LOGIN,
    // PLAIN gives Plain.
    for (SaslMechanism m : {SaslMechanism::ScramSha256, SaslMechanism::Plain, SaslMechanism::Login})
        if (std::any_of(offered.begin(), offered.end(),
                        [&](const std::string& name) { return sameText(name, saslMechanismName(m)); }))
            return m;
    return SaslMechanism::None;
}

bool isLoopbackHost(std::string_view host)
{
    // "[::1]" becomes "::1". The size test keeps a lone bracket from counting as both ends.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (!host.empty() && host.back() == '.')
        host.remove_suffix(1);
    if (sameText(host, "localhost"))
        return true;
    // inet_pton needs a terminated string, which a view does not promise. It parses addresses only
    // and looks no name up.
    const std::string text(host);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    // A mapped address keeps its IPv4 part in bytes 12 to 15, so byte 12 is the first octet.
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    return false;
}

bool mayAuthenticate(bool tls, std::string_view host)
{
    return tls || isLoopbackHost(host);
}

std::optional<std::string> base64Decode(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    size_t padding = 0;
    // At most two are taken as padding; a third "=" stays in the body and fails the alphabet test.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    const std::string_view body = text.substr(0, text.size() - padding);
    // One character left over holds 6 bits, too few for a byte. Padding, if present, must complete
    // the group: "QQ==" and "QQ" pass, "QQ=" does not.
    if (body.size() % 4 == 1 || (padding > 0 && (body.size() + padding) % 4 != 0))
        return std::nullopt;

    std::string out;
    out.reserve(body.size() * 3 / 4);
    uint32_t bits = 0;
    int count = 0;
    for (char c : body) {
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else
            return std::nullopt;
        // Four characters fill 24 bits, and each cast below keeps the low 8 of its shift: "TWFu"
        // gives 0x4D616E, "Man".
        bits = (bits << 6) | static_cast<uint32_t>(value);
        if (++count == 4) {
            out += static_cast<char>(bits >> 16);
            out += static_cast<char>(bits >> 8);
            out += static_cast<char>(bits);
            bits = 0;
            count = 0;
        }
    }
    // Two characters hold 12 bits, of which the low 4 are dropped: "QQ" is 1040, and 1040 >> 4 is
    // 65, "A". Three hold 18 bits, and the low 2 are dropped.
    if (count == 2) {
        out += static_cast<char>(bits >> 4);
    } else if (count == 3) {
        out += static_cast<char>(bits >> 10);
        out += static_cast<char>(bits >> 2);
    }
    return out;
}

std::string base64EncodeText(std::string_view bytes)
{
    // Four characters for every three bytes begun: 4 bytes need 8.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    out.resize(base64Encode(bytes.data(), bytes.size(), out.data()));
    return out;
}

std::optional<std::string> saslPrep(std::string_view text)
{
    // Has to come first, because nextCodePoint trusts the lead byte and reads on without a bounds
    // check.
    if (!isValidUtf8(text))
        return std::nullopt;
    std::string out;
    // The output never outgrows the input, since a space replaces a longer sequence, so neither
    // buffer reallocates and leaves an unwiped copy of a password behind.
    out.reserve(text.size());
    std::vector<char32_t> kept;
    kept.reserve(text.size());
    const auto refuse = [&] {
        eraseSecret(out);
        std::fill(kept.begin(), kept.end(), U'\0');
        return std::nullopt;
    };
    size_t i = 0;
    while (i < text.size()) {
        const size_t start = i;
        const char32_t cp = nextCodePoint(text, i);
        if (isNonAsciiSpace(cp)) {
            out += ' ';
            kept.push_back(U' ');
        } else if (mapsToNothing(cp)) {
            continue;
        } else if (isProhibited(cp)) {
            return refuse();
        } else {
            // The original bytes are copied, not encoded anew.
            out.append(text.substr(start, i - start));
            kept.push_back(cp);
        }
    }
    // Judged after the mapping, so dropped characters do not count as the first or last. Text made
    // up of nothing else yields an empty string, not a refusal.
    if (!passesBidiCheck(kept))
        return refuse();
    std::fill(kept.begin(), kept.end(), U'\0');
    return out;
}

void eraseSecret(std::string& secret)
{
    // The whole buffer: a string moved from or cut short keeps its old bytes beyond its size.
    secret.resize(secret.capacity());
    // Growing to the capacity does not reallocate, so this is the buffer that held the secret.
    OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

SaslClient::SaslClient(SaslMechanism mechanism, std::string user, std::string password)
    : m_mechanism(mechanism)
    , m_user(std::move(user))
    , m_password(std::move(password))
{}

// Runs after the derived destructor, and also covers exchanges that were abandoned or failed
// before the password was used.
SaslClient::~SaslClient()
{
    eraseSecret(m_user);
    eraseSecret(m_password);
}

std::unique_ptr<SaslClient> SaslClient::create(SaslMechanism mechanism, std::string_view user,
                                               std::string_view password, std::string_view clientNonce)
{
    switch (mechanism) {
    case SaslMechanism::Plain:
        return std::make_unique<PlainClient>(user, password);
    case SaslMechanism::Login:
        return std::make_unique<LoginClient>(user, password);
    case SaslMechanism::ScramSha256:
        return std::make_unique<ScramClient>(user, password, clientNonce);
    case SaslMechanism::None:
        break;
    }
    return nullptr;
}
