/*
 * Plays the server's side of SASL logins against the mail code and checks the answer or error at
 * each step. A SaslClient is made for one mechanism and keeps the state of one exchange:
 * initialResponse() comes first where the mechanism has one, then respond() takes each base64
 * challenge in turn, so the order of calls within a test matters. Hand-written tests cover the
 * good SCRAM, PLAIN and LOGIN exchanges, while tables of cases drive the SCRAM faults. More tables
 * cover the free functions for choosing a mechanism, permitting a login, decoding base64 and
 * preparing strings.
 */
#include "mail/Sasl.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Challenges and responses travel as base64, so the tests keep them readable and encode them here.
// A plain literal passed in ends at its first NUL, because the string_view is built from a C
// string.
std::string b64(std::string_view text)
{
    return base64EncodeText(text);
}

// RFC 7677 section 3.
constexpr const char* kNonce = "rOprNGfwEbeRWgbNEkqO";
// The server's nonce must begin with kNonce and continue it. The proof and signature below are
// computed over this exact text and the password "pencil", so changing a character here
// invalidates both.
constexpr const char* kServerFirst =
    "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096";
// "biws" is the base64 of "n,,", the header that opened the client's first message. The whole
// combined nonce is repeated, not just the client's part.
constexpr const char* kClientFinal = "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
                                     "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=";
constexpr const char* kServerFinal = "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=";

TEST(Scram, FollowsTheRfc7677Exchange)
{
    // The fixed nonce makes the exchange repeatable; with a random one the expected proof could
    // not be a constant.
    auto client = SaslClient::create(SaslMechanism::ScramSha256, "user", "pencil", kNonce);
    EXPECT_EQ(client->initialResponse(), b64("n,,n=user,r=rOprNGfwEbeRWgbNEkqO"));
    const SaslStep final = client->respond(b64(kServerFirst));
    ASSERT_TRUE(final.ok) << final.error;
    EXPECT_EQ(final.response, b64(kClientFinal));
    // Sending the proof says nothing about the server yet. Only its signature in the last message
    // shows that it knows the password too.
    EXPECT_FALSE(client->serverVerified());
    const SaslStep done = client->respond(b64(kServerFinal));
    ASSERT_TRUE(done.ok) << done.error;
    EXPECT_EQ(done.response, "");
    EXPECT_TRUE(client->serverVerified());
    // A finished exchange takes no further message, even one that was valid a moment ago.
    EXPECT_EQ(client->respond(b64(kServerFinal)).error, kSaslUnexpectedChallenge);
}

TEST(Scram, EscapesTheUserNameAndDrawsAFreshNonce)
{
    std::set<std::string> nonces;
    for (int i = 0; i < 2; ++i) {
        // No nonce is passed, so the client has to draw its own.
        auto client = SaslClient::create(SaslMechanism::ScramSha256, "a=b,c", "pw");
        const std::string first = *base64Decode(*client->initialResponse());
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. In the name "a=b,c" the "=" becomes "=3D" and the "," becomes "=2C", since a bare
        // comma would end the attribute. The assertion also guarantees that ",r=" is there for the
        // search below.
        ASSERT_EQ(first.rfind("n,,n=a=3Db=2Cc,r=", 0), 0u) << first;
        const std::string nonce = first.substr(first.find(",r=") + 3);
        EXPECT_EQ(nonce.size(), 32u);
        // A comma inside the nonce would cut the attribute short when the server parses it.
        EXPECT_EQ(nonce.find(','), std::string::npos);
        nonces.insert(nonce);
    }
    // A set drops duplicates, so two entries mean that the two clients drew different nonces.
    EXPECT_EQ(nonces.size(), 2u);
}

// One broken exchange and the exact error it must give. The name becomes part of the test's name,
// so it has to be unique and made of letters and digits.
struct ScramFault {
    const char* name;
    std::string serverFirst; // base64 of it is sent, unless raw
    std::string serverFinal; // empty: the fault is in the first message
    std::string error;
    bool raw = false;
};

