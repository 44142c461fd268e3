#pragma once

#include "mail/EhloReply.h"
#include "mail/EnvelopeCheck.h"
#include "mail/MailCodes.h"
#include "mail/MailFields.h"
#include "mail/MessageOutput.h"
#include "mail/MessageWriter.h"
#include "mail/ReplyReader.h"
#include "mail/SmtpDialogue.h"
#include "mail/TNimbSocket.h"
#include "platform/Timer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The texts OnMailError carries for failures outside the socket layer.
inline constexpr const char* kTextWinsockNotInitialized = "Winsock not initiliazed";
inline constexpr const char* kTextConnectionTimedOut = "Connection timed out";
inline constexpr const char* kTextPrematureDisconnect = "Prematurely Disconnected";
inline constexpr const char* kTextNoDestination = "Mail Destination Error";
inline constexpr const char* kTextReplyTooLong = "Reply line from the server too long";
inline constexpr const char* kTextCommandTooLong = "Address too long for the SMTP command: ";
// What LastErrorText() holds after a cancel (never reported through OnMailError).
inline constexpr const char* kTextCancelled = "Cancelled";
// Read by scoffle's users and the Options window's alike, so it names the setting of each.
inline constexpr const char* kTextTrustHint =
    " (to trust this server, give its authority's certificate as the CA file: scoffle's --cafile FILE, or "
    "\"CA file\" in the Options window's Account dialog; or add it to the system's trust store)";
inline constexpr const char* kSendMailVersion = "Scoffler SendMail 1.0";
inline constexpr const char* kTextHandshakeTimedOut = "TLS: no answer to the handshake in time";

// How a send ended, from the recipients' side.
enum class DeliveryOutcome : uint8_t {
    NotSent,        // the server did not accept the message
    Accepted,       // accepted for every recipient
    PartlyAccepted, // accepted for some; RefusedRecipients() names the others
    Unknown,        // the end of the message went out, its reply never came: the server may have it
};

inline constexpr const char* kTextOutcomeUnknown = "outcome unknown: the server may have accepted the message";

// Server text that goes into an error text (or FailureText) is escaped with escapeServerText, so
// it can neither break a line nor steer a terminal; smTraceIn carries the line as it came.
//
// The SMTP client: delivers one message to one server per send. The caller fills the
// properties and writes Send_Mail into Action; the rest is asynchronous, driven by the socket's
// notifications on the UI thread. Progress goes to OnMailInfo, every failure to exactly one
// OnMailError, and every send, good or bad, ends with exactly one OnDone from the message queue
// (never from inside Action). After OnDone, Accepted() tells whether the server took the
// message and LastErrorText() why not.
//
// The dialogue itself is an SmtpDialogue: this class feeds it the server's lines and does what
// it asks (writes, TLS, reports), around the socket and its timers.
//
// While it writes, the component processes pending messages after every write attempt, so a
// Cancel (Action := Cancel_SendMail), timers and notifications may run in the middle of a write;
// every loop stops at its next test of Cancelled().
//
// Envelope values are checked before anything is connected: a sender that addressProblem or a
// recipient that recipientProblem refuses (an empty entry too), or an address too long for a
// command line, ends the send with seInvalidAddress; an
// attachment that attachmentProblem refuses ends it with smBadAttachment and seBadAttachment.
//
// The events run inside the component's own message handling: do not destroy it from one of
// them (deleteLater, or free it after the loop that waited for OnDone has returned).
class SendMail final : public TNimbSocket, public MessageOutput, public MailFields {
public:
    SendMail();
    ~SendMail() override;

