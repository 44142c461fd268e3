#include "mail/SendMailDialog.h"

#include "mail/Sasl.h"

#include "platform/Text.h"
#include "platform/Window.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

TextExtent measure(const QFontMetrics& metrics, const std::string& text)
{
    // The height is the font's line height, whatever the text, so an empty text still measures one
    // line high.
    return {metrics.horizontalAdvance(toQString(text)), metrics.height()};
}

void place(QWidget& widget, const PartBox& box)
{
    widget.setGeometry(box.left, box.top, box.width, box.height);
    widget.setVisible(box.visible);
}

void setBackground(QWidget& widget, TColor color)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, toQColor(color));
    widget.setPalette(palette);
    // Without this a child widget such as Panel1 would show its parent's background instead of the
    // palette colour.
    widget.setAutoFillBackground(true);
}

Qt::WindowFlags windowFlagsFor(TFormBorderStyle border)
{
    // A close button and no others, whatever the border: closing cancels the send.
    const Qt::WindowFlags titled =
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    switch (border) {
    case TFormBorderStyle::bsNone:
        return Qt::Dialog | Qt::FramelessWindowHint;
    case TFormBorderStyle::bsSizeable:
    case TFormBorderStyle::bsSingle:
    case TFormBorderStyle::bsDialog:
        break;
    }
    return titled;
}

// How long a window closed by cancel or timer waits for the send's own end.
constexpr int kEndWaitMilliseconds = 5000;

// Polls Busy() every 10 ms in a local event loop, because the send needs events delivered in order
// to finish. It gives up after kEndWaitMilliseconds, so the send may still be busy on return.
void waitUntilIdle(const SendMail& sendMail)
{
    if (!sendMail.Busy())
        return;
    QEventLoop loop;
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!sendMail.Busy() || waited.elapsed() > kEndWaitMilliseconds)
            loop.quit();
    });
    poll.start(10);
    // Clicks and keys are held back, not dropped, so the user cannot act on a window whose send is
    // winding down.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

SendMailDialog::SendMailDialog()
{
    Font.Font = QGuiApplication::font();
    Font.Color = clWindowText;
    LanguageStrings.assign(kDefaultLanguageStrings.begin(), kDefaultLanguageStrings.end());
}

SendMailDialog::~SendMailDialog()
{
    // Covers a password that was set without a later Execute, which erases it itself.
    eraseSecret(Password);
}

// With a list of two lines, index 1 comes from the list, index 4 gives the default "Attachment"
// and index 6 an empty string. An empty entry inside the list is returned as it is.
std::string SendMailDialog::languageLine(size_t index) const
{
    if (index < LanguageStrings.size())
        return LanguageStrings[index];
    return index < kDefaultLanguageStrings.size() ? kDefaultLanguageStrings[index] : std::string();
}

void SendMailDialog::CopyToSendMail()
{
    if (!m_window)
        return;
    auto& sendMail = m_window->SendMail;
    static_cast<MailFields&>(sendMail) = *this;
    sendMail.OnFeedData = OnSendMailFeedData;
    sendMail.KeepConnectionOpen = KeepConnectionOpen;
}