// Several rows sit right beside a valid message. The nonce is refused when it lacks our prefix and
// also when it adds nothing to it. Counts of 0 and 1000001 are refused, and "4k" must not be read
// as 4. WrongSignature keeps the right length and changes only the start, while ShortSignature
// holds the correct first three bytes, so comparing only as many bytes as arrived would accept it.
const std::vector<ScramFault> kScramFaults = {
    {"NotBase64", "r=...!", "", kSaslBadChallenge, true},
    {"ServerError", "e=unknown-user", "", std::string(kSaslServerError) + "unknown-user"},
    {"MandatoryExtension", std::string("m=x,") + kServerFirst, "", kSaslBadServerFirst},
    {"SaltMissing", "r=rOprNGfwEbeRWgbNEkqOxyz,i=4096", "", kSaslBadServerFirst},
    {"SaltNotBase64", "r=rOprNGfwEbeRWgbNEkqOxyz,s=@@,i=4096", "", kSaslBadServerFirst},
    {"NonceNotOurs", "r=somebodyElsesNonce123,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096", "", kSaslBadNonce},
    {"NonceOnlyOurs", "r=rOprNGfwEbeRWgbNEkqO,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096", "", kSaslBadNonce},
    {"NoIterations", "r=rOprNGfwEbeRWgbNEkqOxyz,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=0", "", kSaslBadIterations},
    {"TooManyIterations", "r=rOprNGfwEbeRWgbNEkqOxyz,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=1000001", "", kSaslBadIterations},
    {"IterationsGarbage", "r=rOprNGfwEbeRWgbNEkqOxyz,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4k", "", kSaslBadIterations},
    {"WrongSignature", kServerFirst, "v=AAAATRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=", kSaslBadServerSignature},
    {"ShortSignature", kServerFirst, "v=6rri", kSaslBadServerSignature},
    {"NoSignature", kServerFirst, "x=1", kSaslBadServerSignature},
    {"RefusedProof", kServerFirst, "e=invalid-proof", std::string(kSaslServerError) + "invalid-proof"},
    // The server's text is shown escaped, as every other server text.
    {"ServerErrorWithControls", "e=\x1b[2Jbad\r\x07\xc2\x9b", "",
     std::string(kSaslServerError) + "\\x1b[2Jbad\\r\\x07\\xc2\\x9b"},
};

class ScramFaultTest : public testing::TestWithParam<ScramFault> {};

TEST_P(ScramFaultTest, EndsTheExchange)
{
    const ScramFault& f = GetParam();
    auto client = SaslClient::create(SaslMechanism::ScramSha256, "user", "pencil", kNonce);
    ASSERT_TRUE(client->initialResponse());
    // Raw text skips the encoding, so the decoding step itself is what fails.
    SaslStep step = client->respond(f.raw ? f.serverFirst : b64(f.serverFirst));
    if (!f.serverFinal.empty()) {
        // For a fault in the last message the first step has to succeed, otherwise the error would
        // come from the wrong place.
        ASSERT_TRUE(step.ok) << step.error;
        step = client->respond(b64(f.serverFinal));
    }
    EXPECT_FALSE(step.ok);
    EXPECT_EQ(step.error, f.error);
    EXPECT_EQ(client->error(), f.error);
    EXPECT_FALSE(client->serverVerified());
    // Failure is final: the genuine last message, which would complete the good exchange, is
    // refused afterwards.
    EXPECT_FALSE(client->respond(b64(kServerFinal)).ok);
}

INSTANTIATE_TEST_SUITE_P(Faults, ScramFaultTest, testing::ValuesIn(kScramFaults),
                         [](const testing::TestParamInfo<ScramFault>& info) { return std::string(info.param.name); });

TEST(Scram, RefusesControlCharactersInCredentials)
{
    // The password is split because a hex escape takes every hex digit that follows: "\x01cil"
    // would read as byte 0x1C and "il".
    auto client = SaslClient::create(SaslMechanism::ScramSha256, "user",
                                     "pen\x01"
                                     "cil",
                                     kNonce);
    EXPECT_EQ(client->initialResponse(), std::nullopt);
    // The error is needed to tell this from LOGIN, which also returns no initial response but
    // leaves the error empty.
    EXPECT_EQ(client->error(), kSaslBadCredentials);
}

TEST(Plain, SendsTheRfc4616Message)
{
    auto client = SaslClient::create(SaslMechanism::Plain, "tim", "tanstaaftanstaaf");
    EXPECT_EQ(client->initialResponse(), "AHRpbQB0YW5zdGFhZnRhbnN0YWFm");
    // PLAIN has no server signature to wait for, so the client counts as verified once its message
    // is out.
    EXPECT_TRUE(client->serverVerified());
    EXPECT_EQ(client->respond("").error, kSaslUnexpectedChallenge);

    // UTF-8 goes as it is; a response asked for by an empty challenge is the same message.
    auto later = SaslClient::create(SaslMechanism::Plain, "j\xC3\xB6rg", "p\xC3\xA4ss");
    const SaslStep step = later->respond("");
    ASSERT_TRUE(step.ok);
    // The length is given because the text starts with a NUL and would otherwise be empty. It is 1
    // + 5 + 1 + 5 = 12 bytes, each umlaut taking two.
    EXPECT_EQ(base64Decode(step.response), std::string("\0j\xC3\xB6rg\0p\xC3\xA4ss", 12));

    // NUL separates the fields of a PLAIN message, so one inside the password would shift the
    // field boundaries.
    auto nul = SaslClient::create(SaslMechanism::Plain, "tim", std::string_view("a\0b", 3));
    EXPECT_EQ(nul->initialResponse(), std::nullopt);
    EXPECT_EQ(nul->error(), kSaslBadCredentials);
}

