/*
 * Checks how Tsmdlg turns a mail report into a status line, a counter, byte totals and a painted
 * bar. Each row of kInfoCases presets the byte totals, hands one report straight to
 * SendMailMailInfo without a mail session, and compares the labels, the totals and the width that
 * filledWidth measures in a grabbed picture of the panel. A separate test holds the dialog's
 * window flags and the timer and mail settings it starts with.
 */
#include "mail/Tsmdlg.h"

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

struct InfoCase {
    const char* name;
    SendMailInfo info;
    std::string addinfo;
    int32_t bytesDoneBefore, bytesTotalBefore;
    const char* status;  // the status line afterwards
    const char* counter; // the counter afterwards
    int32_t bytesDone, bytesTotal;
    int filled; // pixels of the 200-pixel bar in the bar colour's outline, from the left
};

// The width is 200 * bytesDone / bytesTotal after the report: attachment_size keeps 100 done and
// takes 400 as the new total, so 200 * 100 / 400 = 50. An attachment name resets the totals to 0
// of 1, and a total of 0 must leave the bar empty instead of dividing by it.
const InfoCase kInfoCases[] = {
    {"connected", smServerConnected, "10.1.2.3", 0, 100, "Connected to 10.1.2.3", "", 0, 100, 0},
    {"recipient", smRecipient, "you@example.org", 0, 100, "Recipient # you@example.org", "", 0, 100, 0},
    {"sending", smSendingMessage, "50", 0, 100, "Sending Mail", "50", 50, 100, 100},
    {"sending_all", smSendingMessage, "100", 50, 100, "Sending Mail", "100", 100, 100, 200},
    // 200 x 15 000 000 does not fit in 32 bits.
    {"sending_large_text", smSendingMessage, "15000000", 0, 20000000, "Sending Mail", "15000000", 15000000, 20000000,
     150},
    {"attachment_windows_path", smAttachmentName, "C:\\mail\\pic.png", 70, 100, "Attachment pic.png", "", 0, 1, 0},
    {"attachment_unix_path", smAttachmentName, "/home/me/notes.txt", 70, 100, "Attachment notes.txt", "", 0, 1, 0},
    {"attachment_size", smAttachmentSize, "400", 100, 1, "", "", 100, 400, 50},
    {"attachment_bytes", smAttachmentBytes, "400", 100, 400, "", "400", 400, 400, 200},
    {"nothing_to_draw", smAttachmentBytes, "5", 0, 0, "", "5", 5, 0, 0},
    {"trace", smTraceIn, "250 ok", 10, 100, "", "", 10, 100, 20},
    {"tls_unverified", smTlsEstablished, "TLS established (TLSv1.3, TLS_AES_256_GCM_SHA384); certificate not verified",
     0, 100, kTextEncryptedUnverified, "", 0, 100, 0},
    {"tls_verified", smTlsEstablished, "TLS established (TLSv1.3, TLS_AES_256_GCM_SHA384)", 0, 100, "", "", 0, 100, 0},
    {"tls_fallback", smTlsFallback, "TLS: unexpected eof while reading", 0, 100,
     "Encryption failed, sending in clear text", "", 0, 100, 0},
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// InfoCase.
void PrintTo(const InfoCase& c, std::ostream* out)
{
    *out << c.name;
}

class TsmdlgInfoTest : public testing::TestWithParam<InfoCase> {};

// Walks the middle row from the left to the first white pixel, so the panel behind the bar must be
// white. A full bar has no white pixel and ends at the image width. The count is in device pixels
// and matches the table at a pixel ratio of 1.
int filledWidth(Tsmdlg& window)
{
    const QImage bar = window.Panel1->grab().toImage();
    int x = 0;
    while (x < bar.width() && bar.pixelColor(x, bar.height() / 2) != QColor(Qt::white))
        ++x;
    return x;
}

TEST_P(TsmdlgInfoTest, UpdatesStatusCounterAndBar)
{
    const auto& c = GetParam();
    Tsmdlg window;
    window.TextConnected = "Connected to";
    window.TextRecipient = "Recipient #";
    window.TextSendingMail = "Sending Mail";
    window.TextAttachment = "Attachment";
    // The lowest byte is red: 0x0000FF must show as Qt::red in the picture.
    window.BarColor = 0x0000FF;
    QPalette white = window.Panel1->palette();
    white.setColor(QPalette::Window, Qt::white);
    window.Panel1->setPalette(white);
    window.Panel1->setGeometry(0, 0, 200, 18);
    window.PaintBox1->setGeometry(0, 0, 200, 18);
    window.BytesDone = c.bytesDoneBefore;
    window.BytesTotal = c.bytesTotalBefore;

    int calls = 0;
    window.InfoEvent = [&](SendMail& sender, SendMailInfo info, const std::string& addinfo) {
        ++calls;
        EXPECT_EQ(&sender, &window.SendMail);
        EXPECT_EQ(info, c.info);
        EXPECT_EQ(addinfo, c.addinfo);
        EXPECT_TRUE(window.Status->text().isEmpty()); // called before the window updates
    };
    window.SendMailMailInfo(window.SendMail, c.info, c.addinfo);

    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(window.Timer.Enabled()); // every report starts the wait again
    EXPECT_EQ(window.Status->text().toStdString(), c.status);
    EXPECT_EQ(window.counter->text().toStdString(), c.counter);
    EXPECT_EQ(window.BytesDone, c.bytesDone);
    EXPECT_EQ(window.BytesTotal, c.bytesTotal);
    EXPECT_EQ(filledWidth(window), c.filled);
    if (c.filled > 2) {
        EXPECT_EQ(window.Panel1->grab().toImage().pixelColor(c.filled / 2, 9), QColor(Qt::red));
    }
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Reports, TsmdlgInfoTest, testing::ValuesIn(kInfoCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The timer has its interval of 60000 ms from the start but stays off until a report arrives.
TEST(Tsmdlg, IsAModalDialogWhoseOnlyTitleBarButtonCloses)
{
    Tsmdlg window;
    EXPECT_EQ(window.objectName(), "smdlg");
    EXPECT_TRUE(window.isModal());
    EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window.Timer.Interval(), 60000);
    EXPECT_FALSE(window.Timer.Enabled());
    EXPECT_EQ(window.SendMail.TimeoutConnect, 30);
    EXPECT_EQ(window.SendMail.TimeoutArp, 20);
    EXPECT_EQ(window.SendMail.SMTP_Port, 25);
}

} // namespace
