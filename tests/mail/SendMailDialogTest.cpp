#include "mail/SendMailDialog.h"

#include "mail/EnvelopeCheck.h"
#include "tests/peers/MailPeers.h"
#include "tests/support/RefusingPort.h"
#include "tests/support/TempFolder.h"

#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using enum SendMailDialogObjects;

// Each line starts with its index, so no two are alike; its length is the width plus the digits of
// the index.
std::vector<std::string> lines(int count, size_t width)
{
    std::vector<std::string> text;
    for (int i = 0; i < count; ++i)
        text.push_back(std::to_string(i) + std::string(width, 'x'));
    return text;
}

// A complete message that can be sent as it stands; tests change single fields afterwards. The
// empty middle line shows whether blank lines survive the trip.
void fillMessage(SendMailDialog& dialog, uint16_t port)
{
    dialog.SMTP_Server = "127.0.0.1";
    dialog.SMTP_Port = port;
    dialog.FROM_Address = "me@example.org";
    dialog.FROM_Name = "Me";
    dialog.ListTo = {"you@example.org"};
    dialog.Subject = "Hello";
    dialog.MailText = {"first line", "", "last line"};
}

TEST(SendMailDialog, StartsWithItsDefaults)
{
    SendMailDialog dialog;
    EXPECT_EQ(dialog.SMTP_Port, 25);
    // The desktop's colours, where the design named silver, white and black.
    EXPECT_EQ(dialog.Color, clBtnFace);
    EXPECT_EQ(dialog.StatusBarColor, 0xFF0000);
    EXPECT_EQ(dialog.StatusBarBackground, clWindow);
    EXPECT_EQ(dialog.Font.Color, clWindowText);
    EXPECT_EQ(dialog.Options, TSendMailDialogOptions::all());
    EXPECT_EQ(dialog.Border, TFormBorderStyle::bsDialog);
    EXPECT_EQ(dialog.Position, TSendMailDialogPos::ScreenCenter);
    EXPECT_EQ(dialog.StatusBarHeight, 18);
    EXPECT_EQ(dialog.StatusBarWidth, 200);
    EXPECT_EQ(dialog.TimeOut, 30000);
    EXPECT_FALSE(dialog.KeepConnectionOpen);
    EXPECT_EQ(dialog.LanguageStrings, (std::vector<std::string>{"Connecting to", "Connected to", "Recipient #",
                                                                "Sending Mail", "Attachment", "Cancel"}));
    dialog.setVersion("something else");
    EXPECT_EQ(dialog.Version(), "SendMailDialog version 1.2");
}