TEST(Login, AnswersTheTwoPrompts)
{
    auto client = SaslClient::create(SaslMechanism::Login, "tim", "secret");
    // In LOGIN the server speaks first. Having nothing to send yet is not a failure, hence the
    // empty error.
    EXPECT_EQ(client->initialResponse(), std::nullopt);
    EXPECT_EQ(client->error(), "");
    EXPECT_EQ(client->respond("VXNlcm5hbWU6").response, b64("tim")); // "Username:"
    EXPECT_EQ(client->respond("UGFzc3dvcmQ6").response, b64("secret"));
    EXPECT_EQ(client->respond("UGFzc3dvcmQ6").error, kSaslUnexpectedChallenge);

    auto reversed = SaslClient::create(SaslMechanism::Login, "tim", "secret");
    // The prompt's text decides, in any letter case: a password prompt gets the password even when
    // it comes first. An unknown prompt in second place gets the password as well.
    EXPECT_EQ(reversed->respond(b64("password:")).response, b64("secret"));
    EXPECT_EQ(reversed->respond(b64("Who?")).response, b64("secret"));
    EXPECT_EQ(SaslClient::create(SaslMechanism::Login, "tim", "secret")->respond("%%%").error, kSaslBadChallenge);
    EXPECT_EQ(SaslClient::create(SaslMechanism::None, "tim", "secret"), nullptr);
}

struct ChoiceCase {
    std::vector<std::string> offered;
    SaslMechanism chosen;
};

class ChooseMechanismTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseMechanismTest, TakesTheStrongest)
{
    EXPECT_EQ(chooseSaslMechanism(GetParam().offered), GetParam().chosen);
}

// The order of the offer does not count, nor does letter case. Names must match whole:
// "SCRAM-SHA-256-PLUS" does not pass for "SCRAM-SHA-256", and an offer with nothing usable gives
// None.
INSTANTIATE_TEST_SUITE_P(Offers, ChooseMechanismTest,
                         testing::ValuesIn(std::vector<ChoiceCase>{
                             {{"LOGIN", "PLAIN", "SCRAM-SHA-256"}, SaslMechanism::ScramSha256},
                             {{"scram-sha-256"}, SaslMechanism::ScramSha256},
                             {{"LOGIN", "PLAIN"}, SaslMechanism::Plain},
                             {{"CRAM-MD5", "LOGIN"}, SaslMechanism::Login},
                             {{"SCRAM-SHA-1", "SCRAM-SHA-256-PLUS", "XOAUTH2"}, SaslMechanism::None},
                             {{}, SaslMechanism::None},
                         }));

struct HostCase {
    bool tls;
    const char* host;
    bool allowed;
};

class MayAuthenticateTest : public testing::TestWithParam<HostCase> {};

TEST_P(MayAuthenticateTest, OnlyOverTlsOrToLoopback)
{
    EXPECT_EQ(mayAuthenticate(GetParam().tls, GetParam().host), GetParam().allowed) << GetParam().host;
}

// Without TLS the whole 127.x.x.x range counts as loopback, also when mapped into IPv6, and
// "localhost" may differ in case or end in a dot. Names that merely begin like a loopback host are
// refused, since they can resolve anywhere.
INSTANTIATE_TEST_SUITE_P(Hosts, MayAuthenticateTest,
                         testing::ValuesIn(std::vector<HostCase>{
                             {false, "127.0.0.1", true},
                             {false, "127.200.3.4", true},
                             {false, "::1", true},
                             {false, "[::1]", true},
                             {false, "::ffff:127.0.0.1", true},
                             {false, "localhost", true},
                             {false, "LocalHost.", true},
                             {false, "localhost.example.org", false},
                             {false, "127.0.0.1.example.org", false},
                             {false, "128.0.0.1", false},
                             {false, "::2", false},
                             {false, "::ffff:10.0.0.1", false},
                             {false, "mail.example.org", false},
                             {false, "", false},
                             {true, "mail.example.org", true},
                         }));

