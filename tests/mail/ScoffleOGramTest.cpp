#include "options/ScoffleOGram.h"

#include "engine/EngineErrors.h"
#include "tests/peers/MailPeers.h"
#include "tests/support/RefusingPort.h"
#include "tests/support/TempFolder.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

const char* const kInsult = "You are a wobbly custard !";

// Each line, the last one too, gets its newline, which is how the composed text appears in the
// received message.
std::string footerText()
{
    std::string text;
    for (const auto& line : scoffleOGramFooter())
        text += line + "\n";
    return text;
}

class ScoffleOGramTest : public testing::Test {
protected:
    ScoffleOGramTest()
        : page(dialog, folder.path().toStdString() + "/", [this] {
            ++insults;
            return std::string(kInsult);
        })
    {
        setUpSendMailDialog1(dialog);
        page.mailCopyPath = folder.filePath("mail.txt").toStdString();
        form.message.ListTo = {"victim@example.org"};
        form.message.Subject = "For you";
        form.server = "127.0.0.1:" + std::to_string(refusing.port());
        form.message.FROM_Name = "Kelverin";
        form.message.FROM_Address = "kelverin@example.org";
    }

    // Runs the page with a callback that notes each reported address, which shows whether send()
    // got that far.
    std::string send()
    {
        return page.send(form, [this](const std::string& address) { added.push_back(address); });
    }
    std::string wordFile(const char* name) const { return folder.filePath(name).toStdString(); }

    // Members are built in this order and destroyed in reverse. The page uses the dialog, the
    // folder's path and the counter, so all three must stand before it.
    QTemporaryDir folder;
    RefusingPort refusing;
    SendMailDialog dialog;
    int insults = 0;
    ScoffleOGram page;
    ScoffleOGramForm form;
    std::vector<std::string> added;
};

TEST_F(ScoffleOGramTest, SendsOneInsultToARealServer)
{
    SmtpSink sink;
    form.server = "127.0.0.1:" + std::to_string(sink.port());
    EXPECT_EQ(send(), "Message sent.");
    // One draw serves both the mail and the copy on disk; a second draw could make the two differ.
    EXPECT_EQ(insults, 1);
    EXPECT_EQ(added, std::vector<std::string>{"victim@example.org"});
    EXPECT_EQ(dialog.ListTo, std::vector<std::string>{"victim@example.org"});
    EXPECT_EQ(dialog.SMTP_Server, "127.0.0.1");

    // The insult, four empty lines, the footer: ten lines.
    const std::string text = std::string(kInsult) + "\n\n\n\n\n" + footerText();
    ASSERT_EQ(dialog.MailText.size(), 10u);
    const auto messages = sink.waitForMessages(1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["text"].toString().toStdString(), text); // the text exactly as given
    EXPECT_EQ(messages[0]["subject"].toString(), "For you");
    EXPECT_EQ(messages[0]["from"].toString(), "Kelverin <kelverin@example.org>");
    EXPECT_EQ(messages[0]["mail_from"].toString(), "kelverin@example.org");
    EXPECT_EQ(messages[0]["rcpt_tos"].toArray(), QJsonArray{"victim@example.org"});
    std::string copy = text;
    // The step of 2 passes the "\r\n" just put in. With a smaller step the search would find the
    // same newline again and the loop would not end.
    for (size_t at = 0; (at = copy.find('\n', at)) != std::string::npos; at += 2)
        copy.replace(at, 1, "\r\n");
    EXPECT_EQ(readBytes(page.mailCopyPath), copy);
}