// A send to a real server, watched from OnSendMailInfo: the window's layout with real font
// metrics, the status texts (with short language lines falling back to the defaults), the bar.
TEST(SendMailDialog, SendsToARealServerBehindTheStatusWindow)
{
    SmtpSink sink;
    SendMailDialog dialog;
    fillMessage(dialog, sink.port());
    dialog.Caption = "Sending";
    dialog.Options = {StatusText, StatusBar, CancelButton};
    dialog.StatusBarColor = 0x808040;
    dialog.LanguageStrings = {"Verbinde mit", "Verbunden mit"};

    std::vector<QString> statusTexts;
    bool checkedLayout = false;
    dialog.OnSendMailInfo = [&](SendMail& sender, SendMailInfo, const std::string&) {
        Tsmdlg* window = dialog.StatusWindow();
        // A failed ASSERT returns from this lambda only, not from the test; it keeps the lines
        // below from using a null window.
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(&sender, &window->SendMail);
        // What is read here is therefore the text set after the previous event, so a status text
        // is seen only if another event follows it.
        statusTexts.push_back(window->Status->text()); // the window updates after this call
        // The layout is checked on the first event only, while the texts are gathered on all of
        // them.
        if (!checkedLayout) {
            checkedLayout = true;
            EXPECT_TRUE(window->isVisible());
            EXPECT_TRUE(window->isModal());
            EXPECT_EQ(window->windowTitle(), "Sending");
            EXPECT_EQ(window->cancel->text(), "Cancel");
            const int w = window->width();
            EXPECT_EQ(window->Status->width(), w);
            EXPECT_EQ(window->Status->pos(), QPoint(0, 3));
            EXPECT_EQ(window->Panel1->size(), QSize(200, 18));
            EXPECT_EQ(window->Panel1->x(), (w - 200) / 2);
            // QRect::bottom() is the last row inside the rectangle, so the + 1 gives the first row
            // below it. A label at y 3 with height 20 has bottom 22, and the bar starts at 23.
            EXPECT_EQ(window->Panel1->y(), window->Status->geometry().bottom() + 1);
            EXPECT_EQ(window->cancel->x(), (w - window->cancel->width()) / 2);
            // Two gaps of 3 lie between the bar and the button, and one more between the button
            // and the window's lower edge.
            EXPECT_EQ(window->cancel->y(), window->Panel1->geometry().bottom() + 1 + 3 + 3);
            EXPECT_EQ(window->height(), window->cancel->geometry().bottom() + 1 + 3);
            EXPECT_FALSE(window->counter->isVisible());
        }
    };

    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.LastOutcome(), SendOutcome::Accepted);
    // The window is gone once Execute() returns, so code that runs later must expect a null
    // pointer.
    EXPECT_EQ(dialog.StatusWindow(), nullptr);
    auto has = [&](const QString& text) {
        return std::find(statusTexts.begin(), statusTexts.end(), text) != statusTexts.end();
    };
    EXPECT_TRUE(has("Verbinde mit 127.0.0.1"));
    EXPECT_TRUE(has("Verbunden mit 127.0.0.1"));
    EXPECT_TRUE(has("Recipient # you@example.org"));

    const auto messages = sink.waitForMessages(1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["mail_from"].toString(), "me@example.org");
    EXPECT_EQ(messages[0]["rcpt_tos"].toArray(), QJsonArray{"you@example.org"});
    EXPECT_EQ(messages[0]["text"].toString(), "first line\n\nlast line\n"); // the text exactly as given
    EXPECT_TRUE(messages[0]["defects"].toArray().isEmpty());
}

// The message goes to the send whole, whatever fields it uses: the primary recipient with its
// name, blind copies, a text file.
TEST(SendMailDialog, CarriesTheWholeMessageIntoItsSend)
{
    SmtpSink sink;
    TempFolder folder;
    writeBytes(folder / "text", "from the file\n");
    SendMailDialog dialog;
    fillMessage(dialog, sink.port());
    dialog.TO_Address = "first@example.org";
    dialog.TO_Name = "First";
    dialog.Listcc = {"copy@example.org"};
    dialog.ListBcc = {"hidden@example.org"};
    dialog.MailTextFile = folder.file("text");

    EXPECT_TRUE(dialog.Execute());
    const auto messages = sink.waitForMessages(1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["rcpt_tos"].toArray(),
              (QJsonArray{"first@example.org", "you@example.org", "copy@example.org", "hidden@example.org"}));
    EXPECT_EQ(messages[0]["to"].toString(), "First <first@example.org>, you@example.org");
    EXPECT_EQ(messages[0]["text"].toString(), "from the file\n");
}

TEST(SendMailDialog, RefusedConnectionReturnsFalseWithTheReason)
{
    const RefusingPort refusing;
    SendMailDialog dialog;
    fillMessage(dialog, refusing.port());
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.LastOutcome(), SendOutcome::Failed);
    EXPECT_EQ(dialog.LastErrorText(), "Connection Refused");
}

// The dialog's send checks the envelope as every send does: nothing is connected.
TEST(SendMailDialog, AnEmptyRecipientIsRefusedBeforeConnecting)
{
    const RefusingPort refusing;
    SendMailDialog dialog;
    fillMessage(dialog, refusing.port());
    dialog.Listcc = {""};
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.LastOutcome(), SendOutcome::Failed);
    EXPECT_EQ(dialog.LastErrorText(), kTextAddressEmpty);
}