struct DecodeCase {
    const char* text;
    // nullopt means refused, which differs from an empty result: the empty text decodes to zero
    // bytes.
    std::optional<std::string> bytes;
};

class Base64DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(Base64DecodeTest, Decodes)
{
    EXPECT_EQ(base64Decode(GetParam().text), GetParam().bytes) << GetParam().text;
}

// Padding may be left out entirely but not be partial or surplus: "Zg" and "Zg==" give "f", while
// "Zg=" and "Zm9v=" fail. A lone "Z" carries six bits, too few for a byte. Blanks are dropped at
// the ends only.
INSTANTIATE_TEST_SUITE_P(Texts, Base64DecodeTest,
                         testing::ValuesIn(std::vector<DecodeCase>{
                             {"", ""},
                             {"Zg==", "f"},
                             {"Zg", "f"},
                             {"Zm8=", "fo"},
                             {"Zm9v", "foo"},
                             {"Zm9vYg", "foob"},
                             {" Zm9v \r", "foo"},
                             {"AP8=", std::string("\0\xff", 2)},
                             {"Z", std::nullopt},
                             {"Zg=", std::nullopt},
                             {"Zm9v=", std::nullopt},
                             {"Zm 9v", std::nullopt},
                             {"Zm9v!", std::nullopt},
                             {"Zm9v\x80", std::nullopt},
                         }));

struct PrepCase {
    const char* text;
    std::optional<std::string> prepped;
};

class SaslPrepTest : public testing::TestWithParam<PrepCase> {};

TEST_P(SaslPrepTest, Prepares)
{
    EXPECT_EQ(saslPrep(GetParam().text), GetParam().prepped) << GetParam().text;
}

// Some literals are split so that a following "b", "a" or "1" is not swallowed by the hex escape.
// Mapping runs before the bidirectional check: a Hebrew letter followed by a soft hyphen passes
// because the hyphen is gone by then, whereas a trailing blank stays and fails.
INSTANTIATE_TEST_SUITE_P(Texts, SaslPrepTest,
                         testing::ValuesIn(std::vector<PrepCase>{
                             {"pencil", "pencil"},
                             {"with blanks ", "with blanks "},
                             {"I\xC2\xADX", "IX"}, // soft hyphen maps to nothing
                             {"a\xC2\xA0"
                              "b",
                              "a b"},                        // no-break space is a space
                             {"caf\xC3\xA9", "caf\xC3\xA9"}, // no normalization
                             {"a\x07", std::nullopt},        // control
                             {"\x7F", std::nullopt},
                             {"\xC2\x85", std::nullopt},     // non-ASCII control
                             {"\xEE\x80\x80", std::nullopt}, // private use
                             {"\xE2\x80\x8E", std::nullopt}, // left-to-right mark
                             {"\xFF", std::nullopt},         // not UTF-8
                             // The bidirectional check: right-to-left text stands alone and at both ends.
                             {"\xD7\x90\xD7\x91", "\xD7\x90\xD7\x91"}, // Hebrew
                             {"\xD8\xA7"
                              "1"
                              "\xD8\xA8",
                              "\xD8\xA7"
                              "1"
                              "\xD8\xA8"}, // digits are no L
                             {"\xD8\xA7"
                              "1",
                              std::nullopt},              // ends with no R or AL
                             {"1\xD8\xA7", std::nullopt}, // begins with none
                             {"a\xD7\x90", std::nullopt}, // beside Latin
                             {"\xD7\x90"
                              "a"
                              "\xD7\x91",
                              std::nullopt},                                           // Latin inside
                             {"\xD7\x90 ", std::nullopt},                              // a trailing blank
                             {"\xD7\x90\xC2\xAD", "\xD7\x90"},                         // judged after mapping
                             {"\xEF\xAD\x90\xEF\xBB\xBC", "\xEF\xAD\x90\xEF\xBB\xBC"}, // Arabic forms
                             {"\xE3\x81\x82\xD7\x90", std::nullopt},                   // Hiragana is L
                             {"123", "123"},
                         }));

TEST(EraseSecret, ZeroesAndEmpties)
{
    std::string secret = "hunter2";
    const char* data = secret.data();
    eraseSecret(secret);
    EXPECT_TRUE(secret.empty());
    // Emptying alone is not enough: all seven old bytes must be zero. Both sides are built with a
    // length because a C string would stop at the first zero.
    EXPECT_EQ(std::string(data, 7), std::string(7, '\0'));
}

} // namespace
