// What may go between "<" and ">" of MAIL FROM and RCPT TO, and what the refusal says.
#include "mail/EnvelopeCheck.h"

#include <gtest/gtest.h>

namespace {

struct AddressCase {
    const char* name;
    std::string address;
    std::string problem; // empty: accepted
};

void PrintTo(const AddressCase& c, std::ostream* out)
{
    *out << c.name;
}

class Address : public testing::TestWithParam<AddressCase> {};

TEST_P(Address, IsRefusedWithItsNameOrAccepted)
{
    EXPECT_EQ(addressProblem(GetParam().address), GetParam().problem);
}

const std::string kCharacter = kTextAddressCharacter;

const AddressCase kAddressCases[] = {
    {"Plain", "me@example.org", ""},
    {"Empty", "", ""},
    {"QuotedLocalPartWithBlankAndBrackets", "\"a <b> c\"@example.org", ""},
    {"QuotedLocalPartWithEscapedQuote", "\"a\\\" b\"@example.org", ""},
    {"ParameterAfterBracket", "me@example.com> RET=HDRS ENVID=x", kCharacter + "me@example.com> RET=HDRS ENVID=x"},
    {"BlankAlone", "me@example.com NOTIFY=SUCCESS", kCharacter + "me@example.com NOTIFY=SUCCESS"},
    {"OpeningBracket", "<me@example.com", kCharacter + "<me@example.com"},
    {"BlankAfterTheQuotedPart", "\"a b\"@example.org x", kCharacter + "\"a b\"@example.org x"},
    {"QuoteNeverClosed", "\"a b@example.org", kCharacter + "\"a b@example.org"},
    {"Tab", "me@exa\tmple.org", kCharacter + "me@exa\\tmple.org"},
    {"ControlInsideQuotes", "\"a\x1b\"@example.org", kCharacter + "\"a\\x1b\"@example.org"},
    {"NonAsciiDomain",
     "me@b\xc3\xbc"
     "cher.example",
     std::string(kTextAddressNotAscii) + "me@b\xc3\xbc"
                                         "cher.example"},
    {"NonAsciiLocalPartQuoted", "\"j\xfcrgen\"@example.org",
     std::string(kTextAddressNotAscii) + "\"j\xfcrgen\"@example.org"},
    {"LineBreak", "x@y.test>\r\nRSET", std::string(kTextAddressWithLineBreak) + "x@y.test>\\r\\nRSET"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Address, testing::ValuesIn(kAddressCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
