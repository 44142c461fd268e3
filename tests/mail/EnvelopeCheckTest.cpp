// What may go between "<" and ">" of MAIL FROM and RCPT TO, and what the refusal says.
#include "mail/EnvelopeCheck.h"

#include "tests/support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The problem field is the complete expected message, compared for equality, so a change in
// wording or in how a byte is shown fails the case.
struct AddressCase {
    const char* name;
    std::string address;
    std::string problem; // empty: accepted
};

// googletest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const AddressCase& c, std::ostream* out)
{
    *out << c.name;
}

class Address : public testing::TestWithParam<AddressCase> {};

TEST_P(Address, IsRefusedWithItsNameOrAccepted)
{
    EXPECT_EQ(addressProblem(GetParam().address), GetParam().problem);
}

// Has to stand above kAddressCases: objects of one file are initialised in the order of their
// definition, and the table appends to this string.
const std::string kCharacter = kTextAddressCharacter;

// A refusal ends with the address, its control characters made visible: a real tab comes out as a
// backslash and t, while 8-bit bytes stay as they are. Blanks and brackets pass inside a quoted
// local part and are refused outside it. The literal is split after \xbc because the c that
// follows would be read as another hex digit.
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

std::string syntax(const std::string& fault, const std::string& address)
{
    return kTextAddressSyntax + fault + "): " + address;
}

// One RFC 5321 Mailbox, or a header reader would see other recipients than the envelope has.
const AddressCase kMailboxCases[] = {
    {"DotAtom", "first.last+tag@mail.example.org", ""},
    {"Atext", "a!#$%&'*+/=?^_`{|}~-b@example.org", ""},
    {"QuotedWithSpecials", "\"x,y(z)[w]@v\"@example.org", ""},
    {"QuotedPair", "\"a\\\\b\"@example.org", ""},
    {"HyphenInDomain", "me@mail-1.example.org", ""},
    {"IPv4Literal", "me@[192.0.2.1]", ""},
    {"IPv6Literal", "me@[IPv6:2001:db8::1]", ""},
    {"GeneralLiteral", "me@[x-tag:abc]", ""},
    {"CommaInTheDomain", "x@y.test,boss@corp.test", syntax("\",\" in the domain", "x@y.test,boss@corp.test")},
    {"CommentAfterTheDomain", "c@d.test(comment", syntax("\"(\" in the domain", "c@d.test(comment")},
    {"CommaInTheLocalPart", "x,boss@corp.test", syntax("\",\" outside quotes", "x,boss@corp.test")},
    {"ParenthesisInTheLocalPart", "eve(x@corp.test", syntax("\"(\" outside quotes", "eve(x@corp.test")},
    {"BracketInTheLocalPart", "a[b@corp.test", syntax("\"[\" outside quotes", "a[b@corp.test")},
    {"QuoteInsideAnAtom", "a\"b\"@corp.test", syntax("\"\"\" outside quotes", "a\"b\"@corp.test")},
    {"UnclosedQuote", "\"abc@corp.test", syntax("quote never closed", "\"abc@corp.test")},
    {"TextAfterTheQuote", "\"a\"b@corp.test",
     syntax("text between the quoted local part and the \"@\"", "\"a\"b@corp.test")},
    {"NoAt", "corp.test", syntax("no \"@\" and domain", "corp.test")},
    {"TwoAts", "a@b@corp.test", syntax("\"@\" in the domain", "a@b@corp.test")},
    {"NothingBeforeTheAt", "@corp.test", syntax("nothing before the \"@\"", "@corp.test")},
    {"NoDomain", "a@", syntax("no domain after the \"@\"", "a@")},
    {"LeadingDot", ".a@corp.test", syntax("misplaced dot before the \"@\"", ".a@corp.test")},
    {"TwoDots", "a..b@corp.test", syntax("misplaced dot before the \"@\"", "a..b@corp.test")},
    {"DotAtTheEndOfTheDomain", "a@corp.test.", syntax("misplaced dot in the domain", "a@corp.test.")},
    {"HyphenEndsALabel", "a@corp-.test", syntax("hyphen at the start or end of a domain label", "a@corp-.test")},
    {"UnderscoreInTheDomain", "a@my_host.test", syntax("\"_\" in the domain", "a@my_host.test")},
    {"BadIPv4Literal", "a@[300.1.2.3]", syntax("not an address literal", "a@[300.1.2.3]")},
    {"BadIPv6Literal", "a@[IPv6:1::2::3]", syntax("not an IPv6 address", "a@[IPv6:1::2::3]")},
    {"TextAfterTheLiteral", "a@[192.0.2.1]x", syntax("not an address literal", "a@[192.0.2.1]x")},
};

INSTANTIATE_TEST_SUITE_P(Mailbox, Address, testing::ValuesIn(kMailboxCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Address, UnderSmtpUtf8TheUtf8OfAnAddressCountsAsLetters)
{
    EXPECT_EQ(addressProblem("j\xc3\xbcrgen@b\xc3\xbc"
                             "cher.example",
                             true),
              "");
    EXPECT_EQ(addressProblem("\"j\xc3\xbc r\"@example.org", true), "");
    EXPECT_EQ(addressProblem("j\xc3\xbc,x@example.org", true),
              syntax("\",\" outside quotes", "j\xc3\xbc,x@example.org"));
}

TEST(Address, ARecipientIsNeverEmpty)
{
    EXPECT_EQ(addressProblem(""), "");
    EXPECT_EQ(recipientProblem(""), kTextAddressEmpty);
    EXPECT_EQ(recipientProblem("me@example.org"), "");
    EXPECT_EQ(recipientProblem("me@exa mple.org"), kCharacter + "me@exa mple.org");
}

TEST(Attachment, OnlyAReadableRegularFileIsAccepted)
{
    const TempFolder temp;
    const std::filesystem::path& folder = temp.path();
    const auto file = folder / "notes.txt";
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the check runs.
    std::ofstream(file) << "notes";
    const auto fifo = folder / "fifo";
    // A plain open for reading blocks on a fifo that has no writer, so this case also shows that
    // the check returns.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto locked = folder / "locked.txt";
    std::ofstream(locked) << "secret";
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    const std::string prefix = kTextBadAttachment;
    struct Case {
        std::string path;
        std::string problem;
    };
    std::vector<Case> cases = {
        {file.string(), ""},
        {(folder / "missing.bin").string(), prefix + (folder / "missing.bin").string() + ": No such file or directory"},
        {folder.string(), prefix + folder.string() + ": Is a directory"},
        {fifo.string(), prefix + fifo.string() + ": not a regular file"},
        {"/dev/null", prefix + "/dev/null: not a regular file"},
    };
    // root reads any file: the permission case says something only for an ordinary user.
    if (::geteuid() != 0)
        cases.push_back({locked.string(), prefix + locked.string() + ": Permission denied"});
    for (const Case& c : cases)
        EXPECT_EQ(attachmentProblem(c.path), c.problem) << c.path;
}

} // namespace
