#pragma once

#include "mail/EhloReply.h"
#include "mail/MailCodes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class SaslClient;

// How the connection is protected.
enum class SmtpSecurity : uint8_t {
    None,          // plain SMTP; STARTTLS is never tried
    Opportunistic, // STARTTLS when the server offers it, else plain (RFC 7435); a login needs it verified
    StartTls,      // STARTTLS required, with a verified certificate: a server without it ends the send
    Tls,           // TLS from the first byte (port 465), with a verified certificate
};

// The reply the dialogue waits for. The numbers are the ones SendMail::Step() has always given;
// a new step takes a new number and a handler of its own.
enum class DialogueStep : int {
    Greeting = 0,
    HeloReply = 1,
    MailFromReply = 2,
    RcptReply = 3,   // stays while recipients remain
    LeavingRcpt = 4, // named for its number only: the dialogue goes from 3 straight to 5
    DataGoAhead = 5,
    EndOfDataReply = 6, // also where a kept connection rests
    QuitReply = 7,      // and every line after it
    EhloReply = 8,      // a 5xx falls back to HELO (step 1) and the dialogue above
    StartTlsReply = 9,
    TlsHandshake = 10, // no reply: the driver's handshake ends it, then EHLO again
    AuthReply = 11,    // 334 challenges until 235
};

// A recipient the server refused at RCPT TO, with the last line of its reply.
struct RefusedRecipient {
    std::string address;
    std::string reply;
    // A 4xx reply: the server may take the recipient later (greylisting, too many recipients).
    bool temporary() const { return !reply.empty() && reply[0] == '4'; }
    bool operator==(const RefusedRecipient&) const = default;
};

// One whole reply: its code, the enhanced status code of its last line when it has one
// ("5.1.1", RFC 3463), and its lines as they came, without CR LF.
struct SmtpReply {
    int code = 0;
    std::string enhanced;
    std::vector<std::string> lines;

    enum class Line { Malformed, More, Last };
    // Adds one line: Malformed when it is not three digits (2 to 5 first) and a blank, hyphen
    // or line end (RFC 5321 4.2); Last when it ends the reply (it then holds the code).
    Line add(const std::string& line);
    const std::string& last() const { return lines.back(); }
    void clear();
    // "250 ok" and its lines: for tables of replies.
    static SmtpReply of(std::vector<std::string> lines);
};

// What the dialogue asks its driver to do, in order. The driver stops at the first action
// after which its session is cancelled or closed.
struct SmtpAction {
    enum class Kind : uint8_t {
        Write,       // text: bytes to write as they are (commands with their CR LF)
        WriteSecret, // text: the bytes to write, shown: what the trace says instead; wipe text
        StartTls,    // begin the handshake; verify: a certificate that does not verify ends the send
        SendMessage, // the message, then the end line "."; then messageSent()
        Report,      // OnMailInfo(info, text)
        Rest,        // a kept connection waits for the next message: the send is over
        Linger,      // QUIT is answered: give the server a moment to close, then close
        Fail,        // OnMailError(error, text) and end the send; local: our verdict, no server reply
    };
    explicit SmtpAction(Kind what, std::string bytes = {}, std::string traced = {})
        : kind(what)
        , text(std::move(bytes))
        , shown(std::move(traced))
    {}
    Kind kind;
    std::string text;
    std::string shown;
    SendMailInfo info = smTraceOut;
    SendMailError error = seNone;
    bool verify = false;
    bool local = false;
};
using SmtpActions = std::vector<SmtpAction>;

// The SMTP dialogue without a socket: it takes the server's replies and says what to write and
// report. Each step is one handler that names the codes it accepts; a positive reply with any
// other code, and every line that is no reply, ends the send with seUnexpectedResponse. Only
// after QUIT does nothing the server says matter.
class SmtpDialogue final {
public:
    struct Settings {
        SmtpSecurity security = SmtpSecurity::None;
        std::string user; // a login: AUTH before the envelope
        std::string password;
        bool keepConnectionOpen = false;
        bool probeOnly = false; // negotiate, authenticate and QUIT
    };
    struct Envelope {
        std::string from;
        std::vector<std::string> recipients; // addresses, whole, in RCPT order
        std::function<uint64_t()> size;      // what the SIZE check compares; asked only of a limit
    };

    SmtpDialogue();
    ~SmtpDialogue();
    SmtpDialogue(const SmtpDialogue&) = delete;
    SmtpDialogue& operator=(const SmtpDialogue&) = delete;

