/*
 * Checks how the lines of an EHLO reply become a set of capabilities, and the questions asked of
 * that set about mechanisms and message size. Each table case holds raw lines and the whole
 * expected result, built by caps and adjusted by with. Because all fields are compared, a
 * capability wrongly switched on is noticed as well as a missed one.
 */
#include "mail/EhloReply.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct EhloCase {
    const char* name;
    std::vector<std::string> lines;
    EhloReply expected;
};

EhloReply caps(std::initializer_list<const char*> mechanisms = {})
{
    EhloReply reply;
    for (const char* m : mechanisms)
        reply.authMechanisms.push_back(m);
    // Follows from the list, so the case of a bare AUTH without mechanisms has to set it by hand.
    reply.auth = mechanisms.size() > 0;
    return reply;
}

// The reply is taken by value, so the change touches a copy. The lambdas in the table must capture
// nothing, or they would not convert to this function pointer.
EhloReply with(EhloReply reply, void (*change)(EhloReply&))
{
    change(reply);
    return reply;
}

// The first line is the greeting, so "250 STARTTLS" alone offers nothing; "250-x" fills that place
// elsewhere. Mechanisms named in both AUTH and the old AUTH= form are kept once, in upper case and
// in the order sent. A SIZE whose number cannot be read still counts as offered, but without a
// limit.
const std::vector<EhloCase> kCases = {
    {"GreetingOnly", {"250 mail.example.org"}, caps()},
    {"Postfix",
     {"250-mail.example.org", "250-PIPELINING", "250-SIZE 10240000", "250-VRFY", "250-ETRN", "250-STARTTLS",
      "250-AUTH PLAIN LOGIN", "250-AUTH=PLAIN LOGIN", "250-ENHANCEDSTATUSCODES", "250-8BITMIME", "250-DSN",
      "250 SMTPUTF8"},
     with(caps({"PLAIN", "LOGIN"}),
          [](EhloReply& r) {
              r.pipelining = r.starttls = r.enhancedStatusCodes = r.eightBitMime = r.smtpUtf8 = r.size = true;
              r.sizeLimit = 10240000;
          })},
    {"LowerCase",
     {"250-x", "250-starttls", "250-auth scram-sha-256 plain", "250 Pipelining"},
     with(caps({"SCRAM-SHA-256", "PLAIN"}), [](EhloReply& r) { r.starttls = r.pipelining = true; })},
    {"OldAuthFormOnly", {"250-x", "250 AUTH=LOGIN PLAIN"}, caps({"LOGIN", "PLAIN"})},
    {"AuthWithoutMechanisms", {"250-x", "250 AUTH"}, with(caps(), [](EhloReply& r) { r.auth = true; })},
    {"AuthGarbageMechanismsSkipped",
     {"250-x", "250 AUTH PL@IN LOGIN THIS-NAME-IS-FAR-TOO-LONG-FOR-SASL"},
     caps({"LOGIN"})},
    {"SizeWithoutLimit", {"250-x", "250 SIZE"}, with(caps(), [](EhloReply& r) { r.size = true; })},
    {"SizeZeroIsNoLimit", {"250-x", "250 SIZE 0"}, with(caps(), [](EhloReply& r) { r.size = true; })},
    {"SizeGarbage", {"250-x", "250 SIZE 12MB"}, with(caps(), [](EhloReply& r) { r.size = true; })},
    {"SizeNegative", {"250-x", "250 SIZE -5"}, with(caps(), [](EhloReply& r) { r.size = true; })},
    {"SizeHuge",
     {"250-x", "250 SIZE 99999999999999999999999"},
     with(caps(),
          [](EhloReply& r) {
              // A number beyond 64 bits becomes the largest value; wrapped around, it could end up
              // as a small limit that turns ordinary messages away.
              r.size = true;
              r.sizeLimit = std::numeric_limits<uint64_t>::max();
          })},
    {"BlanksAndTabs",
     {"250-x", "250-  SIZE\t 500 ", "250 8BITMIME\r"},
     with(caps(),
          [](EhloReply& r) {
              // Blanks and tabs around keyword and number are skipped, as is a CR left at the end
              // of a line.
              r.size = r.eightBitMime = true;
              r.sizeLimit = 500;
          })},
    {"GarbageLinesIgnored",
     {"250-x", "", "2", "25", "250", "250-", "251-STARTTLS", "250STARTTLS", "\x01\xff", "250 "},
     caps()},
    {"KeywordPrefixesAreNotKeywords", {"250-x", "250-STARTTLSX", "250-PIPELINING2", "250 XAUTH PLAIN"}, caps()},
    {"GreetingNamesNoKeyword", {"250 STARTTLS"}, caps()},
};

class EhloReplyTest : public testing::TestWithParam<EhloCase> {};

TEST_P(EhloReplyTest, ReadsCapabilities)
{
    const EhloCase& c = GetParam();
    const EhloReply got = EhloReply::parse(c.lines);
    // Compared one by one, so a failure names the field that differs.
    EXPECT_EQ(got.starttls, c.expected.starttls);
    EXPECT_EQ(got.auth, c.expected.auth);
    EXPECT_EQ(got.authMechanisms, c.expected.authMechanisms);
    EXPECT_EQ(got.size, c.expected.size);
    EXPECT_EQ(got.sizeLimit, c.expected.sizeLimit);
    EXPECT_EQ(got.pipelining, c.expected.pipelining);
    EXPECT_EQ(got.eightBitMime, c.expected.eightBitMime);
    EXPECT_EQ(got.smtpUtf8, c.expected.smtpUtf8);
    EXPECT_EQ(got.enhancedStatusCodes, c.expected.enhancedStatusCodes);
}

// The names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Replies, EhloReplyTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<EhloCase>& info) { return std::string(info.param.name); });

TEST(EhloReply, MechanismsAndSizeLimit)
{
    const EhloReply reply = EhloReply::parse({"250-x", "250-AUTH login Plain", "250 SIZE 1000"});
    // Upper and lower case do not matter: the server wrote "Plain" and "plain" is asked for.
    EXPECT_TRUE(reply.offersMechanism("plain"));
    EXPECT_FALSE(reply.offersMechanism("SCRAM-SHA-256"));
    // The limit itself still fits: with SIZE 1000, a message of 1000 bytes passes and one of 1001
    // does not.
    EXPECT_FALSE(reply.tooLarge(1000));
    EXPECT_TRUE(reply.tooLarge(1001));
    // A limit of 0, or no SIZE at all, means no message is too large, not even one of 2 to the
    // power of 40 bytes.
    EXPECT_FALSE(EhloReply::parse({"250-x", "250 SIZE 0"}).tooLarge(1ull << 40));
    EXPECT_FALSE(EhloReply::parse({"250 x"}).tooLarge(1ull << 40));
}

} // namespace
