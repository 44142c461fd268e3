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
