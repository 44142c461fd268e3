// How `scoffle send` reads its arguments: the usage errors, and what the good ones give.
#include "cli/SendOptions.h"
#include "mail/EnvelopeCheck.h"
#include "mail/SendMail.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Splitting at blanks can never give an empty argument, so the two characters '' stand for one.
// Other quotes mean nothing here: an argument with a blank in it has to be passed to the parser as
// a list.
std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> result;
    for (std::string word; in >> word;)
        result.push_back(word == "''" ? std::string() : word);
    return result;
}

struct ParseCase {
    const char* name;
    std::string args; // split at blanks; '' is an empty argument
    // The whole expected text, or empty when the arguments are accepted.
    std::string error;
};

// Shows a failing case by its name alone, so that raw control bytes in args do not get into the
// test output.
void PrintTo(const ParseCase& c, std::ostream* out)
{
    *out << c.name;
}

class ParseError : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseError, IsTheOneLineOfTheUsageError)
{
    SendOptions options;
    // The parser returns its error as text and an empty text for success, so one comparison serves
    // good and bad rows alike.
    EXPECT_EQ(parseSendOptions(words(GetParam().args), options), GetParam().error);
}

const ParseCase kParseCases[] = {
    {"Good", "--server s --from me@x.test --to a@x.test", ""},
    {"OnlyBcc", "--server s --from me@x.test --bcc a@x.test", ""},
    {"NoRecipient", "--server s --from me@x.test", "no recipient: give --to, --cc or --bcc"},
    {"EmptyTo", "--server s --from me@x.test --to ''", "--to needs an address, not an empty text"},
    {"EmptyCcAttached", "--server s --from me@x.test --to a@x.test --cc=", "--cc needs an address, not an empty text"},
    {"EmptyBcc", "--server s --from me@x.test --bcc '' --to a@x.test", "--bcc needs an address, not an empty text"},
    {"MisspeltOptionLast", "--server s --from me@x.test --to a@x.test --verbos", "unknown option --verbos"},
    {"MisspeltOptionWithValue", "--server s --subjct hi --from me@x.test", "unknown option --subjct"},
    {"MisspeltOptionAttached", "--server s --subjct=hi", "unknown option --subjct"},
    {"SingleDash", "--server s --from me@x.test -v --to a@x.test", "unknown option -v"},
    {"UnknownOptionEscaped", "--\x1b[2J", "unknown option --\\x1b[2J"},
    {"FlagWithValue", "--verbose=yes", "--verbose takes no value"},
    {"LeadingZeros", "--server s --from me@x.test --to a@x.test --timeout 0000000005", ""},
    {"ManyLeadingZerosTooLarge", "--timeout 000000000000000086401",
     "'000000000000000086401' is not a number of seconds"},
    {"TimeoutEscaped", "--timeout 5\x9b", "'5\\x9b' is not a number of seconds"},
    {"PortEscaped", "--port 2\x07", "'2\\x07' is not a port number"},
    {"PortWithC1Control", "--port 2\xc2\x9b", "'2\\u009b' is not a port number"},
    {"ServerWithPort", "--server mail.example.org:25", "--server takes the host alone: give the port as --port 25"},
    {"BracketedServerWithPort", "--server [::1]:2525", "--server takes the host alone: give the port as --port 2525"},
    {"IPv6Server", "--server ::1 --from me@x.test --to a@x.test", ""},
    {"NoServer", "--from me@x.test", "--server is required"},
    {"NoFrom", "--server s --to a@x.test", "--from is required"},
    {"EmptyFrom", "--server s --from '' --to a@x.test", "--from is required"},
    {"PortWithSign", "--server s --from me@x.test --port +25", "'+25' is not a port number"},
    {"PortInHex", "--server s --from me@x.test --port $19", "'$19' is not a port number"},
    {"PortWithLetters", "--server s --from me@x.test --port=25x", "'25x' is not a port number"},
    {"OptionTakenForAValue", "--server s --from me@x.test --subject --to a@x.test", "--subject needs a value"},
    {"ValueMissingAtTheEnd", "--server s --from me@x.test --to", "--to needs a value"},
    {"TwoFiles", "--server s --from me@x.test a.txt b.txt", "more than one FILE given"},
    {"TimeoutWithSign", "--server s --from me@x.test --timeout -1", "'-1' is not a number of seconds"},
    {"HeaderWithoutBlank", "--server s --from me@x.test --to a@x.test --header X-Tag:value", ""},
    {"HeaderWithoutColon", "--server s --from me@x.test --header X-Tag",
     "bad --header 'X-Tag': no colon after the header name"},
    {"EmptyHeader", "--server s --from me@x.test --header ''", "bad --header '': empty header entry"},
    {"HeaderWithEmptyName", "--server s --from me@x.test --header :value", "bad --header ':value': empty header name"},
};