    // A new message; on a kept connection nextMessage() then starts it.
    void begin(Settings settings, Envelope envelope);
    // The connection is up: wait for the greeting. helo: EHLO's argument; peer: the address
    // connected to (a login in clear text goes only to a loopback address).
    void connected(std::string helo, std::string peer);
    // This connection is a second try after a failed opportunistic handshake: no STARTTLS.
    void withoutStartTls() { m_noStartTls = true; }
    // The driver's handshake ended well; verified: the certificate checked out.
    SmtpActions tlsUp(bool verified);
    // One line from the server: assembles the reply and handles it when it is whole.
    SmtpActions receive(const std::string& line);
    // One whole reply.
    SmtpActions reply(const SmtpReply& reply);
    // The driver has written the message, and the end line unless the send was cancelled first
    // (the step stays at the go-ahead while it writes).
    void messageSent(bool endLine);
    // A kept connection: the envelope of the message given to begin().
    SmtpActions nextMessage();
    // The certificate must verify: a login, or TLS asked for.
    bool verificationRequired() const;
    // Wipes the password.
    void forgetSecrets();

    DialogueStep step() const { return m_step; }
    const EhloReply& capabilities() const { return m_ehlo; }
    bool tlsVerified() const { return m_tlsVerified; }
    const std::vector<RefusedRecipient>& refused() const { return m_refused; }
    size_t recipientsSent() const { return m_recipientsSent; }
    // The server has taken the message (or, for a probe, come as far as the envelope).
    bool accepted() const { return m_accepted; }
    // The end line has gone out.
    bool endLineSent() const { return m_endLineSent; }
    // The reply to the end line has come (positive or not).
    bool finalReply() const { return m_finalReply; }
    // Called with every move of the step.
    std::function<void(DialogueStep from, DialogueStep to)> OnStepMove;

    // "The message (about 38 MB) is larger than the server accepts (25 MB)".
    static std::string tooLargeText(uint64_t estimate, uint64_t limit);

private:
    void moveTo(DialogueStep next);
    void write(std::string command);
    void report(SendMailInfo info, std::string text = {});
    void fail(SendMailError error, std::string text);
    // A verdict of ours while the server waits for a command: say goodbye, then end.
    void refuseLocally(SendMailError error, std::string text);
    void unexpected(const std::string& line);

    void onGreeting(const SmtpReply& reply);
    void onEhloReply(const SmtpReply& reply);
    void onHeloReply(const SmtpReply& reply);
    void onStartTlsReply(const SmtpReply& reply);
    void onAuthReply(const SmtpReply& reply);
    void onMailFromReply(const SmtpReply& reply);
    void onRcptReply(const SmtpReply& reply);
    void onDataGoAhead(const SmtpReply& reply);
    void onEndOfDataReply(const SmtpReply& reply);

    void ehlo();
    void negotiate();
    void startAuth();
    void startEnvelope();
    void nextRecipient();
    std::string nonAsciiAddress() const;

    Settings m_settings;
    Envelope m_envelope;
    std::string m_helo;
    std::string m_peer;
    DialogueStep m_step = DialogueStep::Greeting;
    EhloReply m_ehlo;
    bool m_tls = false;
    bool m_tlsVerified = false;
    bool m_noStartTls = false;
    bool m_authenticated = false;
    bool m_pipelined = false;
    std::unique_ptr<SaslClient> m_sasl;
    SmtpReply m_pending;
    size_t m_nextRecipient = 0;
    std::string m_currentRecipient;
    std::vector<RefusedRecipient> m_refused;
    size_t m_recipientsSent = 0;
    bool m_finalReply = false;
    bool m_accepted = false;
    bool m_endLineSent = false;
    SmtpActions m_actions;
};

// The texts of the dialogue's own failures.
inline constexpr const char* kTextUnexpectedResponse = "Unexpected response: ";
inline constexpr const char* kTextNoStartTls = "TLS: the server does not offer STARTTLS";
inline constexpr const char* kTextStartTlsRefused = "TLS: the server refused STARTTLS: ";
inline constexpr const char* kTextAuthRefused = "Authentication refused: ";
inline constexpr const char* kTextNoAuth = "AUTH: the server does not offer authentication";
inline constexpr const char* kTextNoMechanism = "AUTH: the server offers no mechanism this client speaks: ";
inline constexpr const char* kTextPlainCredentials =
    "AUTH: credentials go only over TLS or to a loopback address (use TLS or STARTTLS)";
inline constexpr const char* kTextServerUnproven =
    "AUTH: the server failed to prove it knows the password: it may not be the server it claims to be";
inline constexpr const char* kTextNotVerified = "certificate not verified";
