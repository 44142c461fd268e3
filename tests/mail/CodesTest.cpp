/*
 * Checks code by code that a numeric socket error is turned into the right mail error and its
 * fixed English text. One table drives it: every row becomes a test of its own, named after its
 * code. Many codes share a meaning, and those without one must come out as the unknown error.
 */
#include "mail/MailCodes.h"

#include <gtest/gtest.h>

namespace {

struct CodeCase {
    int code;
    SendMailError error;
    const char* message;
};

// Lets a failing case show its code, error and text; GoogleTest finds it through the namespace of
// CodeCase.
void PrintTo(const CodeCase& c, std::ostream* os)
{
    *os << c.code << " -> " << int(c.error) << " \"" << c.message << '"';
}

// The rows expected to be unknown stand at the end and include near misses: 10035 lies just before
// the mapped 10036, 10059 between 10058 and 10060, and 11005 just after 11004. A mapping that took
// in whole ranges would fail on them.
const CodeCase kCodes[] = {
    {10004, seInternalError, "Unexpected internal error in component"},
    {10013, seInvalidAddress, "Invalid address specified"},
    {10014, seInternalError, "Unexpected internal error in component"},
    {10022, seInternalError, "Unexpected internal error in component"},
    {10024, seOutOfSockets, "Out of sockets"},
    {10036, seInternalError, "Unexpected internal error in component"},
    {10038, seInternalError, "Unexpected internal error in component"},
    {10040, seInternalError, "Unexpected internal error in component"},
    {10045, seInternalError, "Unexpected internal error in component"},
    {10047, seInternalError, "Unexpected internal error in component"},
    {10048, seInternalError, "Unexpected internal error in component"},
    {10049, seAddressNotAvailable, "Address not available"},
    {10050, seNetworkDown, "Network down"},
    {10051, seNetworkUnreachable, "Network unreachable"},
    {10052, seGeneralWinsockError, "General Winsock Error"},
    {10053, seConnectionAborted, "Connection aborted due to timeout or other failure"},
    {10054, seConnectionReset, "Connection reset by remote side"},
    {10055, seGeneralWinsockError, "General Winsock Error"},
    {10056, seInternalError, "Unexpected internal error in component"},
    {10057, seInternalError, "Unexpected internal error in component"},
    {10058, seInternalError, "Unexpected internal error in component"},
    {10060, seTimeout, "timeout"},
    {10061, seConnectionRefused, "Connection Refused"},
    {10065, seHostUnreachable, "Host Unreachable"},
    {10093, seWinsockNotInitialized, "Winsock not initialized"},
    {11001, seAddressResolution, "Address resolution error"},
    {11002, seAddressResolution, "Address resolution error"},
    {11003, seAddressResolution, "Address resolution error"},
    {11004, seAddressResolution, "Address resolution error"},
    {10035, seUnknownError, "Unknown Error"},
    {10059, seUnknownError, "Unknown Error"},
    {11005, seUnknownError, "Unknown Error"},
    {20002, seUnknownError, "Unknown Error"},
    {1, seUnknownError, "Unknown Error"},
};

class SocketErrorMeaningTest : public testing::TestWithParam<CodeCase> {};

TEST_P(SocketErrorMeaningTest, GivesTheErrorAndItsText)
{
    const SocketErrorMeaning meaning = socketErrorMeaning(GetParam().code);
    EXPECT_EQ(meaning.error, GetParam().error);
    // Compares the characters; EXPECT_EQ would compare the two pointers.
    EXPECT_STREQ(meaning.message, GetParam().message);
}

// The code serves as the test's name, so a code may stand in the table only once: GoogleTest does
// not accept two tests of one name in a suite.
INSTANTIATE_TEST_SUITE_P(Codes, SocketErrorMeaningTest, testing::ValuesIn(kCodes),
                         [](const auto& info) { return std::to_string(info.param.code); });

} // namespace