// The row names become part of the test names, so each must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, ParseError, testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SendOptions, ABlankInAHeaderNameIsNamed)
{
    // Passed as a list, since words() would cut "X Tag: v" into three arguments.
    SendOptions options;
    EXPECT_EQ(parseSendOptions({"--server", "s", "--from", "me@x.test", "--header", "X Tag: v"}, options),
              "bad --header 'X Tag: v': blank in the header name");
    EXPECT_EQ(parseSendOptions({"--server", "s", "--from", "me@x.test", "--header", "X-\x1b: v"}, options),
              "bad --header 'X-\\x1b: v': control character in the header name");
}

TEST(SendOptions, DoubleDashEndsTheOptionsAndEqualsGivesAnyValue)
{
    SendOptions options;
    // A value attached with = may begin with dashes, so the subject is "--odd". After the bare
    // "--" nothing is an option any more: "--to" becomes the file name, and the list of recipients
    // stays empty.
    ASSERT_EQ(parseSendOptions(
                  {"--server", "s", "--from=me@x.test", "--cc", "c@x.test", "--subject=--odd", "--", "--to"}, options),
              "");
    EXPECT_EQ(options.message.FROM_Address, "me@x.test");
    EXPECT_EQ(options.message.Subject, "--odd");
    EXPECT_EQ(options.file, "--to");
    EXPECT_TRUE(options.message.ListTo.empty());
    // The assignment inside the call empties options first, so nothing of the parse above is left
    // to satisfy the checks. A zero in front does not make a number octal: "0025" is port 25, not
    // 21. A lone "-" is taken as the file, not as an option.
    ASSERT_EQ(parseSendOptions({"--server", "s", "--from", "me@x.test", "--to", "a@x.test", "--port", "0025",
                                "--timeout", "0000000005", "--timeout-connect", "000", "-"},
                               options = {}),
              "");
    EXPECT_EQ(options.port, 25);
    EXPECT_EQ(options.timeout, 5);
    EXPECT_EQ(options.timeoutConnect, 0);
    EXPECT_EQ(options.file, "-");
}

struct InputCase {
    const char* name;
    std::vector<std::string> to;
    // What inputProblem returns: empty for good addresses, otherwise the message with the
    // offending character and the address as typed.
    std::string problem;
};

// What the user typed is one address each: nothing of it is taken for a display name or a list.
TEST(SendOptions, EachAddressIsOneMailboxAsTyped)
{
    // The refused rows are texts a mail program might read as two recipients, or as an address
    // with a comment. A quoted part before the @ may hold a blank, so "\"b c\"@x.test" is good.
    const InputCase cases[] = {
        {"Good", {"a@x.test", "\"b c\"@x.test"}, ""},
        {"List",
         {"x@y.test,boss@corp.test"},
         std::string(kTextAddressSyntax) + "\",\" in the domain): x@y.test,boss@corp.test"},
        {"Comment", {"c@d.test(comment"}, std::string(kTextAddressSyntax) + "\"(\" in the domain): c@d.test(comment"},
        {"BarAndName",
         {"you@example.com|x@example.com"},
         std::string(kTextAddressSyntax) + "\"|\" in the domain): you@example.com|x@example.com"},
        {"Empty", {""}, kTextAddressEmpty},
    };
    for (const InputCase& c : cases) {
        SendOptions options;
        options.message.FROM_Address = "me@x.test";
        // The list under test stands alone as the To list first.
        options.message.ListTo = c.to;
        EXPECT_EQ(inputProblem(options), c.problem) << c.name;
        // Then it moves to Bcc behind a good To address, so a problem reported now can only come
        // from Bcc.
        options.message.ListTo = {"a@x.test"};
        options.message.ListBcc = c.to;
        EXPECT_EQ(inputProblem(options), c.problem) << c.name;
    }
}

TEST(SendOptions, TheConnectLimitCoversTheLookup)
{
    SendOptions options;
    // One option has to reach two fields of the sender: setting only the first would leave the
    // lookup with a limit of its own.
    options.timeoutConnect = 7;
    SendMail mail;
    configureSend(mail, options, {});
    EXPECT_EQ(mail.TimeoutConnect, 7);
    EXPECT_EQ(mail.TimeoutArp, 7);
}

