#include "mail/Tsmdlg.h"

#include "mail/Encoders.h"
#include "mail/StatusBarAccessible.h"
#include "platform/Application.h"
#include "platform/Text.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <charconv>
#include <filesystem>

namespace {

// The status line when an opportunistic handshake failed and the send starts again without TLS.
constexpr const char* kTextSendingInClear = "Encryption failed, sending in clear text";

int64_t numberOf(const std::string& text)
{
    // Text without leading digits, an empty one included, or a number too large for 64 bits leaves
    // this 0; "120 bytes" gives 120.
    int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

} // namespace

// The screen readers' view of the bar must be known before the bar's first change asks for it.
TPaintBox::TPaintBox(QWidget* parent)
    : QWidget((installStatusBarAccessible(), parent))
{}

void TPaintBox::paintEvent(QPaintEvent*)
{
    if (OnPaint) {
        QPainter canvas(this);
        OnPaint(canvas);
    }
}

Tsmdlg::Tsmdlg(QWidget* owner)
    : QDialog(owner)
    , Status(new QLabel(this))
    , counter(new QLabel(this))
    , cancel(new QPushButton(QStringLiteral("cancel"), this))
    , Panel1(new QFrame(this))
    , PaintBox1(new TPaintBox(Panel1))
    , Timer(nullptr, false, kStatusTimerInterval)
{
    setObjectName(QStringLiteral("smdlg"));
    setModal(true);
    // Closing means cancel, so the title bar has a close button and no other.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("System")));
    resize(196, 69);

    Status->setObjectName(QStringLiteral("Status"));
    Status->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // What the send reports is shown as it stands, never read as markup.
    Status->setTextFormat(Qt::PlainText);
    counter->setTextFormat(Qt::PlainText);
    counter->setObjectName(QStringLiteral("counter"));
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAutoDefault(false);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::NoFrame);
    Panel1->setAutoFillBackground(true);
    PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
    PaintBox1->OnPaint = [this](QPainter& canvas) { PaintBox1Paint(canvas); };
    PaintBox1->setAccessibleName(QStringLiteral("Progress"));

    SendMail.SMTP_Port = 25;
    SendMail.KeepConnectionOpen = false;
    SendMail.TimeoutConnect = 30;
    SendMail.TimeoutArp = 20;

    connect(cancel, &QPushButton::clicked, this, guarded([this] { cancelClick(cancel); }));
    Timer.OnTimer = [this] { TimerTimer(&Timer); };
    m_messages = std::make_unique<MessageWindow>([this](TMessage& message) {
        if (message.Msg == WM_STARTSEND)
            callGuarded([this, &message] { WMStartSend(message); });
    });
}

Tsmdlg::~Tsmdlg()
{
    // Nothing of the send may call back into a window that is going away.
    SendMail.OnMailInfo = nullptr;
    SendMail.OnDone = nullptr;
    SendMail.OnFeedData = nullptr;
    Timer.OnTimer = nullptr;
}

void Tsmdlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimised window is restored.
    // Running FormShow then would reset the bar and post a second start in mid-send.
    if (!event->spontaneous())
        FormShow(this);
}

void Tsmdlg::closeEvent(QCloseEvent* event)
{
    // The window goes when the send has been told to stop, never behind its back.
    event->ignore();
    callGuarded([this] { cancelClick(this); });
}

void Tsmdlg::reject()
{
    callGuarded([this] { cancelClick(this); });
}

void Tsmdlg::FormShow(QObject*)
{
    BytesDone = 0;
    repaintBar();
    Timer.setEnabled(true);
    SendMail.OnMailInfo = [this](::SendMail& sender, SendMailInfo info, const std::string& addinfo) {
        SendMailMailInfo(sender, info, addinfo);
    };
    SendMail.OnDone = [this](::SendMail& sender) { SendMailDone(sender); };
    Status->setText(toQString(TextConnecting + " " + SendMail.SMTP_Server()));
    // Posted last, so that the callbacks are in place before the first report and the show event
    // is over before the send begins.
    m_messages->post(WM_STARTSEND);
}

void Tsmdlg::WMStartSend(TMessage&)
{
    // A cancel can come between the post and this message; the send must not start then.
    if (m_end != End::Open)
        return;
    int64_t total = 0;
    // Two bytes more per line for its line break: "Hello" and an empty line make 7 + 2 = 9.
    for (const auto& line : SendMail.MailText)
        total += int64_t(line.size()) + 2;
    // A message file replaces the line count. If its size can't be read the total is 0, which
    // leaves the bar undrawn but does not stop the send.
    if (!SendMail.MailTextFile.empty()) {
        std::error_code error;
        const auto size = std::filesystem::file_size(SendMail.MailTextFile, error);
        total = error ? 0 : int64_t(size);
    }
    BytesTotal = total;
    SendMail.setAction(TMailAction::Send_Mail);
}