TEST(SendMailDialog, CancelInTheMiddleOfALongWriteClosesTheWindow)
{
    AnsweringPeer peer;
    // The peer no longer empties its side of the socket, so the client's buffers fill and its
    // writes have to wait; this is the state in which Cancel must still work.
    peer.stopReadingAtData = true;
    SendMailDialog dialog;
    fillMessage(dialog, peer.port());
    dialog.MailText = lines(100000, 100); // some ten megabytes: more than the sockets buffer
    int done = 0;
    bool clicked = false;
    int stepAtClick = -1;
    dialog.OnSendMailInfo = [&](SendMail& sender, SendMailInfo info, const std::string& addinfo) {
        // By this event the window has put its own OnDone in place, so it can be wrapped here. The
        // old handler is copied into the lambda, because the local variable is gone when OnDone is
        // called, and it still has to run for the window to finish as usual.
        if (info == smServerConnected) {
            auto windowDone = sender.OnDone;
            sender.OnDone = [&done, windowDone](SendMail& s) {
                ++done;
                windowDone(s);
            };
        }
        // 354 is the server's go-ahead for the message text. The flag keeps a second such line
        // from starting another timer.
        if (info == smTraceIn && addinfo.starts_with("354") && !clicked) {
            clicked = true; // the writes of the text begin now and soon block
            // The click comes from the event loop, so it can arrive only if the dialog keeps
            // handling events while a write waits. The window is the timer's context object: if it
            // is destroyed first, the timer does not fire and the lambda does not meet a null
            // StatusWindow().
            QTimer::singleShot(200, dialog.StatusWindow(), [&dialog, &stepAtClick] {
                stepAtClick = dialog.StatusWindow()->SendMail.Step(); // 5 while the text is written
                QTest::mouseClick(dialog.StatusWindow()->cancel, Qt::LeftButton);
                EXPECT_FALSE(dialog.StatusWindow()->isVisible());
            });
        }
    };
    EXPECT_FALSE(dialog.Execute());
    EXPECT_TRUE(clicked);
    EXPECT_EQ(stepAtClick, 5);
    EXPECT_EQ(dialog.LastOutcome(), SendOutcome::Cancelled);
    // Cancelling ends the run with exactly one OnDone call, not one for the click and another for
    // the closed connection.
    EXPECT_EQ(done, 1);
    // Without the closing dot the server cannot take the cut-off text for a complete message.
    EXPECT_FALSE(peer.received().contains("\r\n.\r\n"));
}

// Esc and the window manager's close do what the cancel button does.
class StatusWindowClose : public testing::TestWithParam<const char*> {};

TEST_P(StatusWindowClose, CancelsTheSend)
{
    AnsweringPeer peer;
    peer.answersBeforeSilence = 1; // answers HELO, then nothing
    SendMailDialog dialog;
    fillMessage(dialog, peer.port());
    bool closed = false;
    dialog.OnSendMailInfo = [&](SendMail&, SendMailInfo info, const std::string& addinfo) {
        if (info != smTraceIn || !addinfo.starts_with("250") || closed)
            return;
        closed = true;
        QTimer::singleShot(0, dialog.StatusWindow(), [&dialog] {
            Tsmdlg& window = *dialog.StatusWindow();
            if (std::string(GetParam()) == "Esc")
                QTest::keyClick(&window, Qt::Key_Escape);
            else
                window.close();
            EXPECT_FALSE(window.isVisible());
        });
    };
    EXPECT_FALSE(dialog.Execute());
    EXPECT_TRUE(closed);
    EXPECT_EQ(dialog.LastOutcome(), SendOutcome::Cancelled);
}

INSTANTIATE_TEST_SUITE_P(Ways, StatusWindowClose, testing::Values("Esc", "WindowClose"));

TEST(SendMailDialog, TheStatusWindowTakesTheDesktopsColours)
{
    const QPalette before = QGuiApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    QGuiApplication::setPalette(dark);
    AnsweringPeer peer;
    SendMailDialog dialog;
    fillMessage(dialog, peer.port());
    QImage bar;
    QPalette seen;
    dialog.OnSendMailInfo = [&](SendMail&, SendMailInfo info, const std::string&) {
        if (info == smServerConnected) {
            seen = dialog.StatusWindow()->palette();
            bar = dialog.StatusWindow()->Panel1->grab().toImage();
        }
    };
    EXPECT_TRUE(dialog.Execute());
    QGuiApplication::setPalette(before);
    EXPECT_EQ(seen.color(QPalette::Window), QColor(0x30, 0x30, 0x30));
    EXPECT_EQ(seen.color(QPalette::WindowText), QColor(0xEE, 0xEE, 0xEE));
    ASSERT_FALSE(bar.isNull());
    EXPECT_EQ(bar.pixelColor(bar.width() - 1, bar.height() / 2), QColor(0x20, 0x20, 0x20));
}