// Every field of the form's message reaches the send, not only those the page fills, and
// nothing of an earlier message stays behind on the dialog.
TEST_F(ScoffleOGramTest, HandsTheWholeMessageToTheSend)
{
    SmtpSink sink;
    form.server = "127.0.0.1:" + std::to_string(sink.port());
    form.message.TO_Name = "First";
    form.message.TO_Address = "first@example.org";
    form.message.Listcc = {"copy@example.org"};
    form.message.ListBcc = {"hidden@example.org"};
    form.message.Headers = {"X-Scoffle: yes"};
    std::ofstream(wordFile("note.txt")) << "attached\n";
    form.message.Attachments = {wordFile("note.txt")};
    dialog.Headers = {"X-Left-Over: from before"};
    dialog.MailTextFile = wordFile("note.txt");

    EXPECT_EQ(send(), "Message sent.");
    MailFields expected = form.message;
    expected.MailText = scoffleOGramText({kInsult}, {});
    EXPECT_EQ(static_cast<const MailFields&>(dialog), expected);
    EXPECT_EQ(added, std::vector<std::string>{"victim@example.org"});
    const auto messages = sink.waitForMessages(1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["rcpt_tos"].toArray(),
              (QJsonArray{"first@example.org", "victim@example.org", "copy@example.org", "hidden@example.org"}));
    EXPECT_EQ(messages[0]["to"].toString(), "First <first@example.org>, victim@example.org");
    EXPECT_EQ(messages[0]["from"].toString(), "Kelverin <kelverin@example.org>");
    EXPECT_EQ(messages[0]["subject"].toString(), "For you");
    EXPECT_EQ(messages[0]["text"].toString().toStdString(), std::string(kInsult) + "\n\n\n\n\n" + footerText());
    EXPECT_TRUE(messages[0]["defects"].toArray().isEmpty());
}

struct CheckCase {
    const char* name;
    const char* to;
    const char* server;
    std::string label;
    std::vector<std::string> attachments = {};
    const char* from = "kelverin@example.org";
    std::vector<std::string> cc = {};
};

// GoogleTest finds this overload by its name and uses it to print the parameter in messages,
// instead of a dump of its bytes.
void PrintTo(const CheckCase& c, std::ostream* out)
{
    *out << c.name;
}

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ScoffleOGramCheckTest : public ScoffleOGramTest, public testing::WithParamInterface<CheckCase> {};

TEST_P(ScoffleOGramCheckTest, StopsBeforeComposingAnything)
{
    const auto& c = GetParam();
    dialog.ListTo = {"left over"};
    dialog.MailText = {"left over"};
    form.message.ListTo = {c.to};
    form.server = c.server;
    form.message.FROM_Address = c.from;
    form.message.Attachments = c.attachments;
    form.message.Listcc = c.cc;
    EXPECT_EQ(send(), c.label);
    EXPECT_EQ(insults, 0);
    EXPECT_TRUE(added.empty());
    EXPECT_TRUE(dialog.ListTo.empty());
    EXPECT_TRUE(dialog.MailText.empty());
    EXPECT_FALSE(std::filesystem::exists(page.mailCopyPath));
    EXPECT_EQ(dialog.LastOutcome(), SendOutcome::NotRun);
}

const CheckCase kCheckCases[] = {
    {"no_address_no_server", "", "", "No address!"},
    {"no_address", "", "mail.example.org", "No address!"},
    {"no_server", "victim@example.org", "", "No server!"},
    {"parameter_in_recipient", "victim@example.org> NOTIFY=SUCCESS", "mail.example.org",
     std::string(kTextAddressCharacter) + "victim@example.org> NOTIFY=SUCCESS"},
    {"two_addresses_in_the_recipient", "you@example.com|x@example.com", "mail.example.org",
     std::string(kTextAddressSyntax) + "\"|\" in the domain): you@example.com|x@example.com"},
    {"list_in_the_recipient", "you@example.com, x@example.com", "mail.example.org",
     std::string(kTextAddressCharacter) + "you@example.com, x@example.com"},
    {"comment_in_the_recipient", "you@example.com(x@example.com)", "mail.example.org",
     std::string(kTextAddressSyntax) + "\"(\" in the domain): you@example.com(x@example.com)"},
    {"sender_not_utf8",
     "victim@example.org",
     "mail.example.org",
     std::string(kTextAddressNotUtf8) + "k\xe9lverin@example.org",
     {},
     "k\xe9lverin@example.org"},
    {"missing_attachment",
     "victim@example.org",
     "mail.example.org",
     std::string(kTextBadAttachment) + "/nonexistent/pic.png: No such file or directory",
     {"/nonexistent/pic.png"}},
    {"folder_as_attachment",
     "victim@example.org",
     "mail.example.org",
     std::string(kTextBadAttachment) + "/: Is a directory",
     {"/"}},
    {"empty_copy_recipient",
     "victim@example.org",
     "mail.example.org",
     kTextAddressEmpty,
     {},
     "kelverin@example.org",
     {""}},
    {"list_in_a_copy_recipient",
     "victim@example.org",
     "mail.example.org",
     std::string(kTextAddressCharacter) + "c@example.org, d@example.org",
     {},
     "kelverin@example.org",
     {"c@example.org, d@example.org"}},
};