void Tsmdlg::SendMailMailInfo(::SendMail& Sender, SendMailInfo info, const std::string& addinfo)
{
    Timer.setEnabled(false);
    Timer.setEnabled(true);
    if (InfoEvent) {
        // The caller's handler: its error goes to the error box, the send goes on.
        callGuarded([&] { InfoEvent(Sender, info, addinfo); });
    }
    switch (info) {
    case smServerConnected:
        Status->setText(toQString(TextConnected + " " + addinfo));
        break;
    case smTlsEstablished:
        if (addinfo.ends_with(kTextNotVerified))
            Status->setText(toQString(kTextEncryptedUnverified));
        break;
    case smTlsFallback:
        Status->setText(toQString(kTextSendingInClear));
        break;
    case smRecipient:
        Status->setText(toQString(TextRecipient + " " + addinfo));
        break;
    case smSendingMessage:
        Status->setText(toQString(TextSendingMail));
        BytesDone = numberOf(addinfo);
        counter->setText(toQString(addinfo));
        drawBar();
        break;
    case smAttachmentName:
        Status->setText(toQString(TextAttachment + " " + fileNamePart(addinfo, "\\:/")));
        BytesTotal = 1;
        BytesDone = 0;
        repaintBar();
        break;
    case smAttachmentSize:
        BytesTotal = numberOf(addinfo);
        drawBar();
        break;
    case smAttachmentBytes:
        BytesDone = numberOf(addinfo);
        counter->setText(toQString(addinfo));
        drawBar();
        break;
    default:
        break;
    }
}

void Tsmdlg::SendMailDone(::SendMail&)
{
    // A cancel or the timer has closed the window already: this is only the send's end.
    if (m_end != End::Open)
        return;
    // The window goes on to another message while both hold. A handler that clears
    // KeepConnectionOpen makes the message it prepares the last one.
    if (SendMail.KeepConnectionOpen && NextMessageEvent) {
        Timer.setEnabled(false);
        const bool next = callGuarded([this] {
            NextMessageEvent(*this);
            if (ReloadSettings)
                ReloadSettings();
        });
        if (!next) {
            // No next message: end here rather than wait on a stopped timer.
            closeWindow(End::Done);
            return;
        }
        BytesDone = 0;
        repaintBar();
        setWindowTitle(QString());
        // If the long final wait was running, the ordinary interval returns for the next message.
        // The 0 also lets that message have a final wait of its own.
        if (m_statusInterval != 0) {
            Timer.setInterval(m_statusInterval);
            m_statusInterval = 0;
        }
        Timer.setEnabled(true);
        SendMail.setAction(TMailAction::Send_Mail);
        return;
    }
    closeWindow(End::Done);
}

void Tsmdlg::TimerTimer(QObject*)
{
    if (m_end != End::Open)
        return;
    // Bytes still leaving the socket's send queue mean a slow link, not a dead one.
    const uint64_t moved = SendMail.BytesWritten() + SendMail.BytesDelivered();
    // Any difference from the last tick counts, so counts that start over are movement too. Only a
    // tick that finds the same sum goes on to the checks below.
    if (moved != m_moved) {
        m_moved = moved;
        return;
    }
    // The end of the message has gone: the server may take minutes to accept it.
    if (SendMail.AwaitingFinalReply() && m_statusInterval == 0 && FinalReplyWait > Timer.Interval()) {
        // The saved interval also marks the long wait as given: the next tick without movement
        // skips this branch and ends the send.
        m_statusInterval = Timer.Interval();
        Timer.setInterval(FinalReplyWait);
        return;
    }
    // Set before the action, because cancelling may report the end at once, and SendMailDone must
    // then find the window no longer Open.
    m_end = End::NoAnswer;
    SendMail.setAction(TMailAction::Cancel_SendMail);
    closeWindow(End::NoAnswer);
}

void Tsmdlg::cancelClick(QObject*)
{
    if (m_end != End::Open)
        return;
    m_end = End::Cancelled;
    SendMail.setAction(TMailAction::Cancel_SendMail);
    closeWindow(End::Cancelled);
}

void Tsmdlg::closeWindow(End why)
{
    m_end = why;
    Timer.setEnabled(false);
    // The result is Accepted whatever the reason; callers tell the cases apart with closedBy().
    done(QDialog::Accepted);
}

void Tsmdlg::PaintBox1Paint(QPainter& canvas)
{
    if (BytesTotal == 0)
        return;
    // 64 bits: bar width times a byte count passes 32 bits for texts of some ten megabytes.
    const int barWidth = PaintBox1->width();
    // On a bar 180 pixels wide, 250 of 1000 bytes give 45. A count above the total, say 1200 of
    // 1000, would give 216 and is cut to 180 below.
    int64_t w = int64_t(barWidth) * BytesDone / BytesTotal;
    w = std::clamp<int64_t>(w, 0, barWidth);
    if (w == 0)
        return;
    canvas.setPen(QPen(Qt::black, 1));
    canvas.setBrush(toQColor(BarColor));
    // A 1-pixel pen covers one pixel more than the given size, hence the - 1: w = 45 fills columns
    // 0 to 44.
    canvas.drawRect(0, 0, int(w) - 1, PaintBox1->height() - 1);
}

void Tsmdlg::drawBar()
{
    PaintBox1->update();
}

// For the moments when the bar starts over at 0: on show, at a new attachment and before a next
// message. Ordinary progress goes through drawBar, which repaints without notifying.
void Tsmdlg::repaintBar()
{
    PaintBox1->update();
    notifyStatusBarValue(PaintBox1, BytesDone);
}