// What the options say of the message reaches the send as it was typed, every field of it.
TEST(SendOptions, TheMessageGoesToTheSendWhole)
{
    SendOptions options;
    // --to is given twice: the second adds to the list and does not replace the first, and the
    // order is kept.
    ASSERT_EQ(parseSendOptions({"--server",  "s",    "--from",   "me@x.test",     "--from-name", "Me",      "--to",
                                "a@x.test",  "--to", "b@x.test", "--cc",          "c@x.test",    "--bcc",   "d@x.test",
                                "--subject", "Hi",   "--attach", "/etc/hostname", "--header",    "X-Tag: v"},
                               options),
              "");
    // Built by hand and compared as one object. An option added later that fills a message field
    // needs its line both here and in the arguments above to be covered.
    MailFields expected;
    expected.FROM_Address = "me@x.test";
    expected.FROM_Name = "Me";
    expected.ListTo = {"a@x.test", "b@x.test"};
    expected.Listcc = {"c@x.test"};
    expected.ListBcc = {"d@x.test"};
    expected.Subject = "Hi";
    expected.Attachments = {"/etc/hostname"};
    expected.Headers = {"X-Tag: v"};
    EXPECT_TRUE(options.message == expected);
    SendMail mail;
    configureSend(mail, options, {"line"});
    // The text is no option: configureSend gets it as a list of lines, so it joins the expected
    // fields only now.
    expected.MailText = {"line"};
    // The cast limits the comparison to the part of the sender that describes the message.
    EXPECT_TRUE(static_cast<const MailFields&>(mail) == expected);
}

TEST(SendHelp, SaysWhatIsRequired)
{
    // The searched text holds a line break, so wrapping the help differently fails this test even
    // if the words stay the same.
    EXPECT_NE(std::string(kSendHelp).find("--server, --from and at least one of --to, --cc and --bcc\nare required"),
              std::string::npos);
    EXPECT_NE(std::string(kSendUsage).find(" --from ADDR "), std::string::npos);
    EXPECT_NE(std::string(kSendHelp).find("(60; 0: no limit)"), std::string::npos);
    // The same status that a send gives when the connection is lost after the end line, before a
    // verdict.
    EXPECT_NE(std::string(kSendHelp).find("4 outcome unknown"), std::string::npos);
}

// The certificate is required only where a login or the user's --tls asks for it.
TEST(SendHelp, SaysWhenTheCertificateMustVerify)
{
    const std::string help = kSendHelp;
    // The help must not promise more than the program does: without a login or an explicit --tls,
    // a failed handshake falls back to clear text.
    EXPECT_EQ(help.find("always verified"), std::string::npos);
    // The line break and the indentation are part of the match, so the layout of the option list
    // counts too.
    EXPECT_NE(help.find("With --user, starttls or tls (given or by the\n"
                        "                       port) the server's certificate must verify"),
              std::string::npos);
    EXPECT_NE(help.find("(--verbose says so)"), std::string::npos);
    EXPECT_NE(help.find("falls back to clear text"), std::string::npos);
    EXPECT_NE(help.find("or add it to the system's trust store"), std::string::npos);
}

} // namespace

#include "cli/SendWatchdog.h"

namespace {

using std::chrono::seconds;

TEST(SendWatchdog, MovementRestartsTheWaitAndTheFinalReplyGetsTenMinutes)
{
    // The time is passed in with each call, so minutes and hours are tested without waiting. Only
    // differences count, so the clock's zero serves as the start.
    const auto start = SendWatchdog::Clock::time_point{};
    // 60 seconds is the ordinary limit, 600 the one for the reply to the end line.
    SendWatchdog watchdog(60, 600, start);
    EXPECT_FALSE(watchdog.stalled(0, false, start + seconds(59)));
    // Bytes leaving the send queue at 59 s: another full minute from there.
    EXPECT_FALSE(watchdog.stalled(5, false, start + seconds(59)));
    // The count changed from 0 to 5 at 59 s, so the limit falls at 59 + 60 = 119 s. Reaching it is
    // enough: 118 passes, 119 is stalled.
    EXPECT_FALSE(watchdog.stalled(5, false, start + seconds(118)));
    EXPECT_TRUE(watchdog.stalled(5, false, start + seconds(119)));
    // The end line has gone: its reply may take ten minutes.
    EXPECT_FALSE(watchdog.stalled(6, true, start + seconds(120)));
    // Counted from the change at 120 s: 120 + 600 = 720.
    EXPECT_FALSE(watchdog.stalled(6, true, start + seconds(719)));
    EXPECT_TRUE(watchdog.stalled(6, true, start + seconds(720)));
    EXPECT_EQ(watchdog.limit(true), 600);
    // The larger of the two limits applies to the final reply, so a user who allows 900 seconds is
    // not cut down to 600.
    EXPECT_EQ(SendWatchdog(900, 600, start).limit(true), 900);
}

TEST(SendWatchdog, ZeroMeansNoLimit)
{
    const auto start = SendWatchdog::Clock::time_point{};
    SendWatchdog watchdog(0, 600, start);
    EXPECT_FALSE(watchdog.stalled(0, false, start + seconds(100000)));
    // Zero also switches off the limit for the final reply: the 600 given above does not step in,
    // even after more than 27 hours.
    EXPECT_FALSE(watchdog.stalled(0, true, start + seconds(100000)));
}

} // namespace