INSTANTIATE_TEST_SUITE_P(Checks, ScoffleOGramCheckTest, testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScoffleOGramTest, ARefusedConnectionIsNotSilent)
{
    form.content = MailContent::SelectFromList;
    form.listedInsult = "picked";
    form.extraText = {"one", "two"};
    EXPECT_EQ(send(), "Connection Refused");
    // A picked insult comes from the form, so the insult source must not be called.
    EXPECT_EQ(insults, 0);
    // The extra text goes in after the first of the four empty lines: 1 insult, 1 empty, 2 extra,
    // 3 empty and 5 footer lines make 12.
    EXPECT_EQ(dialog.MailText, (std::vector<std::string>{"picked", "", "one", "two", "", "", "", std::string(50, '*'),
                                                         "This message was sent to you using the Scoffler v1.0...",
                                                         "Available at https://scoffler.example.org...  Please note:",
                                                         "Kelverin is not responsible in any way for this message,",
                                                         "Thank you and have a nice day."}));
    // The copy holds the last message that passed the checks, sent or not.
    EXPECT_TRUE(std::filesystem::exists(page.mailCopyPath));
    // Addresses are reported before the connection is tried, so a failed send still adds them.
    EXPECT_EQ(added, std::vector<std::string>{"victim@example.org"});
}

TEST_F(ScoffleOGramTest, ARefusedRecipientIsNamedWithTheServersReply)
{
    AnsweringPeer peer;
    peer.refusedRecipient = "copy@example.org";
    peer.refusal = "452 4.5.3 Too \x1b[31mmany recipients";
    form.server = "127.0.0.1:" + std::to_string(peer.port());
    form.message.Listcc = {"copy@example.org"};
    EXPECT_EQ(send(), "Message sent; refused: copy@example.org (452 4.5.3 Too \\x1b[31mmany recipients, temporary)");
    EXPECT_EQ(dialog.LastOutcome(), SendOutcome::Accepted);
}

// The status window's wait is for a dead link; after the end of the message the server's verdict
// gets its own, longer wait, and giving up then says the mail may have gone.
TEST_F(ScoffleOGramTest, NoVerdictAfterTheEndOfTheMessageIsAnUnknownOutcome)
{
    AnsweringPeer peer;
    peer.answersBeforeSilence = 4; // HELO, MAIL FROM, RCPT TO, DATA
    form.server = "127.0.0.1:" + std::to_string(peer.port());
    dialog.StatusTimerInterval = 100;
    dialog.FinalReplyWait = 400;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(send(), "Outcome unknown: the server may have accepted the message.");
    EXPECT_EQ(dialog.LastOutcome(), SendOutcome::Unknown);
    EXPECT_GE(clock.elapsed(), 400); // the final wait ran, not only the status interval
    // The closing dot had already gone out, so the server may hold a complete message; that is why
    // the outcome is unknown and not a failure.
    EXPECT_TRUE(peer.received().endsWith("\r\n.\r\n"));
}