    // --- published properties (SMTP_Server, SMTP_Port, TimeoutConnect and TimeoutArp live in
    // the socket layer: SMTP_Server() / setSMTP_Server(), SMTP_Port, TimeoutConnect, TimeoutArp;
    // the message's, FROM_Name to Attachments, in MailFields, where BeginSend inserts TO_Address
    // before the entries of ListTo)
    // Reading always yields None. Send_Mail begins a send (smAlreadyBusy while one runs);
    // Cancel_SendMail cancels the running send (or closes a kept connection), and OnDone follows.
    TMailAction Action() const { return TMailAction::None; }
    void setAction(TMailAction action);
    TSendMailInfoEvent OnMailInfo;
    TSendMailErrorEvent OnMailError;
    TSendMailEvent OnFeedData;
    // After an accepted message leave the connection open; the next Send_Mail goes on it.
    bool KeepConnectionOpen = false;
    // When false, SendBlock writes without its smTraceOut: the message's bulk is not copied into
    // a trace that nobody reads (the command lines and SendLine/SendText stay traced).
    bool TraceBlocks = true;
    bool WinsockStarted() const { return Started; }
    // True starts the socket library, false unloads it.
    void setWinsockStarted(bool started);
    // An assigned value is held apart and never read back.
    std::string Version() const { return kSendMailVersion; }
    void setVersion(const std::string& version) { m_assignedVersion = version; }
    TSendMailNotifyEvent OnDone;
    // --- submission
    SmtpSecurity Security = SmtpSecurity::None;
    // PEM file of the authorities to trust; empty: the system's trust store.
    std::string CaFile;
    // With a user name the session authenticates (AUTH) before the envelope; the password is
    // wiped at the end of each send and never traced.
    std::string User;
    std::string Password;
    // Connect, negotiate, authenticate and say QUIT: no envelope, no message, no recipient
    // needed. Accepted() then tells that the server took us that far (the Account dialog's Test).
    bool ProbeOnly = false;

    // --- the outcome of the last send, valid from OnDone on
    bool Accepted() const { return m_dialogue.accepted(); }
    DeliveryOutcome Outcome() const;
    // In the order the RCPT commands went out; each once, however many lines its reply had.
    const std::vector<RefusedRecipient>& RefusedRecipients() const { return m_dialogue.refused(); }
    // The end line of the message has gone to the socket and its reply has not come yet: the
    // wait is for the server's verdict (RFC 5321 allows it 10 minutes), not for a dead link.
    bool AwaitingFinalReply() const;
    // Bytes handed to the socket in this send, and those of them that have left its send queue.
    // A watchdog that sees either move knows the link is slow, not dead.
    uint64_t BytesWritten() const { return m_bytesWritten; }
    uint64_t BytesDelivered() const;
    // The last reply line the server sent in this send, as it came (empty before the first).
    const std::string& LastReply() const { return m_lastReply; }
    // The reason, followed by "; last reply: " and the server's last reply (escaped) unless the
    // reason already holds it or there was none: what a user needs to learn why.
    std::string WithLastReply(const std::string& reason) const;
    // WithLastReply(LastErrorText()), or the reason alone when it is our own verdict (a SIZE
    // or SMTPUTF8 refusal, say), which no reply of the server explains.
    std::string FailureText() const { return m_localFailure ? m_lastErrorText : WithLastReply(m_lastErrorText); }
    bool Busy() const { return m_busy; }
    // seNone, the error reported through OnMailError, or seCancelled after a cancel.
    SendMailError LastMailError() const { return m_lastMailError; }
    std::string LastErrorText() const { return m_lastErrorText; }

    // --- the session's handlers; public so the tests can drive them
    void BeginSend();
    void HostResolved() override;
    void ServerConnected();
    void ServerDisconnected();
    void ConnectTimedOut();
    void ReadReplies();
    // One reply line, without CR LF: traced, then handed to the dialogue.
    void HandleReply(const std::string& line);
    // Reports LastError and aborts; true when the caller must stop.
    bool CheckSocketError();
    // Ends the running send at most once: clears the recipients, sets Cancelled, closes the
    // connection and posts the end message.
    void AbortSession();
    void SessionDone(TMessage& message);
    // Fills a MailMessage from the properties and has the message writer write it.
    void WriteMessage();
    // A recipient entry as the message writer takes it: the whole entry is the address (a "|"
    // in it is part of it), with no display name; TO_Name names the primary recipient only.
    static MailRecipient SplitRecipient(const std::string& entry);
    // The HELO argument: the host name when it is fully qualified (and not an IPv4 address), else
    // the address literal of this end of the connection, else the name as it is.
    static std::string HeloName(std::string hostName, const std::string& localAddress);
    int Step() const { return int(m_dialogue.step()); }
    // Called with every move of the dialogue (after the writes of the step it leaves).
    std::function<void(DialogueStep from, DialogueStep to)> OnStepMove;
    // Seam for the tests: writes the message in place of the MIME writer when set.
    using MessageWriterFunction = std::function<void(MessageOutput& output, const MailMessage& message)>;
    void setMessageWriter(MessageWriterFunction writer) { m_writer = std::move(writer); }

