#pragma once

#include "platform/Utf8.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// Pure encoders of the message writer: bytes in, bytes out, no state beyond their arguments.

// Of the LFs and CRs of sixteen bytes, given as bits, the LFs with no CR in front of them (those a
// text file's lines get a CR for); afterReturn says whether the byte before the sixteen was a CR,
// and comes back for the last of them.
inline uint32_t loneLineFeeds(uint32_t feeds, uint32_t returns, bool& afterReturn)
{
    const uint32_t lone = feeds & ~((returns << 1) | (afterReturn ? 1u : 0u));
    afterReturn = (returns & 0x8000) != 0;
    return lone;
}

// True when any byte of the text is above 126.
bool HasHighBytes(std::string_view text);

// True when the text (lines ending in CR LF) cannot travel as it is: a byte above 126, a control
// byte other than the tab, a CR or LF that is not part of a CR LF pair, or a line longer than the
// 998 characters SMTP allows.
bool needsQuotedPrintable(std::string_view text);

// The same for the text of lines each followed by CR LF, without joining them.
bool needsQuotedPrintable(const std::vector<std::string>& lines);

// True when a byte of the text is in 0x80-0x9F (control codes in ISO-8859-1, printable in windows-1252).
bool hasC1Bytes(std::string_view text);

// The charset that labels the bytes: "us-ascii" without a byte above 126, otherwise "UTF-8" when
// they are valid UTF-8, else "windows-1252" when a byte is in 0x80-0x9F, else "ISO-8859-1".
const char* charsetOf(std::string_view text);

// The same for the text of lines each followed by CR LF, without joining them.
const char* charsetOf(const std::vector<std::string>& lines);

// The same judgements, gathered block by block, for a text too large to hold: add the text in
// blocks of any size, then ask. With a boundary, also tells whether the text holds it anywhere,
// across the seams of the blocks too.
class TextScan final {
public:
    // What is added: the text as it is sent (lines each followed by CR LF), or a text file as it is
    // read, which is judged as the text it is sent as: a lone LF becomes CR LF, and a last line
    // without a line break gets one (a CR at the very end counts as that break).
    enum class Form { Sent, File };

    explicit TextScan(std::string_view boundary = {}, Form form = Form::Sent);
    void add(const char* data, size_t size);
    // The size of the text as sent.
    uint64_t size() const;
    // As needsQuotedPrintable and charsetOf of the whole text.
    bool needsQuotedPrintable() const;
    const char* charset() const;
    bool holdsBoundary() const { return m_holdsBoundary; }

private:
    std::string m_boundary;
    std::string m_tail; // the last bytes added, one fewer than the boundary has
    uint64_t m_size = 0;
    Utf8Check m_utf8;
    Form m_form;
    uint64_t m_addedLineBreaks = 0; // the CRs a file's lone LFs get
    size_t m_line = 0;              // bytes of the current line so far
    bool m_afterLineFeed = true;    // the last byte added was a LF, or none was added
    bool m_afterReturn = false;     // the last byte added was a CR
    bool m_pendingReturn = false;
    bool m_needsQP = false;
    bool m_high = false;
    bool m_c1 = false;
    bool m_holdsBoundary = false;
};

// The text with every CR and LF (a CR LF pair counting as one) replaced by one blank, so a value
// never starts a new header line.
std::string withoutLineBreaks(std::string_view text);

// A header value as RFC 2047 "Q" encoded words, for a display name: the value (line breaks made
// blanks) unchanged when it has no byte above 126, no control byte but the tab, and no word or run of
// white space longer than 70 (which no fold could split), otherwise encoded as a whole in one
// or more encoded words of at most 75 characters, separated by blanks, labelled with charsetOf the value. A word never
// splits a UTF-8 character. Only letters, digits and "!*+-/" stand for themselves, a blank is "_", every other byte is
// "=" and two upper-case hexadecimal digits.
std::string EncodeHeaderWord(std::string_view value);

