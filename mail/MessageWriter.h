#pragma once

#include "mail/MessageOutput.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// One recipient as SplitRecipient leaves it: a display name (may be empty) and an address.
struct MailRecipient {
    std::string name;
    std::string address;
};

// Everything the message writer needs of a send, filled in by SendMail.
struct MailMessage {
    std::string FROM_Name;
    std::string FROM_Address;
    std::vector<MailRecipient> ListTo; // the primary recipient first
    std::vector<MailRecipient> Listcc;
    std::string Subject;
    std::vector<std::string> Headers;     // extra header lines, "Name: value"
    std::vector<std::string> MailText;    // lines of the text, without line ends
    std::vector<std::string> Attachments; // file paths
    std::time_t date = 0;                 // for the Date header, when Headers has none
    std::string localHost;                // for the Message-ID header, when Headers has none
};

// Writes one complete message into the DATA stream through the session's write primitives:
// header block, optional text part, fed data, the text (quoted-printable when it holds 8-bit
// bytes), and one base64 part per attachment under a fixed boundary. Returns early, writing
// nothing more, once the output is cancelled. Raises nothing: an attachment that cannot be read
// is reported with smBadAttachment and skipped.
class MessageWriter final {
public:
    explicit MessageWriter(MessageOutput& output)
        : m_output(output)
    {
    }

    void WriteMessage(const MailMessage& message);

    std::string Boundary;
    bool BodyQP = false;
    int QPColumn = 0;
    bool Feeding = false;
    std::string FeedData;

private:
    MessageOutput& m_output;
};
