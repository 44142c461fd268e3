#pragma once

#include "engine/WordFiles.h"
#include "mail/MailFields.h"
#include "mail/SendMailDialog.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class MailPage;
class OptionsPage;

// The mail page's own texts.
inline constexpr const char* kScoffleOGramCaption = "Scoffle-o-gram!";
inline constexpr const char* kMailPageGreeting = "Send offensive internet email!";
inline constexpr const char* kNoAddress = "No address!";
inline constexpr const char* kNoServer = "No server!";
inline constexpr const char* kMessageSent = "Message sent.";
inline constexpr const char* kMessageSentRefused = "Message sent; refused: ";
inline constexpr const char* kSendCancelled = "Cancelled.";
inline constexpr const char* kNoAnswerFromServer = "No answer from the server.";
inline constexpr const char* kOutcomeUnknown = "Outcome unknown: the server may have accepted the message.";
inline constexpr const char* kMessageNotSent = "The message was not sent.";
inline constexpr const char* kNoPassword = "No password!";
inline constexpr const char* kAskingStoreForSend = "Asking the secret store for the password...";

// The items of the "Content" group, in their order.
enum class MailContent : int { SingleRandomInsult = 0, InsultArchives = 1, SelectFromList = 2 };

// What the mail page and the "Options" page hold when Send is pressed.
struct ScoffleOGramForm {
    // The message, handed to the dialog whole: ComboBox3's text as the one entry of ListTo,
    // Subject from Edit9, FROM_Name from Edit5, FROM_Address from Edit6. The send composes
    // its MailText from the three fields below and sends no MailTextFile.
    MailFields message;
    MailContent content = MailContent::SingleRandomInsult; // RadioGroup7
    std::string listedInsult;                              // ComboBox2
    std::vector<std::string> extraText;                    // Memo3, one entry per line
    std::string server;                                    // Edit4
    // The account (section "Mail"): the port when the server field names none, and the login.
    int32_t port = 25;
    SmtpSecurity security = SmtpSecurity::None;
    std::string user;
    std::string password;          // the caller wipes it
    std::string caFile;            // authorities to trust as well
    std::string pinnedCertificate; // the certificate trusted for this server, by fingerprint

    // The page's recipient: the first entry of ListTo, empty when there is none.
    std::string recipient() const { return message.ListTo.empty() ? std::string() : message.ListTo.front(); }
};

// The form as the mail page and the "Options" page hold it.
ScoffleOGramForm scoffleOGramForm(const MailPage& mail, const OptionsPage& options);

// The server field's text split into host and port: "host:port" names a port (1 to 65535),
// anything else is all host on port 25.
struct ServerAndPort {
    std::string server;
    int32_t port = 25;
};
ServerAndPort splitServerField(const std::string& field);

// The design settings of the Options window's SendMailDialog1: caption "Scoffle-o-gram!", port
// 25, an 11-pixel "MS Sans Serif" in the desktop's text colour, a $808040 bar on the desktop's
// field colour, status line, bar and cancel button (no byte counter), the default texts,
// centred on the screen.
void setUpSendMailDialog1(SendMailDialog& dialog);

// The five lines that end every message.
std::vector<std::string> scoffleOGramFooter();

// The message text: the content lines, an empty line, the free text, three empty lines and the footer.
std::vector<std::string> scoffleOGramText(const std::vector<std::string>& content,
                                          const std::vector<std::string>& extraText);

// What Label10 shows after a send that got past the checks: for a message accepted for some
// recipients, "Message sent; refused: ADDRESS (reply)" for each refused one (", temporary" after
// a 4xx reply), server text escaped.
std::string sendOutcomeText(const SendMailDialog& dialog);

// The mail page's sending, apart from its window.
class ScoffleOGram final {
public:
    // wordFolder ends with "/"; insultString composes one insult and appends it to the archive.
    ScoffleOGram(SendMailDialog& dialog, std::string wordFolder, std::function<std::string()> insultString);

    // Send: empties the dialog's ListTo and MailText, checks recipient then server, then the
    // message's addresses and attachments as the send would (recipientProblem, addressProblem,
    // attachmentProblem: their text is returned), builds the text, saves it to the mail copy,
    // hands the form's message with that text to the dialog whole, adds the recipient to the
    // address items (through addAddress) and runs the dialog. Returns the text for Label10.
    // Raises EFOpenError when the archive is wanted and cannot be read and EFCreateError when the
    // mail copy cannot be written; nothing is sent then.
    std::string send(const ScoffleOGramForm& form, const std::function<void(const std::string&)>& addAddress);

    // Where the mail copy goes: "mail.txt" in the current directory unless a test moves it.
    std::string mailCopyPath = kMailCopyFileName;

private:
    SendMailDialog& m_dialog;
    std::string m_wordFolder;
    std::function<std::string()> m_insultString;
};