// A header line "Name: value" with its value made safe: line breaks become blanks, and the runs of
// blank-separated words holding bytes above 126 or control bytes become encoded words (the plain words around them
// stay readable, so addresses in the value survive). In a structured field (addresses, Message-ID,
// Content-Type, ...) a quoted string is one word and is encoded without its quote marks, as a display
// name; in an unstructured one (Subject, Comments, any field of no known grammar such as X-Comment) quote
// marks and backslashes are text and are encoded with the rest, so the value decodes exactly. A Subject word too long
// to fold within 78 characters, or any word that would make a line too long to be written whole, is encoded too. The
// line is parsed as parseHeaderField does, so "Name:value" comes back as "Name: value"; a line that is no header field
// comes back with its line breaks made blanks, otherwise unchanged. The result is one logical line: fold it with
// foldHeaderLine.
std::string EncodeHeaderLine(std::string_view line);

// A mailbox for an address header: the bare address without a name; otherwise the name (as
// encoded words with bytes above 126, quoted when it holds specials) followed by " <address>".
// Line breaks in either become blanks (in the address they are dropped). column is where the mailbox
// starts on its line, so a first encoded word fits it.
std::string formatMailbox(std::string_view name, std::string_view address, size_t column = 0);

// A MIME parameter "; attribute=value" list part: attribute="value" for a short printable ASCII value,
// RFC 2231 continuations (attribute*0=..., attribute*1=...) for a long one, and percent-encoded RFC 2231
// pieces labelled with charsetOf the value when it holds bytes above 126 or control bytes. Pieces are
// joined by "; " so the line folds between them.
std::string encodeParameter(std::string_view attribute, std::string_view value);

// The physical lines of a header line: folded at blanks (each continuation begins with its blank)
// so that no line is longer than width where a blank allows it. Joining the lines with CR LF and
// unfolding gives the original line back.
std::vector<std::string> foldHeaderLine(std::string_view line, size_t width = 78);

// Quoted-printable of a text whose line breaks are CR LF, as RFC 2045 6.7 has it: every CR LF of
// the text is a CR LF of the encoding, so each text line is one encoded line, broken by soft line
// breaks ("=" CR LF) so that no encoded line passes 76 characters. Bytes 33-126 but "=" stand for
// themselves; a blank or tab too, except right before a line break or at the end of the text (then
// "=20", "=09"); every other byte, a CR or LF outside a CR LF pair included, is "=" and two
// upper-case hexadecimal digits. The text may come in blocks of any size: the state carries the
// column and the up to two bytes whose form depends on what follows.
struct QPState {
    int column = 0; // characters on the current encoded line
    unsigned char held[4] = {};
    size_t heldCount = 0;
};

// Encodes one block into out, which must hold 4 * size + 16 bytes; returns the count written.
size_t qpEncode(const char* data, size_t size, QPState& state, char* out);

// Ends the text: writes the held bytes and, when the last line has no line break, a soft line
// break, so the encoding ends with CR LF. out must hold 16 bytes; returns the count written.
size_t qpFinish(QPState& state, char* out);

// Base64 (RFC 2045 alphabet) of size bytes with "=" padding; out must hold 4 * ((size + 2) / 3)
// bytes. Returns the count written.
size_t base64Encode(const char* data, size_t size, char* out);

// An RFC 5322 date ("Mon, 21 Dec 2026 01:02:03 +0100") of the time in the local zone, with English
// names whatever the locale.
std::string formatMailDate(std::time_t time);

// The text of a header line before its first colon, blanks trimmed; empty without a colon.
std::string_view headerName(std::string_view line);

// ASCII case-insensitive equality.
bool sameText(std::string_view a, std::string_view b);

// The file-name part of a path: the text after its last separator, at most 255 bytes and never
// half a UTF-8 character. The message writer names attachments after the last "/"; the status
// window also cuts at the backslash and colon of a path written the Windows way.
std::string fileNamePart(std::string_view path, std::string_view separators = "/");