void SendMailDialog::layOut(Tsmdlg& window) const
{
    // The window's font must be set before this call, or the boxes are sized for another font.
    const QFontMetrics metrics(window.font());
    const bool withStatus = Options.contains(SendMailDialogObjects::StatusText);
    const bool withButton = Options.contains(SendMailDialogObjects::CancelButton);
    TsmdlgMeasures measures;
    if (withStatus) {
        const auto samples = statusSampleTexts(languageLine(0), languageLine(1), languageLine(2), languageLine(3));
        measures.connecting = measure(metrics, samples[0]);
        measures.connected = measure(metrics, samples[1]);
        measures.recipient = measure(metrics, samples[2]);
        measures.sending = measure(metrics, samples[3]);
    }
    // Eight digits are measured in place of the real count, so the box keeps its size as the
    // number grows.
    measures.counter = measure(metrics, "99999999");
    if (withButton) {
        window.cancel->setText(toQString(languageLine(5)));
        measures.cancel = measure(metrics, languageLine(5));
    }

    const auto placement = layOutTsmdlg(Options, StatusBarWidth, StatusBarHeight, measures);
    place(*window.Status, placement.status);
    place(*window.Panel1, placement.bar);
    window.PaintBox1->setGeometry(0, 0, placement.bar.width, placement.bar.height);
    place(*window.counter, placement.counter);
    place(*window.cancel, placement.cancel);

    if (Border == TFormBorderStyle::bsSizeable)
        window.resize(placement.clientWidth, placement.clientHeight);
    else
        window.setFixedSize(placement.clientWidth, placement.clientHeight);
}

bool SendMailDialog::Execute()
{
    auto window = std::make_unique<Tsmdlg>(nullptr);
    m_window = window.get();
    struct Release {
        Tsmdlg*& window;
        std::string& password;
        ~Release()
        {
            window = nullptr;
            eraseSecret(password);
        }
    } release{m_window, Password};

    window->setWindowFlags(windowFlagsFor(Border));
    window->setWindowTitle(toQString(Caption));
    setBackground(*window, Color);
    window->setFont(Font.Font);
    QPalette palette = window->palette();
    palette.setColor(QPalette::WindowText, toQColor(Font.Color));
    palette.setColor(QPalette::ButtonText, toQColor(Font.Color));
    window->setPalette(palette);

    layOut(*window);
    if (Position == TSendMailDialogPos::Custom) {
        window->move(WindowLeft, WindowTop);
    } else {
        centreOnScreen(*window);
    }

    window->NextMessageEvent = OnSetupNextMessage;
    window->SendMail.SMTP_Port = uint16_t(SMTP_Port & 0xFFFF);
    window->SendMail.setSMTP_Server(SMTP_Server);
    window->SendMail.Security = Security;
    window->SendMail.CaFile = CaFile;
    window->SendMail.TlsPinnedCertificate = PinnedCertificate;
    window->SendMail.User = User;
    window->SendMail.Password = Password; // the send wipes its copy when it ends
    CopyToSendMail();
    window->ReloadSettings = [this] { CopyToSendMail(); };
    window->InfoEvent = OnSendMailInfo;
    window->TextConnecting = languageLine(0);
    window->TextConnected = languageLine(1);
    window->TextRecipient = languageLine(2);
    window->TextSendingMail = languageLine(3);
    window->TextAttachment = languageLine(4);
    window->BarColor = StatusBarColor;
    setBackground(*window->Panel1, StatusBarBackground);
    window->TimeOut = TimeOut;
    window->Timer.setInterval(StatusTimerInterval);
    window->FinalReplyWait = FinalReplyWait;

    window->exec();
    // A cancel or the timer closes the window before the send has wound down; its end comes
    // from the message queue right after.
    waitUntilIdle(window->SendMail);

    const bool accepted = window->SendMail.Accepted();
    m_errorText.clear();
    m_refused = window->SendMail.RefusedRecipients();
    m_rejected = window->SendMail.TlsRejectedCertificate();
    if (accepted) {
        m_outcome = SendOutcome::Accepted;
    } else if (window->SendMail.Outcome() == DeliveryOutcome::Unknown) {
        m_outcome = SendOutcome::Unknown;
        m_errorText = window->SendMail.FailureText();
    } else if (window->closedBy() == Tsmdlg::End::Cancelled) {
        m_outcome = SendOutcome::Cancelled;
    } else if (window->closedBy() == Tsmdlg::End::NoAnswer) {
        m_outcome = SendOutcome::NoAnswer;
    } else {
        m_outcome = SendOutcome::Failed;
        m_errorText = window->SendMail.FailureText();
    }
    return accepted;
}