TEST_F(ScoffleOGramTest, AnEmptyArchiveStartsWithTheEmptyLine)
{
    std::ofstream(wordFile("insults.isl")).close();
    form.content = MailContent::InsultArchives;
    send();
    // An archive without lines adds nothing, not even an empty entry: 4 empty and 5 footer lines
    // make 9, and the footer's row of stars is at index 4.
    ASSERT_EQ(dialog.MailText.size(), 9u);
    EXPECT_EQ(dialog.MailText[0], "");
    EXPECT_EQ(dialog.MailText[4], std::string(50, '*'));
}

TEST_F(ScoffleOGramTest, TheArchiveGoesOutLineByLine)
{
    std::ofstream(wordFile("insults.isl")) << "first\r\nsecond\r\n";
    form.content = MailContent::InsultArchives;
    send();
    // The "\r" goes with the line end, and the final line end opens no further line: 2 + 4 + 5 =
    // 11.
    ASSERT_EQ(dialog.MailText.size(), 11u);
    EXPECT_EQ(dialog.MailText[0], "first");
    EXPECT_EQ(dialog.MailText[1], "second");
    EXPECT_EQ(dialog.MailText[2], "");
}

TEST_F(ScoffleOGramTest, AMissingArchiveStopsTheSendWithTheFileError)
{
    form.content = MailContent::InsultArchives;
    // The folder is new and holds no archive. The file error leaves send() as an exception, not as
    // a label, so callers have to handle both.
    EXPECT_THROW(send(), EFOpenError);
    EXPECT_FALSE(std::filesystem::exists(page.mailCopyPath));
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(dialog.LastOutcome(), SendOutcome::NotRun);
}

TEST_F(ScoffleOGramTest, AnUnwritableCopyStopsTheSend)
{
    // The parent folder does not exist, so the copy cannot be created. As the copy is written
    // before the addresses are reported and the dialog runs, neither of those happens.
    page.mailCopyPath = folder.filePath("no such folder/mail.txt").toStdString();
    EXPECT_THROW(send(), EFCreateError);
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(dialog.LastOutcome(), SendOutcome::NotRun);
}

TEST(ScoffleOGram, TheServerFieldMayNameAPort)
{
    struct Case {
        const char* field;
        const char* server;
        int32_t port;
    };
    // A port is split off only if there is a host before the colon and a whole number from 1 to
    // 65535 after it. Otherwise the field stays in one piece as the server name with port 25:
    // "host:65536" is not cut to "host".
    const Case cases[] = {
        {"mail.example.org", "mail.example.org", 25},
        {"127.0.0.1:2525", "127.0.0.1", 2525},
        {"mail.example.org:587", "mail.example.org", 587},
        {"host:0", "host:0", 25},
        {"host:65536", "host:65536", 25},
        {"host:", "host:", 25},
        {":25", ":25", 25},
        {"host:2x", "host:2x", 25},
    };
    for (const auto& c : cases) {
        const auto split = splitServerField(c.field);
        EXPECT_EQ(split.server, c.server) << c.field;
        EXPECT_EQ(split.port, c.port) << c.field;
    }
}

TEST(ScoffleOGram, SendMailDialog1CarriesTheDesignSettings)
{
    SendMailDialog dialog;
    // These values differ from the design settings on purpose, so the checks show that the setup
    // replaces them: 2525 becomes 25 and one language line becomes six.
    dialog.SMTP_Port = 2525;
    dialog.LanguageStrings = {"x"};
    setUpSendMailDialog1(dialog);
    EXPECT_EQ(dialog.Caption, "Scoffle-o-gram!");
    EXPECT_EQ(dialog.SMTP_Port, 25);
    EXPECT_EQ(dialog.StatusBarColor, 8421440);
    EXPECT_EQ(dialog.Options,
              (TSendMailDialogOptions{SendMailDialogObjects::StatusText, SendMailDialogObjects::StatusBar,
                                      SendMailDialogObjects::CancelButton}));
    EXPECT_EQ(dialog.Font.Font.pixelSize(), 11);
    EXPECT_EQ(dialog.Font.Font.family(), "MS Sans Serif");
    EXPECT_EQ(dialog.LanguageStrings.size(), 6u);
    EXPECT_EQ(dialog.TimeOut, 30000);
}

} // namespace
