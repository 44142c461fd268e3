/*
 * Drives the mail page's Send button in the real Options window and checks what comes out at each
 * end: the status label, the files on disk, and the message a local SMTP peer receives. The tests
 * share one path: the window is filled with sender, server, recipient and subject, Send is
 * clicked, then Label10 tells the outcome. Files are read by relative name, so the working
 * directory must already be the test's own when Send is clicked. The last test adds a login and a
 * background store query, so it has to wait for the label where the others read it at once.
 */
#include "OptionsFixture.h"

#include "engine/SettingsFile.h"
#include "engine/WordList.h"
#include "options/AccountDialog.h"
#include "options/MailAccount.h"
#include "options/MailPage.h"
#include "options/OptionsPage.h"
#include "options/RadioGroup.h"
#include "options/ScoffleOGram.h"
#include "options/TPagesDlg.h"
#include "tests/peers/MailPeers.h"
#include "tests/support/RefusingPort.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <filesystem>

namespace {

// The mail page's Send, through the real Options window; "mail.txt" goes to the current
// directory, so each test runs in its own.
class MailPageSendTest : public OptionsFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the directory change lies wholly
        // inside its lifetime.
        OptionsFixture::SetUp();
        // Must be taken before the change below. The working directory belongs to the whole
        // process, so later tests would inherit this one's.
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_dir.path().toStdString());
    }
    void TearDown() override
    {
        // Leaves m_dir before the base teardown, so nothing there runs with the working directory
        // still inside it.
        std::filesystem::current_path(m_previous);
        OptionsFixture::TearDown();
    }

    // Sets only the fields that Send needs. The content choice and the memo stay as the window
    // opened them, so a test that cares about either sets it afterwards. An empty server or
    // recipient is allowed and reaches the page as typed.
    TPagesDlg& filledWindow(const std::string& server, const std::string& to)
    {
        TPagesDlg& dlg = shownWindow();
        dlg.optionsPage().Edit4->setText(QString::fromStdString(server));
        dlg.optionsPage().Edit5->setText("Kelverin");
        dlg.optionsPage().Edit6->setText("kelverin@example.org");
        dlg.mailPage().ComboBox3->setEditText(QString::fromStdString(to));
        dlg.mailPage().Edit9->setText("Insulted");
        return dlg;
    }
    void send(TPagesDlg& dlg) { QTest::mouseClick(dlg.mailPage().Button6, Qt::LeftButton); }

    std::filesystem::path m_previous;
};

TEST_F(MailPageSendTest, SendsAFreshInsultToARealServerAndRemembersTheAddress)
{
    SmtpSink sink;
    TPagesDlg& dlg = filledWindow("127.0.0.1:" + std::to_string(sink.port()), "victim@example.org");
    send(dlg);
    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
    EXPECT_EQ(dlg.mailPage().Label10->text(), "Message sent.");

    const auto archive = readLines("insults.isl");
    ASSERT_EQ(archive.size(), 1u); // the insult was composed and archived
    // Five line ends are the insult's own plus four blank lines: one ahead of the memo and three
    // after it, with the memo itself empty here.
    std::string text = archive[0] + "\n\n\n\n\n";
    for (const auto& line : scoffleOGramFooter())
        text += line + "\n";
    const auto messages = sink.waitForMessages(1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["text"].toString().toStdString(), text); // the text exactly as given
    EXPECT_EQ(messages[0]["subject"].toString(), "Insulted");
    EXPECT_EQ(messages[0]["from"].toString(), "Kelverin <kelverin@example.org>");
    EXPECT_EQ(messages[0]["rcpt_tos"].toArray(), QJsonArray{"victim@example.org"});
    EXPECT_TRUE(messages[0]["defects"].toArray().isEmpty());

    std::string copy;
    // Turns each LF into CRLF, so "a\nb\n" becomes "a\r\nb\r\n". Text after the last LF would be
    // dropped, but every footer line was given one above.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        copy += text.substr(start, end - start) + "\r\n";
    EXPECT_EQ(readBytes("mail.txt"), copy);
    ASSERT_EQ(dlg.mailPage().ComboBox3->count(), 1);
    EXPECT_EQ(dlg.mailPage().ComboBox3->itemText(0), "victim@example.org");

    // A second send to the same address, then OK: the history holds it twice.
    send(dlg);
    // The sink counts from its start, so two means the first message plus this one.
    EXPECT_EQ(sink.waitForMessages(2).size(), 2u);
    QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
    EXPECT_EQ(readBytes(wordPath("address.isl")), "victim@example.org\r\nvictim@example.org\r\n");
    EXPECT_TRUE(dlg.SendMailDialog1.ListTo.empty());
}

