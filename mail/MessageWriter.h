#pragma once

#include "mail/Encoders.h"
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

// A text's lines as MailText holds them: split at LF, a CR before it dropped, the bytes as they
// are; a last line without LF counts. A TextFile is read into the same lines.
std::vector<std::string> splitTextLines(const std::string& text);

// Everything the message writer needs of a send, filled in by SendMail.
struct MailMessage {
    std::string FROM_Name;
    std::string FROM_Address;
    std::vector<MailRecipient> ListTo; // the primary recipient first
    std::vector<MailRecipient> Listcc;
    std::string Subject;
    std::vector<std::string> Headers;  // extra header lines, "Name: value" or "Name:value"
    std::vector<std::string> MailText; // lines of the text, without line ends
    // When not empty, the text is read from this file in blocks instead of MailText, so a large text
    // is never held: its lines (each ended by LF or CR LF; a last line without one, or ended by a CR
    // alone, counts too), each sent followed by CR LF, exactly as MailText holding them would be. An
    // empty file is no text. A file that cannot be read is reported with smBadAttachment (with this
    // path) and the message goes without the text; callers check it before they connect. The file
    // must not change while the message is written (a file that comes short is reported the same way).
    std::string TextFile;
    std::vector<std::string> Attachments; // file paths
    std::time_t date = 0;                 // for the Date header, when Headers has none
    std::string localHost;                // for the Message-ID header, when Headers has none
};

// The bytes the parts of a message take as the writer will write them: the text (MailText, or
// textFile when not empty) as it is sent, or quoted-printable when it will go so, and each
// attachment in base64 lines of 76 characters. Headers and boundary lines are not counted, so a
// message that fits is never taken for too large. A file that cannot be read counts nothing (it
// is refused before connecting anyway). The text file is read through once for it, twice when
// it needs quoted-printable.
uint64_t estimateEncodedSize(const std::vector<std::string>& text, const std::string& textFile,
                             const std::vector<std::string>& attachments);

class TextSource; // the text in pieces, from MailText or TextFile

// Writes one complete message into the DATA stream through the session's write primitives:
// header block, optional text part, fed data, the text (quoted-printable when it cannot travel as
// it is, or holds the boundary), and one base64 part per attachment under a boundary drawn at
// random for every message, which no encoded part can hold. The text arrives exactly as given:
// no line is added after it. Returns early, writing nothing more, once the output is cancelled. Raises nothing: an
// attachment that cannot be read is reported with smBadAttachment and skipped; when no part is left (no text, and
// every attachment unreadable), the multipart gets one empty text part, as it must have a part. The header block
// carries From, one To line and one cc line listing all their entries (each only when it has entries; Bcc never),
// Date and Message-ID (unless Headers has them), and names the real charset of 8-bit text; header lines are folded,
// never cut, and no value can start a header line of its own.
class MessageWriter final {
public:
    explicit MessageWriter(MessageOutput& output)
        : m_output(output)
    {}

    void WriteMessage(const MailMessage& message);

    // Seam for the tests: every message gets this boundary instead of a fresh random one. A text
    // that holds it still cannot end its part: it goes quoted-printable then.
    void setBoundary(std::string boundary) { m_fixedBoundary = std::move(boundary); }

    // Writes one base64 attachment part: boundary line, part header (name and file name as MIME
    // parameters), blank line, then the file in lines of 76 characters, in blocks of 2280 bytes (40
    // lines; the file is read many blocks at a time, the cancel test comes before every block and line).
    // Raises smAttachmentName, smAttachmentSize and smAttachmentBytes (the last one with the whole
    // count of bytes read). Raises Error when the file cannot be opened (nothing of the part is
    // written then) or read; the file is closed on every way out. Stops quietly once cancelled.
    void SendBase64Part(const std::string& path, const std::string& name, const std::string& contentType,
                        const std::string& disposition);

    // Writes the bytes of the text quoted-printable through one SendBlock, carrying the encoder's
    // state (QPColumn tells its column); finishQP ends the text.
    void QPEncodeBlock(const char* data, size_t size);
    void finishQP();

    std::string Boundary;
    bool BodyQP = false;
    int QPColumn = 0;
    bool Feeding = false;
    std::string FeedData;

private:
    // Writes a header line folded into physical lines that SendLine keeps whole.
    void writeHeader(const std::string& line);
    // Writes n bytes of the text; false when the source came short of them.
    bool writeText(TextSource& source, uint64_t n);
    // Raises the event with the count in decimal, built in a reused string.
    void writeCount(SendMailInfo info, uint64_t count);

    MessageOutput& m_output;
    std::string m_fixedBoundary;
    size_t m_parts = 0; // body parts begun in the current multipart
    QPState m_qp;
    std::vector<char> m_encoded; // reused output buffer of the encoders
    std::string m_line;          // reused base64 line
    std::string m_count;         // reused decimal count
    std::vector<char> m_chunk;   // attachment bytes read ahead
    std::vector<char> m_block;   // one block of the text
};