    // What the server announced in its reply to EHLO on this connection (empty after HELO).
    const EhloReply& Capabilities() const { return m_dialogue.capabilities(); }
    // Bytes the message's parts take as they will be encoded (estimateEncodedSize).
    uint64_t EstimatedSize() const;
    // "The message (about 38 MB) is larger than the server accepts (25 MB)".
    static std::string TooLargeText(uint64_t estimate, uint64_t limit)
    {
        return SmtpDialogue::tooLargeText(estimate, limit);
    }

    // --- the write primitives (the message writer's output). SendLine writes the first 253
    // characters and CR LF; SendText and SendBlock write their bytes unchanged. All three
    // trace with smTraceOut, double a leading "." of every line inside the message (a line
    // starts after CR LF, and after a bare LF too), process pending messages between write
    // attempts and write nothing once cancelled. Inside the message, bytes are gathered up to
    // kOutputChunk before they go to the socket; a cancel drops what was gathered.
    void SendLine(const std::string& text) override;
    void SendText(const std::string& text) override;
    void SendBlock(const char* data, size_t size) override;
    // Also true once the server closed the connection: nothing more can be written.
    bool Cancelled() const override { return m_cancelled || m_connectionLost; }
    void DoMailInfo(SendMailInfo info, const std::string& addinfo) override;
    bool feedData(std::string& data) override;
    void DoMailError(SendMailError error, const std::string& addinfo);

    static constexpr uint32_t WM_SESSIONDONE = 0x0402;
    // After a failed opportunistic handshake: connect again, in clear text.
    static constexpr uint32_t WM_RETRYINCLEAR = 0x0404;
    // The wait for the reply to the end of the message (RFC 5321 4.5.3.2.6), in seconds.
    static constexpr int kFinalReplySeconds = 600;
    // A reply line longer than this ends the send with seUnexpectedResponse.
    static constexpr size_t kMaxLineBuffer = ReplyReader::kMaxPending;
    // RFC 5321's limit for a command line, CR LF included.
    static constexpr size_t kMaxCommandLine = 512;
    static constexpr size_t kMaxLine = 253;
    // After the reply to QUIT the server has this long (ms) to close before we do.
    static constexpr int32_t kQuitGrace = 1000;
    // Message data is gathered up to this much before it goes to the socket: fewer, larger sends
    // cost the kernel less per byte (about 3 % of a large text at 256 KiB against 64 KiB).
    static constexpr size_t kOutputChunk = 256 * 1024;

private:
    // Does what the dialogue asks, in order, until the send ends.
    void perform(SmtpActions actions);
    void startTls(bool verify);
    // The message, then the end line.
    void sendMessage();
    void tlsDone();
    void retryInClear();
    void fail(SendMailError error, const std::string& text);
    // Writes a line that holds a secret; the trace shows `shown` instead.
    void sendSecret(std::string wire, const std::string& shown);
    void quitGraceOver();
    std::string heloArgument();
    SmtpDialogue::Envelope envelope() const;
    bool checkEnvelope();
    bool checkAttachments();
    void sendCommand(const std::string& text);
    void writeText(const std::string& text);
    void writeBytes(const char* data, size_t size);
    void queueOutput(const char* data, size_t size);
    // Sends the first count bytes gathered; the rest stays gathered.
    void flushOutput(size_t count);
    void postDone();

    SmtpDialogue m_dialogue;
    bool m_handshaking = false; // TLS is being set up (a time-out says so)
    ReplyReader m_replies;
    bool m_busy = false;
    bool m_cancelled = false;
    bool m_inReply = false;
    bool m_connectionLost = false;
    bool m_donePending = false;
    bool m_localFailure = false; // the failure is our verdict, not the server's reply
    bool m_clearRetry = false;   // this send gave up on opportunistic TLS and connects again
    std::string m_retryAddress;
    int m_skipTo = 0;
    int m_skipCc = 0;
    int m_skipBcc = 0;
    std::string m_primaryName; // TO_Name of the primary recipient BeginSend put into ListTo
    std::string m_lastReply;
    uint64_t m_bytesWritten = 0;
    bool m_inMessage = false; // between the DATA go-ahead and the end line
    bool m_atLineStart = true;
    SendMailError m_lastMailError = seNone;
    std::string m_lastErrorText;
    std::string m_assignedVersion;
    std::string m_output; // written, not yet handed to the socket (bounded by kOutputChunk)
    MessageWriterFunction m_writer;
    TTimer m_quitGrace{nullptr, false, kQuitGrace};
    std::string m_line;  // SendLine's line, reused
    std::string m_trace; // the smTraceOut text, reused
};