TEST_F(MailPageSendTest, ARefusedConnectionSaysSo)
{
    const RefusingPort refusing;
    TPagesDlg& dlg = filledWindow("127.0.0.1:" + std::to_string(refusing.port()), "victim@example.org");
    // A click on the empty insult list: its empty text is the content.
    QTest::mouseClick(dlg.mailPage().ComboBox2->lineEdit(), Qt::LeftButton);
    dlg.mailPage().Memo3->setPlainText("first\n\nlast\n");
    send(dlg);
    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
    EXPECT_EQ(dlg.mailPage().Label10->text(), "Connection Refused");
    // Eight entries before the footer: the empty content, one blank, the memo's "first", "" and
    // "last", then three blanks. The newline that ends the memo adds no entry of its own.
    std::vector<std::string> text{"", "", "first", "", "last", "", "", ""};
    for (const auto& line : scoffleOGramFooter())
        text.push_back(line);
    EXPECT_EQ(dlg.SendMailDialog1.MailText, text);
    WordList copy;
    copy.load("mail.txt"); // in the current directory
    EXPECT_EQ(copy.entries(), text);
    // An archived line would mean that an insult had been composed despite the empty text chosen
    // from the list.
    EXPECT_TRUE(readLines("insults.isl").empty());
}

// The pages' fields make one message, and the dialog gets exactly that, nothing of an earlier one.
TEST_F(MailPageSendTest, TheDialogGetsThePagesMessageWhole)
{
    const RefusingPort refusing;
    TPagesDlg& dlg = filledWindow("127.0.0.1:" + std::to_string(refusing.port()), "victim@example.org");
    dlg.mailPage().RadioGroup7->setItemIndex(int(MailContent::SelectFromList));
    dlg.mailPage().ComboBox2->setEditText("picked");
    MailFields expected;
    expected.FROM_Name = "Kelverin";
    expected.FROM_Address = "kelverin@example.org";
    expected.ListTo = {"victim@example.org"};
    expected.Subject = "Insulted";
    // MailText is still empty at this point; it is filled in only by the send below.
    EXPECT_EQ(scoffleOGramForm(dlg.mailPage(), dlg.optionsPage()).message, expected);

    // Planted leftovers: expected has neither, so the whole-struct comparison at the end fails if
    // the send keeps one of them.
    dlg.SendMailDialog1.Listcc = {"left@example.org"};
    dlg.SendMailDialog1.Headers = {"X-Left-Over: from before"};
    send(dlg);
    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
    EXPECT_EQ(dlg.mailPage().Label10->text(), "Connection Refused");
    expected.MailText = scoffleOGramText({"picked"}, {});
    EXPECT_EQ(static_cast<const MailFields&>(dlg.SendMailDialog1), expected);
}

// With both fields empty the address is reported; once it is filled in, the server is. Neither
// attempt composes an insult, writes the copy or remembers the address.
TEST_F(MailPageSendTest, AMissingAddressIsNamedBeforeAMissingServer)
{
    TPagesDlg& dlg = filledWindow("", "");
    send(dlg);
    EXPECT_EQ(dlg.mailPage().Label10->text(), "No address!");
    dlg.mailPage().ComboBox3->setEditText("victim@example.org");
    send(dlg);
    EXPECT_EQ(dlg.mailPage().Label10->text(), "No server!");
    EXPECT_TRUE(readLines("insults.isl").empty());
    EXPECT_FALSE(std::filesystem::exists("mail.txt"));
    EXPECT_EQ(dlg.mailPage().ComboBox3->count(), 0);
}

} // namespace

