#pragma once

#include "mail/DialogLook.h"
#include "mail/MailCodes.h"
#include "mail/MailFields.h"
#include "mail/Tsmdlg.h"
#include "mail/TsmdlgLayout.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class TSendMailDialogPos : uint8_t { ScreenCenter, Custom };

inline constexpr const char* kSendMailDialogVersion = "SendMailDialog version 1.2";
// The status window's texts, by line: connecting, connected, recipient, sending, attachment,
// the cancel button's caption.
inline constexpr std::array<const char*, 6> kDefaultLanguageStrings = {"Connecting to", "Connected to", "Recipient #",
                                                                       "Sending Mail",  "Attachment",   "Cancel"};

// How the last Execute ended, for callers that tell the user.
enum class SendOutcome : uint8_t {
    NotRun,    // Execute has not run
    Accepted,  // the server accepted the (last) message
    Failed,    // the send failed; LastErrorText() says why
    Cancelled, // the user pressed the cancel button
    NoAnswer,  // no report from the send for the status timer's interval
    Unknown,   // cancelled or given up after the end of the message went out: it may be delivered
};

// Sends mail with a SendMail behind a small modal status window. Fill the properties (they
// mirror SendMail's; the message's are its MailFields) and call Execute; it returns when the
// send is over.
class SendMailDialog final : public MailFields {
public:
    SendMailDialog();
    ~SendMailDialog();
    SendMailDialog(const SendMailDialog&) = delete;
    SendMailDialog& operator=(const SendMailDialog&) = delete;

    // --- published properties
    std::string Caption; // title of the status window
    std::string SMTP_Server;
    int32_t SMTP_Port = 25; // its low 16 bits are used
    // Submission, as SendMail's; the password is wiped after each Execute.
    SmtpSecurity Security = SmtpSecurity::None;
    std::string CaFile;
    // The fingerprint of the one certificate trusted for the server whatever the checks say.
    std::string PinnedCertificate;
    std::string User;
    std::string Password;
    SendMailInfo Status = smServerConnected; // stored only
    TFormBorderStyle Border = TFormBorderStyle::bsDialog;
    int32_t WindowTop = 0; // with Position Custom
    int32_t WindowLeft = 0;
    // The desktop's colours unless a caller names others, so that a dark theme stays dark.
    TColor Color = clBtnFace;
    TFont Font; // the application's font in the desktop's text colour
    TColor StatusBarColor = clBlue;
    TColor StatusBarBackground = clWindow;
    TSendMailDialogOptions Options = TSendMailDialogOptions::all();
    int32_t StatusBarHeight = 18;
    int32_t StatusBarWidth = 200;
    TSendMailDialogPos Position = TSendMailDialogPos::ScreenCenter;
    // Lines 0 to 5 as in kDefaultLanguageStrings; a missing line falls back to its default.
    std::vector<std::string> LanguageStrings;
    std::string Version() const { return kSendMailDialogVersion; }
    void setVersion(const std::string&) {}
    TSendMailInfoEvent OnSendMailInfo;         // every OnMailInfo of the send, before the window updates
    TSendMailEvent OnSendMailFeedData;         // becomes SendMail.OnFeedData
    uint16_t TimeOut = 30000;                  // carried to the status window; its wait stays the timer's
    bool KeepConnectionOpen = false;           // with OnSetupNextMessage, chains messages on one connection
    TSetupNextMessageEvent OnSetupNextMessage; // change the message properties for the next message

    // Runs one send behind the modal status window (a new window, SendMail and socket every
    // time) and returns when it is over: true when the server accepted the (last) message. An
    // error raised on the way propagates after the window has been freed.
    bool Execute();

    // Copies the message (every MailFields field), the feed handler and KeepConnectionOpen (not
    // the server or port) into the running status window's SendMail; nothing without a window.
    void CopyToSendMail();

    // The status window while Execute runs, else nullptr.
    Tsmdlg* StatusWindow() const { return m_window; }
    // Line i of LanguageStrings, or its default when the list is shorter.
    std::string languageLine(size_t index) const;

    // --- not published: how the last Execute ended, and the status timer's interval (tests
    // shorten it)
    SendOutcome LastOutcome() const { return m_outcome; }
    // The error text of a failed send (empty otherwise).
    const std::string& LastErrorText() const { return m_errorText; }
    // The server's certificate when the last send failed because it was not verified (its
    // sha256 is empty otherwise).
    const tls::PeerCertificate& RejectedCertificate() const { return m_rejected; }
    // The recipients the server refused in the last Execute, with its replies.
    const std::vector<RefusedRecipient>& RefusedRecipients() const { return m_refused; }
    int32_t StatusTimerInterval = kStatusTimerInterval;
    int32_t FinalReplyWait = SendMail::kFinalReplySeconds * 1000;

private:
    void layOut(Tsmdlg& window) const;

    Tsmdlg* m_window = nullptr;
    SendOutcome m_outcome = SendOutcome::NotRun;
    std::string m_errorText;
    std::vector<RefusedRecipient> m_refused;
    tls::PeerCertificate m_rejected;
};