TEST(SendMailDialog, GivesUpWhenThePeerStopsAnswering)
{
    AnsweringPeer peer;
    peer.answersBeforeSilence = 1; // answers HELO, then nothing
    SendMailDialog dialog;
    fillMessage(dialog, peer.port());
    // A short interval keeps the test quick; it is how long the dialog waits for an answer here
    // before it gives up.
    dialog.StatusTimerInterval = 300;
    EXPECT_FALSE(dialog.Execute());
    // The silence starts at MAIL FROM, long before the end of the text, so the message cannot have
    // been accepted and the outcome is NoAnswer, not Unknown.
    EXPECT_EQ(dialog.LastOutcome(), SendOutcome::NoAnswer);
    EXPECT_TRUE(peer.received().contains("MAIL FROM:<me@example.org>"));
}

TEST(SendMailDialog, ChainsTwoMessagesOverOneConnection)
{
    SmtpSink sink;
    SendMailDialog dialog;
    fillMessage(dialog, sink.port());
    dialog.KeepConnectionOpen = true;
    int setups = 0;
    // With the connection kept open, the dialog calls this after a message to get the next one.
    // The handler refills the dialog's fields and must clear KeepConnectionOpen for the last
    // message, or it would be asked again.
    dialog.OnSetupNextMessage = [&](Tsmdlg& sender) {
        ++setups;
        EXPECT_EQ(&sender, dialog.StatusWindow());
        // The window's timer is stopped while the handler prepares the next message.
        EXPECT_FALSE(sender.Timer.Enabled());
        dialog.Subject = "Second";
        dialog.ListTo = {"other@example.org"};
        dialog.MailText = {"second message"};
        dialog.KeepConnectionOpen = false; // the last one
    };
    // The starting value tells a title that was really empty from one that was not looked at.
    QString titleOfSecond = "unseen";
    dialog.OnSendMailInfo = [&](SendMail&, SendMailInfo info, const std::string&) {
        // setups is 1 only after the handler has run, so this catches the recipient event of the
        // second message.
        if (setups == 1 && info == smRecipient)
            titleOfSecond = dialog.StatusWindow()->windowTitle();
    };
    dialog.Caption = "Chain";
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(setups, 1);
    // The caption "Chain" is not carried over: the title is empty by the time the second message
    // is sent.
    EXPECT_EQ(titleOfSecond, "");

    const auto messages = sink.waitForMessages(2);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]["text"].toString(), "first line\n\nlast line\n"); // the text exactly as given
    EXPECT_EQ(messages[1]["rcpt_tos"].toArray(), QJsonArray{"other@example.org"});
    EXPECT_EQ(messages[1]["text"].toString(), "second message\n");
    EXPECT_EQ(messages[0]["peer"], messages[1]["peer"]); // the same connection
}

// Without OnSetupNextMessage a kept connection ends the run after the first message.
TEST(SendMailDialog, KeepsNoConnectionBeyondTheRunWithoutANextMessage)
{
    SmtpSink sink;
    SendMailDialog dialog;
    fillMessage(dialog, sink.port());
    dialog.KeepConnectionOpen = true;
    // With the byte counter as the only option, the other three parts of the window must stay
    // hidden.
    dialog.Options = {ByteCounter};
    dialog.Position = TSendMailDialogPos::Custom;
    bool looked = false;
    dialog.OnSendMailInfo = [&](SendMail&, SendMailInfo, const std::string&) {
        Tsmdlg* window = dialog.StatusWindow();
        // Qt reports child widgets as not visible while their window is hidden, so the checks wait
        // for the first event at which the window is on screen.
        if (looked || !window->isVisible())
            return;
        looked = true;
        EXPECT_EQ(window->pos(), QPoint(0, 0));
        EXPECT_FALSE(window->Status->isVisible());
        EXPECT_FALSE(window->Panel1->isVisible());
        EXPECT_FALSE(window->cancel->isVisible());
        EXPECT_TRUE(window->counter->isVisible());
        EXPECT_EQ(window->counter->x(), (window->width() - window->counter->width()) / 2);
    };
    EXPECT_TRUE(dialog.Execute());
    // Makes sure the checks in the callback ran at all; without this the test would pass if the
    // window were not shown.
    EXPECT_TRUE(looked);
    EXPECT_EQ(sink.waitForMessages(1).size(), 1u);
}

} // namespace