namespace {

// The account of section "Mail" and a password asked for once: the mail page logs in with them.
TEST_F(MailPageSendTest, LogsInWithTheAccountAndAsksForThePasswordOncePerRun)
{
    // Declared before the peer, so it is destroyed after it and the directory outlasts the process
    // writing there.
    QTemporaryDir inbox;
    QProcess peer;
    peer.setProgram("/usr/bin/python3");
    peer.setArguments({SUBMISSION_PEER_SCRIPT, inbox.path(), "--user", "kelverin:pw", "--mechanisms", "PLAIN"});
    peer.start();
    ASSERT_TRUE(peer.waitForReadyRead(10000));
    const int port = peer.readLine().trimmed().toInt();
    // toInt gives 0 for a line that is no number, so this also catches a peer that printed
    // something else.
    ASSERT_GT(port, 0);
    {
        SettingsFile settings(kSettingsFileName, m_settings);
        MailAccount{port, MailSecurity::None, "kelverin", ""}.save(settings);
    }
    // No secret store: the password is asked for.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // No port in the server field this time: it has to come from the account saved above.
    TPagesDlg& dlg = filledWindow("127.0.0.1", "victim@example.org");
    int asked = 0;
    dlg.askPassword = [&](const std::string& user, const std::string& host) {
        ++asked;
        EXPECT_EQ(user, "kelverin");
        EXPECT_EQ(host, "127.0.0.1");
        return std::string("pw");
    };
    // The store is asked in the background first; the send goes on when it has answered.
    const auto sent = [&] {
        // qWaitFor keeps the event loop running, which lets the background answer arrive, and
        // returns as soon as the text matches.
        return QTest::qWaitFor([&] { return dlg.mailPage().Label10->text() == "Message sent."; }, 15000);
    };
    send(dlg);
    EXPECT_TRUE(sent()) << dlg.mailPage().Label10->text().toStdString();
    // Without this the second wait would be met at once by the first send's text.
    dlg.mailPage().Label10->setText(QString());
    send(dlg);
    EXPECT_TRUE(sent()) << dlg.mailPage().Label10->text().toStdString();
    EXPECT_EQ(asked, 1);
    QDir folder(inbox.path());
    EXPECT_TRUE(QTest::qWaitFor([&] { return folder.entryList({"*.json"}).size() == 2; }, 10000));
    // Only EXPECT checks lie between the unset and this line, so a failed one cannot skip the
    // restore; the ASSERT below could.
    if (!bus.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    QFile first(folder.filePath("0.json"));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(first.readAll())["login"].toString(), "kelverin");
    // "Account..." beside the server field opens the account of that server.
    QTest::mouseClick(dlg.optionsPage().AccountButton, Qt::LeftButton);
    EXPECT_TRUE(dlg.accountDialog().isVisible());
    EXPECT_EQ(dlg.accountDialog().PortEdit->value(), port);
    // Its Test logs in and says QUIT: nothing more arrives.
    dlg.accountDialog().PasswordEdit->setText("pw");
    QTest::mouseClick(dlg.accountDialog().TestButton, Qt::LeftButton);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return dlg.accountDialog().OutcomeLabel->text() == "Logged in with PLAIN"; }, 10000))
        << dlg.accountDialog().OutcomeLabel->text().toStdString();
    dlg.accountDialog().reject();
    EXPECT_EQ(folder.entryList({"*.json"}).size(), 2);
    // Closes the peer's standard input and allows it five seconds to exit; QProcess kills a
    // process still running when it is destroyed.
    peer.closeWriteChannel();
    peer.waitForFinished(5000);
}

} // namespace
