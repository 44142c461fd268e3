#pragma once

#include "mail/DialogLook.h"
#include "mail/MailCodes.h"
#include "mail/SendMail.h"
#include "platform/MessageWindow.h"
#include "platform/Timer.h"

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QFrame;
class QLabel;
class QPainter;
class QPushButton;
class Tsmdlg;

// OnSetupNextMessage: Sender is the status window.
using TSetupNextMessageEvent = std::function<void(Tsmdlg& Sender)>;

// The status window gives up after this long without any report from the send.
inline constexpr int32_t kStatusTimerInterval = 60000;
// The status line when the server's certificate did not verify and the mail goes encrypted anyway.
inline constexpr const char* kTextEncryptedUnverified = "Encrypted, the server's certificate not verified";

// The paint box that draws the progress bar: it only forwards its paint events.
class TPaintBox final : public QWidget {
public:
    explicit TPaintBox(QWidget* parent = nullptr);
    std::function<void(QPainter& canvas)> OnPaint;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The modal status window of a send: status line, progress bar, byte counter and a cancel
// button over its own SendMail. Once on screen it starts the send; it closes when the send is
// done, on cancel, or after the timer's interval without a report from the send.
class Tsmdlg final : public QDialog {
public:
    // Why the window closed.
    enum class End : uint8_t { Open, Done, Cancelled, NoAnswer };

    explicit Tsmdlg(QWidget* owner = nullptr);
    ~Tsmdlg() override;

    // --- parts
    QLabel* Status;
    QLabel* counter;
    QPushButton* cancel;
    QFrame* Panel1;
    TPaintBox* PaintBox1;
    ::SendMail SendMail;
    TTimer Timer;

    // --- state
    int64_t BytesDone = 0;
    int64_t BytesTotal = 0; // 0 draws nothing
    TSetupNextMessageEvent NextMessageEvent;
    std::function<void()> ReloadSettings;
    std::string TextConnecting;
    std::string TextConnected;
    std::string TextSendingMail;
    std::string TextRecipient;
    std::string TextAttachment;
    TColor BarColor = clBlue;
    TSendMailInfoEvent InfoEvent;
    uint16_t TimeOut = 30000; // carried; the wait is the timer's interval
    // Once the end of the message has gone, the wait for the server's verdict (ms).
    int32_t FinalReplyWait = SendMail::kFinalReplySeconds * 1000;

    // --- handlers
    void FormShow(QObject* Sender);
    void SendMailMailInfo(::SendMail& Sender, SendMailInfo info, const std::string& addinfo);
    void SendMailDone(::SendMail& Sender);
    void TimerTimer(QObject* Sender);
    void cancelClick(QObject* Sender);
    void PaintBox1Paint(QPainter& canvas);
    // $0403: the window is on screen, so the send may start.
    void WMStartSend(TMessage& message);

    static constexpr uint32_t WM_STARTSEND = 0x0403;

    End closedBy() const { return m_end; }

protected:
    void showEvent(QShowEvent* event) override;
    // The window manager's close and Esc act as the cancel button.
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void closeWindow(End why);
    void drawBar();
    void repaintBar();

    std::unique_ptr<MessageWindow> m_messages;
    End m_end = End::Open;
    uint64_t m_moved = 0;         // the send's byte counts at the last tick
    int32_t m_statusInterval = 0; // the timer's interval while the final wait runs, else 0
};
