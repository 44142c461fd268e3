#include "mail/Encoders.h"

#include "mail/HeaderField.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";
constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Longest encoded word RFC 2047 allows.
constexpr size_t maxEncodedWord = 75;
// Longest piece of an RFC 2231 parameter value, so a parameter fits a folded line.
constexpr size_t maxParameterPiece = 60;
// SendLine keeps 253 characters of a line; a physical header line must stay below that.
constexpr size_t maxWrittenLine = 252;

constexpr bool isAlnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The bytes that stand for themselves in an encoded word anywhere, phrases included.
constexpr std::array<bool, 256> qWordPlain = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = isAlnum(static_cast<unsigned char>(c)) || c == '!' || c == '*' || c == '+' || c == '-' || c == '/';
    return t;
}();

constexpr std::array<bool, 256> qpPlain = [] {
    std::array<bool, 256> t{};
    for (int c = 33; c <= 126; ++c)
        t[c] = c != '=';
    return t;
}();

// A byte's quoted-printable form in its first bytes, and how many of them count.
constexpr std::array<uint8_t, 256> qpLengths = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = qpPlain[c] ? 1 : 3;
    return t;
}();

const std::array<uint32_t, 256> qpCodes = [] {
    std::array<uint32_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        unsigned char bytes[4] = {static_cast<unsigned char>(c), 0, 0, 0};
        if (!qpPlain[c]) {
            bytes[0] = '=';
            bytes[1] = static_cast<unsigned char>(hexDigits[c >> 4]);
            bytes[2] = static_cast<unsigned char>(hexDigits[c & 15]);
        }
        std::memcpy(&t[c], bytes, 4);
    }
    return t;
}();

// The two base64 characters of every 12-bit value, in memory order.
const std::array<uint16_t, 4096> base64Pairs = [] {
    std::array<uint16_t, 4096> t{};
    for (int v = 0; v < 4096; ++v) {
        const char pair[2] = {base64Alphabet[v >> 6], base64Alphabet[v & 63]};
        std::memcpy(&t[v], pair, 2);
    }
    return t;
}();

// RFC 2231 attribute-char.
constexpr std::array<bool, 256> parameterPlain = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = isAlnum(static_cast<unsigned char>(c)) ||
               std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    t[0] = false;
    return t;
}();

// RFC 5322 atext: a display name of these (and blanks) needs no quotes.
bool isAtext(unsigned char c)
{
    return isAlnum(c) || (c != 0 && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr);
}

// Length of the character starting at text[i]: a whole UTF-8 sequence when utf8, else one byte.
size_t unitLength(std::string_view text, size_t i, bool utf8)
{
    if (!utf8)
        return 1;
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    return std::min(n, text.size() - i);
}

size_t qWordLength(unsigned char c)
{
    return (qWordPlain[c] || c == ' ') ? 1 : 3;
}

void appendQWordByte(std::string& out, unsigned char c)
{
    if (qWordPlain[c]) {
        out += static_cast<char>(c);
    } else if (c == ' ') {
        out += '_';
    } else {
        out += '=';
        out += hexDigits[c >> 4];
        out += hexDigits[c & 15];
    }
}

// The whole text as encoded words of at most 75 characters, separated by blanks; the first word
// at most firstLength, so that it fits the line it starts on.
std::string encodeWords(std::string_view text, const char* charset, size_t firstLength = maxEncodedWord)
{
    const bool utf8 = std::strcmp(charset, "UTF-8") == 0;
    const std::string open = std::string("=?") + charset + "?Q?";
    const size_t overhead = open.size() + 2;
    // Room for at least one encoded character.
    size_t room = std::max(std::min(firstLength, maxEncodedWord), overhead + 12) - overhead;
    std::string out;
    size_t used = 0;
    bool inWord = false;
    for (size_t i = 0; i < text.size();) {
        size_t n = unitLength(text, i, utf8);
        size_t len = 0;
        for (size_t k = 0; k < n; ++k)
            len += qWordLength(static_cast<unsigned char>(text[i + k]));
        if (inWord && used + len > room) {
            out += "?= ";
            inWord = false;
            room = maxEncodedWord - overhead;
        }
        if (!inWord) {
            out += open;
            used = 0;
            inWord = true;
        }
        for (size_t k = 0; k < n; ++k)
            appendQWordByte(out, static_cast<unsigned char>(text[i + k]));
        used += len;
        i += n;
    }
    if (inWord)
        out += "?=";
    return out;
}

// Where the quoted string that opens at text[open] closes; npos when it does not.
size_t closingQuote(std::string_view text, size_t open)
{
    for (size_t p = open + 1; p < text.size(); ++p) {
        if (text[p] == '\\')
            ++p;
        else if (text[p] == '"')
            return p;
    }
    return std::string_view::npos;
}

// The text of a quoted string: without its quote marks and the backslashes of its escapes.
void appendUnquoted(std::string& out, std::string_view quotedString)
{
    for (size_t p = 1; p + 1 < quotedString.size(); ++p) {
        if (quotedString[p] == '\\')
            ++p;
        out += quotedString[p];
    }
}

// Longest display-name word written as it is; a longer one is encoded, so it can be split.
constexpr size_t maxPlainWord = 70;

// The longest run of bytes that are white space (white) or not.
size_t longestRun(std::string_view text, bool white)
{
    size_t longest = 0, length = 0;
    for (char c : text) {
        length = (c == ' ' || c == '\t') == white ? length + 1 : 0;
        longest = std::max(longest, length);
    }
    return longest;
}

std::string quoted(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

bool hasControlBytes(std::string_view text)
{
    for (unsigned char c : text)
        if (c < 32 || c == 127)
            return true;
    return false;
}

// The fields whose values have a grammar (addresses, identifiers, dates, MIME parameters), where a
// quoted string is one word; RFC 5322 3.6, RFC 2045, and the address fields mail programs add.
bool isStructuredField(std::string_view name)
{
    static constexpr std::string_view structured[] = {"From",
                                                      "Sender",
                                                      "Reply-To",
                                                      "To",
                                                      "Cc",
                                                      "Bcc",
                                                      "Message-ID",
                                                      "In-Reply-To",
                                                      "References",
                                                      "Date",
                                                      "Keywords",
                                                      "Resent-Date",
                                                      "Resent-From",
                                                      "Resent-Sender",
                                                      "Resent-To",
                                                      "Resent-Cc",
                                                      "Resent-Bcc",
                                                      "Resent-Message-ID",
                                                      "Return-Path",
                                                      "Received",
                                                      "MIME-Version",
                                                      "Content-Type",
                                                      "Content-Transfer-Encoding",
                                                      "Content-ID",
                                                      "Content-Disposition",
                                                      "Disposition-Notification-To",
                                                      "Return-Receipt-To",
                                                      "Mail-Followup-To",
                                                      "Mail-Reply-To",
                                                      "Errors-To"};
    return std::any_of(std::begin(structured), std::end(structured),
                       [&](std::string_view field) { return sameText(name, field); });
}

// Bytes a header may not carry raw: above 126, or control bytes other than the tab.
bool needsEncodedWord(std::string_view text)
{
    for (unsigned char c : text)
        if (c > 126 || (c < 32 && c != '\t'))
            return true;
    return false;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define SCOFFLER_BASE64_SSSE3 1
// Whether the processor has the shuffles the vector encoders are built with; asked once.
bool hasSsse3()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}

// Twelve bytes into sixteen characters per step, while sixteen bytes can be loaded; returns the
// count of bytes encoded (a multiple of 12).
//
// Each group of three bytes a b c becomes one 32-bit lane. The shuffle puts them in the lane's
// bytes 0-3 as b a c b, so the lane's low 16 bits read a:b and its high 16 bits b:c (big end
// first). The four 6-bit values are v0 = a7-a2, v1 = a1-a0 b7-b4, v2 = b3-b0 c7-c6, v3 = c5-c0:
//   low half  a:b  = v0 in bits 15-10, v1 in bits 9-4
//   high half b:c  = v2 in bits 11-6,  v3 in bits 5-0
// Masking with 0x0FC0FC00 keeps v0 and v2; the high half of a multiply (mulhi) by 0x0040 and
// 0x0400 shifts them right by 10 and 6, to bytes 0 and 2. Masking with 0x003F03F0 keeps v1 and
// v3; the low half of a multiply (mullo) by 0x0010 and 0x0100 shifts them left by 4 and 8, to
// bytes 1 and 3. The lane then holds v0 v1 v2 v3, one value to a byte, in output order.
// Each value becomes its character by adding the offset of its range: subs(value, 51) is 0 for
// A-Z and a-z and 1-12 for 0-9, "+" and "/"; A-Z (below 26) are set to 13; that index picks the
// offset from shifts (13: 'A', 0: 'a' - 26, 1-10: '0' - 52, 11: '+' - 62, 12: '/' - 63).
__attribute__((target("ssse3"))) size_t base64EncodeVector(const unsigned char* in, size_t size, char* out)
{
    const __m128i spread = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
    const __m128i shifts = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                         '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    size_t i = 0;
    for (; i + 16 <= size; i += 12) {
        __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), spread);
        // The four 6-bit values of every 3 bytes, one to a byte.
        const __m128i high = _mm_mulhi_epu16(_mm_and_si128(v, _mm_set1_epi32(0x0FC0FC00)), _mm_set1_epi32(0x04000040));
        const __m128i low = _mm_mullo_epi16(_mm_and_si128(v, _mm_set1_epi32(0x003F03F0)), _mm_set1_epi32(0x01000010));
        const __m128i values = _mm_or_si128(high, low);
        // Each value's offset to its character, by range: A-Z, a-z, 0-9, "+", "/".
        __m128i range = _mm_subs_epu8(values, _mm_set1_epi8(51));
        range = _mm_or_si128(range, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), values), _mm_set1_epi8(13)));
        const __m128i text = _mm_add_epi8(_mm_shuffle_epi8(shifts, range), values);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i / 3 * 4), text);
    }
    return i;
}
#endif

} // namespace

bool HasHighBytes(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0;
    // Eight bytes at a time: a byte above 126 has its top bit set, or is 127 itself.
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        const uint64_t plus1 = (word & 0x7F7F7F7F7F7F7F7FULL) + 0x0101010101010101ULL;
        if ((word | plus1) & 0x8080808080808080ULL)
            return true;
    }
    for (; i < text.size(); ++i)
        if (p[i] > 126)
            return true;
    return false;
}

namespace {

// What the scan of a text makes of a byte: ordinary text (printable, blank, tab), or one to look at.
constexpr std::array<bool, 256> scanOrdinary = [] {
    std::array<bool, 256> t{};
    for (int c = 32; c <= 126; ++c)
        t[c] = true;
    t['\t'] = true;
    return t;
}();

// The LFs with no CR in front of them; afterReturn tells whether the byte before data was a CR, and
// comes back for the last byte.
uint64_t countLoneLineFeeds(const unsigned char* p, size_t size, bool& afterReturn)
{
    uint64_t count = 0;
    size_t i = 0;
    bool carried = afterReturn;
#if defined(__SSE2__)
    const __m128i lineFeed = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    for (const bool vector = vectorSteps(); vector && i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const auto feeds = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lineFeed)));
        const auto returns = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
        // Lines are longer than sixteen bytes, so a loop counts faster than a popcount without POPCNT.
        for (uint32_t lone = loneLineFeeds(feeds, returns, carried); lone != 0; lone &= lone - 1)
            ++count;
    }
#endif
    for (; i < size; ++i) {
        count += p[i] == '\n' && !carried ? 1 : 0;
        carried = p[i] == '\r';
    }
    afterReturn = carried;
    return count;
}

} // namespace

TextScan::TextScan(std::string_view boundary, Form form)
    : m_boundary(boundary)
    , m_form(form)
{}

uint64_t TextScan::size() const
{
    if (m_form == Form::Sent || m_afterLineFeed)
        return m_size + m_addedLineBreaks;
    return m_size + m_addedLineBreaks + (m_afterReturn ? 1 : 2);
}

void TextScan::add(const char* data, size_t size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    if (size == 0)
        return;
    m_size += size;
    if (m_form == Form::File) {
        m_addedLineBreaks += countLoneLineFeeds(p, size, m_afterReturn);
        m_afterLineFeed = p[size - 1] == '\n';
    }
    m_utf8.add(std::string_view(data, size));
    m_high = m_high || HasHighBytes(std::string_view(data, size));
    m_c1 = m_c1 || hasC1Bytes(std::string_view(data, size));
    // Once the text must go quoted-printable, its lines and control bytes no longer matter.
    for (size_t i = 0; i < size && !m_needsQP && !m_high;) {
        size_t j = i;
        while (j < size && scanOrdinary[p[j]])
            ++j;
        if (j > i) {
            m_needsQP = m_pendingReturn;
            m_pendingReturn = false;
            m_line += j - i;
            i = j;
            if (i == size || m_needsQP)
                break;
        }
        const unsigned char c = p[i++];
        if (c == '\r') {
            m_needsQP = m_pendingReturn;
            m_pendingReturn = true;
        } else if (c == '\n') {
            m_needsQP = (m_form == Form::Sent && !m_pendingReturn) || m_line > 998;
            m_pendingReturn = false;
            m_line = 0;
        } else {
            // A control byte, or one above 126 that HasHighBytes has seen already.
            m_needsQP = true;
        }
    }
    if (!m_boundary.empty() && !m_holdsBoundary) {
        // The boundary may straddle two blocks: the end of the last one is kept.
        const size_t keep = m_boundary.size() - 1;
        m_tail.append(data, std::min(size, keep));
        m_holdsBoundary = m_tail.find(m_boundary) != std::string::npos ||
                          std::string_view(data, size).find(m_boundary) != std::string_view::npos;
        if (size >= keep)
            m_tail.assign(data + size - keep, keep);
        else if (m_tail.size() > keep)
            m_tail.erase(0, m_tail.size() - keep);
    }
}

bool TextScan::needsQuotedPrintable() const
{
    // A file's CR at its very end is the break of its last line.
    return m_needsQP || m_high || (m_pendingReturn && m_form == Form::Sent) || m_line > 998;
}

const char* TextScan::charset() const
{
    if (!m_high)
        return "us-ascii";
    if (m_utf8.valid())
        return "UTF-8";
    return m_c1 ? "windows-1252" : "ISO-8859-1";
}

bool needsQuotedPrintable(std::string_view text)
{
    if (HasHighBytes(text))
        return true;
    size_t lineStart = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            if (i + 1 >= text.size() || text[i + 1] != '\n')
                return true;
            if (i - lineStart > 998)
                return true;
            ++i;
            lineStart = i + 1;
        } else if (c == '\n') {
            return true;
        } else if (static_cast<unsigned char>(c) < 32 && c != '\t') {
            // Readers stop at a NUL, and terminals act on the others.
            return true;
        }
    }
    return text.size() - lineStart > 998;
}

bool hasC1Bytes(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0;
    // Eight bytes at a time: a byte of 0x80-0x9F has 100 in its top three bits.
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        const uint64_t x = (word & 0xE0E0E0E0E0E0E0E0ULL) ^ 0x8080808080808080ULL;
        if ((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL)
            return true;
    }
    for (; i < text.size(); ++i)
        if (p[i] >= 0x80 && p[i] <= 0x9F)
            return true;
    return false;
}

const char* charsetOf(std::string_view text)
{
    if (!HasHighBytes(text))
        return "us-ascii";
    if (isValidUtf8(text))
        return "UTF-8";
    // In ISO-8859-1 these are control codes; text that holds them comes from Windows.
    return hasC1Bytes(text) ? "windows-1252" : "ISO-8859-1";
}

// Every check of the joined text is local to a line and the CR LF after it (a character, a line
// length and a CR LF pair never reach across that CR LF), so the lines can be checked one by one.
bool needsQuotedPrintable(const std::vector<std::string>& lines)
{
    std::string line;
    for (const std::string& text : lines) {
        line.assign(text);
        line += "\r\n";
        if (needsQuotedPrintable(line))
            return true;
    }
    return false;
}

const char* charsetOf(const std::vector<std::string>& lines)
{
    bool high = false;
    for (const std::string& line : lines)
        if (HasHighBytes(line)) {
            high = true;
            break;
        }
    if (!high)
        return "us-ascii";
    bool utf8 = true;
    for (const std::string& line : lines)
        if (!isValidUtf8(line)) {
            utf8 = false;
            break;
        }
    if (utf8)
        return "UTF-8";
    for (const std::string& line : lines)
        if (hasC1Bytes(line))
            return "windows-1252";
    return "ISO-8859-1";
}

std::string withoutLineBreaks(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::string EncodeHeaderWord(std::string_view value)
{
    std::string text = withoutLineBreaks(value);
    // Like a display name: a word or a run of white space too long to fold is encoded, so it can be split.
    if (!needsEncodedWord(text) && longestRun(text, false) <= maxPlainWord && longestRun(text, true) <= maxPlainWord)
        return text;
    return encodeWords(text, charsetOf(text));
}

std::string EncodeHeaderLine(std::string_view line)
{
    std::string text = withoutLineBreaks(line);
    const std::optional<HeaderField> field = parseHeaderField(text);
    if (!field)
        return text;
    // "Name:value" and "Name: value" alike become "Name: value".
    text = field->name + ": " + field->value;
    const size_t colon = field->name.size();
    std::string_view name = headerName(text);
    std::string_view value = std::string_view(text).substr(colon + 2);
    // Only the fields with a grammar of their own are structured; in every other one (Subject, an
    // X- field: RFC 5322 3.6.8) a quote mark is text like any other.
    const bool unstructured = !isStructuredField(name);
    // A Subject word too long to fold is encoded, so the line folds; elsewhere only a word that
    // would not survive being written is.
    const size_t width = sameText(name, "Subject") || sameText(name, "Comments") ? 78 : maxWrittenLine;
    const char* charset = charsetOf(value);

    // Words end at blanks; in a structured field a quoted string is one word, blanks and all, so a
    // display name that must be encoded is encoded without its quote marks.
    std::vector<std::string_view> words;
    for (size_t start = 0;;) {
        size_t p = start;
        while (p < value.size() && value[p] != ' ') {
            const size_t close = unstructured || value[p] != '"' ? std::string_view::npos : closingQuote(value, p);
            p = close == std::string_view::npos ? p + 1 : close + 1;
        }
        words.push_back(value.substr(start, p - start));
        if (p >= value.size())
            break;
        start = p + 1;
    }
    auto isQuoted = [&](std::string_view word) {
        return !unstructured && word.size() >= 2 && word.front() == '"' && closingQuote(word, 0) == word.size() - 1;
    };
    // The first word shares its line with the field name; any other can start a continuation line.
    // A run of white space too long to fold (the words between its blanks are empty or tabs) is
    // encoded too, so no line is white space only or too long.
    std::vector<bool> longWhite(words.size());
    for (size_t i = 0; i < words.size();) {
        size_t k = i, length = 0;
        while (k < words.size() && words[k].find_first_not_of('\t') == std::string_view::npos)
            length += words[k++].size() + 1;
        if (length > maxPlainWord)
            std::fill(longWhite.begin() + std::ptrdiff_t(i), longWhite.begin() + std::ptrdiff_t(k), true);
        i = k > i ? k : i + 1;
    }
    auto needsEncoding = [&](size_t i) {
        const size_t room = i == 0 ? width - std::min(width, colon + 2) : width - 1;
        return longWhite[i] || needsEncodedWord(words[i]) || words[i].size() > room;
    };

    std::string out(text, 0, colon + 2);
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0)
            out += ' ';
        if (!needsEncoding(i)) {
            out += words[i];
            continue;
        }
        // White space between encoded words vanishes when decoded, so a run of them is encoded as one
        // text, with the blanks and tabs between them.
        size_t last = i;
        for (size_t k = i + 1; k < words.size(); ++k) {
            if (needsEncoding(k))
                last = k;
            else if (words[k].find_first_not_of('\t') != std::string_view::npos)
                break;
        }
        std::string run;
        for (size_t k = i; k <= last; ++k) {
            if (k > i)
                run += ' ';
            if (isQuoted(words[k]))
                appendUnquoted(run, words[k]);
            else
                run += words[k];
        }
        // The first word shares its line with the field name.
        const size_t firstLength = i == 0 ? 78 - std::min<size_t>(out.size(), 78 - 20) : maxEncodedWord;
        out += encodeWords(run, charset, firstLength);
        i = last;
    }
    return out;
}

std::string formatMailbox(std::string_view name, std::string_view address, size_t column)
{
    std::string addr;
    for (char c : address)
        if (c != '\r' && c != '\n')
            addr += c;
    std::string text = withoutLineBreaks(name);
    if (text.empty())
        return addr;
    std::string phrase;
    // A word too long to fold would give a line over 998 octets: encoded words split it.
    // So would a run of white space, which no fold can split: in encoded words it is "_" and "=09".
    if (needsEncodedWord(text) || longestRun(text, false) > maxPlainWord || longestRun(text, true) > maxPlainWord) {
        phrase = encodeWords(text, charsetOf(text), 78 - std::min<size_t>(column, 78 - 20));
    } else {
        bool plain = text.find_first_not_of(' ') != std::string::npos;
        for (unsigned char c : text)
            plain = plain && (c == ' ' || isAtext(c));
        phrase = plain ? text : quoted(text);
    }
    return phrase + " <" + addr + ">";
}

std::string encodeParameter(std::string_view attribute, std::string_view value)
{
    const std::string attr(attribute);
    if (!HasHighBytes(value) && !hasControlBytes(value)) {
        // A piece's limit counts the backslashes its quote marks and backslashes take.
        std::vector<std::string_view> pieces;
        size_t start = 0, length = 0;
        for (size_t i = 0; i < value.size(); ++i) {
            const size_t cost = value[i] == '"' || value[i] == '\\' ? 2 : 1;
            if (length + cost > maxParameterPiece) {
                pieces.push_back(value.substr(start, i - start));
                start = i;
                length = 0;
            }
            length += cost;
        }
        pieces.push_back(value.substr(start));
        if (pieces.size() == 1)
            return attr + "=" + quoted(value);
        std::string out;
        for (size_t n = 0; n < pieces.size(); ++n) {
            if (n > 0)
                out += "; ";
            out += attr + "*" + std::to_string(n) + "=" + quoted(pieces[n]);
        }
        return out;
    }
    const char* charset = charsetOf(value);
    const bool utf8 = std::strcmp(charset, "UTF-8") == 0;
    const std::string lead = std::string(charset) + "''";
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < value.size();) {
        size_t n = unitLength(value, i, utf8);
        std::string unit;
        for (size_t k = 0; k < n; ++k) {
            auto c = static_cast<unsigned char>(value[i + k]);
            if (parameterPlain[c]) {
                unit += static_cast<char>(c);
            } else {
                unit += '%';
                unit += hexDigits[c >> 4];
                unit += hexDigits[c & 15];
            }
        }
        const size_t room = maxParameterPiece - (pieces.size() == 1 ? lead.size() : 0);
        if (pieces.back().size() + unit.size() > room)
            pieces.emplace_back();
        pieces.back() += unit;
        i += n;
    }
    if (pieces.size() == 1)
        return attr + "*=" + lead + pieces[0];
    std::string out;
    for (size_t n = 0; n < pieces.size(); ++n) {
        if (n > 0)
            out += "; ";
        out += attr + "*" + std::to_string(n) + "*=" + (n == 0 ? lead : std::string()) + pieces[n];
    }
    return out;
}

std::vector<std::string> foldHeaderLine(std::string_view line, size_t width)
{
    std::vector<std::string> lines;
    const size_t lastText = line.find_last_not_of(" \t");
    // Readers take a blank that starts the value's first physical line as part of the value.
    const size_t afterName = line.find(": ") + 1;
    // A fold goes before a blank that follows text and has text after it, so no physical line is
    // blank and none ends in a blank.
    auto canFold = [&](size_t p) {
        return line[p] == ' ' && line[p - 1] != ' ' && line[p - 1] != '\t' && lastText != std::string_view::npos &&
               p < lastText && p != afterName;
    };
    size_t start = 0;
    while (line.size() - start > width) {
        size_t fold = 0;
        for (size_t p = start + width; p > start; --p)
            if (canFold(p)) {
                fold = p;
                break;
            }
        for (size_t p = start + width + 1; fold == 0 && p < line.size(); ++p)
            if (canFold(p))
                fold = p;
        if (fold == 0)
            break;
        lines.emplace_back(line.substr(start, fold - start));
        start = fold;
    }
    lines.emplace_back(line.substr(start));
    return lines;
}

namespace {

// What a text byte is to the quoted-printable encoder.
enum QPKind : uint8_t { qpLiteral, qpEscaped, qpWhite, qpReturn };

constexpr std::array<uint8_t, 256> qpKinds = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = qpPlain[c] ? qpLiteral : qpEscaped;
    t[' '] = qpWhite;
    t['\t'] = qpWhite;
    t['\r'] = qpReturn;
    return t;
}();

// The fast loop's forms: as qpCodes, except that a blank and a tab stand for themselves (they are
// written so unless a CR follows), and what stops it: 1 for a blank or tab (when a CR follows), 2 for
// a CR.
const std::array<uint32_t, 256> qpRunCodes = [] {
    std::array<uint32_t, 256> t = qpCodes;
    for (unsigned char c : {' ', '\t'}) {
        const unsigned char bytes[4] = {c, 0, 0, 0};
        std::memcpy(&t[c], bytes, 4);
    }
    return t;
}();

constexpr std::array<uint8_t, 256> qpRunLengths = [] {
    std::array<uint8_t, 256> t = qpLengths;
    t[' '] = 1;
    t['\t'] = 1;
    return t;
}();

constexpr std::array<uint8_t, 256> qpRunStops = [] {
    std::array<uint8_t, 256> t{};
    t[' '] = 1;
    t['\t'] = 1;
    t['\r'] = 2;
    return t;
}();

// Longest encoded line before its soft break "=".
constexpr int qpLineRoom = 75;

#if defined(__x86_64__) && defined(__GNUC__)
#define SCOFFLER_QP_SSSE3 1
// What four bytes become, for each mask of which of them are escaped: the shuffle that picks each
// output byte from [the 4 bytes, their 4 high digits, their 4 low digits, "=" x 4], and the count.
struct QPGroupForms {
    std::array<std::array<uint8_t, 16>, 16> shuffle{};
    std::array<uint8_t, 16> length{};
    // Where the item that covers each output place starts: a soft break must not split an escape.
    std::array<std::array<uint8_t, 16>, 16> itemStart{};
};

constexpr QPGroupForms qpGroupForms = [] {
    QPGroupForms t;
    for (unsigned mask = 0; mask < 16; ++mask) {
        unsigned k = 0;
        for (uint8_t b = 0; b < 4; ++b) {
            const unsigned start = k;
            if ((mask >> b & 1) != 0) {
                t.shuffle[mask][k++] = 12;
                t.shuffle[mask][k++] = uint8_t(4 + b);
                t.shuffle[mask][k++] = uint8_t(8 + b);
            } else {
                t.shuffle[mask][k++] = b;
            }
            for (unsigned place = start; place < k; ++place)
                t.itemStart[mask][place] = uint8_t(start);
        }
        for (unsigned rest = k; rest < 16; ++rest)
            t.shuffle[mask][rest] = 0x80;
        t.length[mask] = uint8_t(k);
    }
    return t;
}();

// Shuffles that move a vector's bytes down by 0 to 16 places: sixteen bytes from place n.
constexpr std::array<uint8_t, 32> qpShiftDown = [] {
    std::array<uint8_t, 32> t{};
    for (unsigned k = 0; k < 32; ++k)
        t[k] = k < 16 ? uint8_t(k) : uint8_t(0x80);
    return t;
}();

// Sixteen bytes per step while 32 can be read: the bytes before the first CR (and before a blank
// or tab right in front of it), each a literal or an escape, expanded four at a time by a shuffle
// without a branch per byte, then the CR LF that ends the line when no blank or tab stands before
// it. A soft break inside a step moves what follows it three places on. The stores reach up to 67
// bytes past the output's position: that is overwritten next or lies beyond what is returned (out
// has 4 * size + 16 bytes). Returns the count of bytes taken.
__attribute__((target("ssse3"))) size_t qpEncodeChunks(const unsigned char* p, size_t n, int& column, char*& out)
{
    char* o = out;
    int col = column;
    size_t i = 0;
    const __m128i cr = _mm_set1_epi8('\r'), blank = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t');
    const __m128i below = _mm_set1_epi8(0x21), del = _mm_set1_epi8(0x7F), equals = _mm_set1_epi8('=');
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i digits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hexDigits));
    while (i + 32 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i white = _mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, tab));
        // Signed: the bytes from 0x80 count as below 0x21.
        const __m128i odd =
            _mm_or_si128(_mm_cmplt_epi8(v, below), _mm_or_si128(_mm_cmpeq_epi8(v, del), _mm_cmpeq_epi8(v, equals)));
        uint32_t escapes = static_cast<uint32_t>(_mm_movemask_epi8(_mm_andnot_si128(white, odd)));
        const uint32_t returns =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr))) | (p[i + 16] == '\r' ? 1u << 16 : 0u);
        const uint32_t whites = static_cast<uint32_t>(_mm_movemask_epi8(white));
        unsigned limit = 16;
        bool lineEnd = false; // the step ends at a CR LF with no blank or tab before it
        if (returns != 0) {
            const unsigned first = static_cast<unsigned>(__builtin_ctz(returns));
            if (first > 0 && (whites >> (first - 1) & 1) != 0) {
                limit = first - 1;
            } else {
                limit = std::min(first, 16u);
                lineEnd = first < 16 && p[i + first + 1] == '\n';
            }
        }
        if (limit == 0 && !lineEnd)
            break;
        escapes &= (1u << limit) - 1;
        // The groups of four: [bytes, high digits, low digits, "="] each.
        const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
        const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(v, nibble));
        const __m128i front = _mm_unpacklo_epi32(v, high), frontDigits = _mm_unpacklo_epi32(low, equals);
        const __m128i back = _mm_unpackhi_epi32(v, high), backDigits = _mm_unpackhi_epi32(low, equals);
        const __m128i group0 = _mm_unpacklo_epi64(front, frontDigits), group1 = _mm_unpackhi_epi64(front, frontDigits);
        const __m128i group2 = _mm_unpacklo_epi64(back, backDigits), group3 = _mm_unpackhi_epi64(back, backDigits);
        const unsigned mask0 = escapes & 15, mask1 = escapes >> 4 & 15, mask2 = escapes >> 8 & 15,
                       mask3 = escapes >> 12 & 15;
        // The offsets come from the lengths alone, so the four stores do not wait on each other.
        const unsigned at1 = qpGroupForms.length[mask0], at2 = at1 + qpGroupForms.length[mask1],
                       at3 = at2 + qpGroupForms.length[mask2], end = at3 + qpGroupForms.length[mask3];
        const auto* forms = reinterpret_cast<const __m128i*>(qpGroupForms.shuffle.data());
        const __m128i shuffled0 = _mm_shuffle_epi8(group0, _mm_loadu_si128(forms + mask0));
        const __m128i shuffled1 = _mm_shuffle_epi8(group1, _mm_loadu_si128(forms + mask1));
        const __m128i shuffled2 = _mm_shuffle_epi8(group2, _mm_loadu_si128(forms + mask2));
        const __m128i shuffled3 = _mm_shuffle_epi8(group3, _mm_loadu_si128(forms + mask3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), shuffled0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + at1), shuffled1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + at2), shuffled2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + at3), shuffled3);
        // What the first limit bytes gave (the groups' lengths count all 16, each literal past the
        // limit as one); the rest is overwritten next.
        const int length = static_cast<int>(end) - static_cast<int>(16 - limit);
        if (col + length > qpLineRoom) [[unlikely]] {
            // The soft break goes before the item that would pass the room. What follows it is
            // stored again from the groups still held, three places on, group by group so that a
            // later group's bytes come over an earlier one's rest: reading back what was just
            // stored would stall.
            const unsigned fit = static_cast<unsigned>(qpLineRoom - col);
            const unsigned g = unsigned(fit >= at1) + unsigned(fit >= at2) + unsigned(fit >= at3);
            const unsigned start = g == 0 ? 0 : g == 1 ? at1 : g == 2 ? at2 : at3;
            const unsigned cut = start + qpGroupForms.itemStart[escapes >> (4 * g) & 15][fit - start];
            auto again = [ o, cut ](__m128i shuffled, unsigned from) __attribute__((target("ssse3")))
            {
                const unsigned down = cut > from ? std::min(cut - from, 16u) : 0;
                const __m128i moved = _mm_loadu_si128(reinterpret_cast<const __m128i*>(qpShiftDown.data() + down));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + std::max(from, cut) + 3),
                                 _mm_shuffle_epi8(shuffled, moved));
            };
            again(shuffled0, 0);
            again(shuffled1, at1);
            again(shuffled2, at2);
            again(shuffled3, at3);
            std::memcpy(o + cut, "=\r\n", 3);
            o += 3;
            col = length - static_cast<int>(cut);
        } else {
            col += length;
        }
        o += length;
        i += limit;
        if (lineEnd) {
            std::memcpy(o, "\r\n", 2);
            o += 2;
            col = 0;
            i += 2;
        }
    }
    column = col;
    out = o;
    return i;
}
#endif

// Encodes p[0..n) as far as what follows is known: a blank or tab needs the two bytes after it (a
// CR LF there puts it at the end of a line), a CR the one after it. Returns the count of bytes
// taken; without final, up to two bytes at the end can be left for the next call.
size_t qpEncodeSpan(const unsigned char* p, size_t n, bool final, int& column, char*& out)
{
#if SCOFFLER_QP_SSSE3
    const bool qpVector = hasSsse3() && vectorSteps();
#endif
    char* o = out;
    int col = column;
    // length 0 writes only the soft break that a literal byte needs.
    auto put = [&](unsigned char c, int length) {
        if (col + std::max(length, 1) > qpLineRoom) {
            std::memcpy(o, "=\r\n", 3);
            o += 3;
            col = 0;
        }
        std::memcpy(o, &qpCodes[c], 4);
        o += length;
        col += length;
    };
    size_t i = 0;
    while (i < n) {
        // The common bytes in one tight loop: a blank or tab stands for itself unless a CR follows.
        const size_t start = i;
        for (; i + 1 < n; ++i) {
#if SCOFFLER_QP_SSSE3
            if (qpVector)
                i += qpEncodeChunks(p + i, n - i, col, o);
#endif
            // Four bytes at a time while no CR is among them or right after them: their loads come
            // before the stores, so the one chain from byte to byte is the adding of lengths.
            while (i + 5 <= n) {
                const unsigned char c0 = p[i], c1 = p[i + 1], c2 = p[i + 2], c3 = p[i + 3];
                if (c0 == '\r' || c1 == '\r' || c2 == '\r' || c3 == '\r' || p[i + 4] == '\r')
                    break;
                const int l0 = qpRunLengths[c0], l1 = qpRunLengths[c1], l2 = qpRunLengths[c2], l3 = qpRunLengths[c3];
                if (col + l0 + l1 + l2 + l3 > qpLineRoom)
                    break;
                const uint32_t k0 = qpRunCodes[c0], k1 = qpRunCodes[c1], k2 = qpRunCodes[c2], k3 = qpRunCodes[c3];
                std::memcpy(o, &k0, 4);
                std::memcpy(o + l0, &k1, 4);
                std::memcpy(o + l0 + l1, &k2, 4);
                std::memcpy(o + l0 + l1 + l2, &k3, 4);
                o += l0 + l1 + l2 + l3;
                col += l0 + l1 + l2 + l3;
                i += 4;
            }
            if (i + 1 >= n)
                break;
            const unsigned char c = p[i];
            const uint8_t halt = qpRunStops[c];
            if (halt != 0 && (halt == 2 || p[i + 1] == '\r'))
                break;
            const uint8_t length = qpRunLengths[c];
            if (col + length > qpLineRoom) {
                std::memcpy(o, "=\r\n", 3);
                o += 3;
                col = 0;
            }
            std::memcpy(o, &qpRunCodes[c], 4);
            o += length;
            col += length;
        }
        if (i > start)
            continue;
        const unsigned char c = p[i];
        switch (qpKinds[c]) {
        case qpLiteral:
            put(c, 1);
            ++i;
            continue;
        case qpEscaped:
            put(c, 3);
            ++i;
            continue;
        case qpWhite: {
            bool atLineEnd;
            if (i + 1 == n) {
                if (!final)
                    break;
                atLineEnd = true; // the end of the text
            } else if (p[i + 1] != '\r') {
                atLineEnd = false;
            } else if (i + 2 == n) {
                if (!final)
                    break;
                atLineEnd = false; // a lone CR follows, written as =0D
            } else {
                atLineEnd = p[i + 2] == '\n';
            }
            if (atLineEnd) {
                put(c, 3); // "=20" or "=09": a reader drops blanks at the end of a line
            } else {
                put(c, 0); // only the soft break, when due
                *o++ = static_cast<char>(c);
                ++col;
            }
            ++i;
            continue;
        }
        case qpReturn:
            if (i + 1 == n) {
                if (!final)
                    break;
                put(c, 3);
                ++i;
                continue;
            }
            if (p[i + 1] == '\n') {
                std::memcpy(o, "\r\n", 2);
                o += 2;
                col = 0;
                i += 2;
            } else {
                put(c, 3);
                ++i;
            }
            continue;
        }
        break; // undecided until more text comes
    }
    column = col;
    out = o;
    return i;
}

} // namespace

size_t qpEncode(const char* data, size_t size, QPState& state, char* out)
{
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    char* o = out;
    size_t offset = 0;
    if (state.heldCount > 0) {
        // The held bytes and the first bytes of this block, enough to decide them.
        unsigned char joined[4];
        size_t n = state.heldCount;
        std::memcpy(joined, state.held, n);
        const size_t borrowed = std::min<size_t>(size, 2);
        std::memcpy(joined + n, in, borrowed);
        n += borrowed;
        const size_t taken = qpEncodeSpan(joined, n, false, state.column, o);
        if (taken < state.heldCount) {
            // Only when the block is too short to decide: hold what is left, all of it.
            state.heldCount = n - taken;
            std::memmove(state.held, joined + taken, state.heldCount);
            return static_cast<size_t>(o - out);
        }
        offset = taken - state.heldCount;
        state.heldCount = 0;
    }
    offset += qpEncodeSpan(in + offset, size - offset, false, state.column, o);
    state.heldCount = size - offset;
    std::memcpy(state.held, in + offset, state.heldCount);
    return static_cast<size_t>(o - out);
}

size_t qpFinish(QPState& state, char* out)
{
    char* o = out;
    qpEncodeSpan(state.held, state.heldCount, true, state.column, o);
    state.heldCount = 0;
    // The encoded text ends at a line end, so what follows starts a line of its own.
    if (state.column > 0) {
        std::memcpy(o, "=\r\n", 3);
        o += 3;
        state.column = 0;
    }
    return static_cast<size_t>(o - out);
}

size_t base64Encode(const char* data, size_t size, char* out)
{
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    char* o = out;
    size_t i = 0;
#if SCOFFLER_BASE64_SSSE3
    if (hasSsse3() && vectorSteps()) {
        i = base64EncodeVector(in, size, o);
        o += i / 3 * 4;
    }
#endif
    // Twelve bits at a time: two characters per table entry.
    for (; i + 3 <= size; i += 3) {
        const uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        std::memcpy(o, &base64Pairs[v >> 12], 2);
        std::memcpy(o + 2, &base64Pairs[v & 0xFFF], 2);
        o += 4;
    }
    if (size - i == 2) {
        uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8);
        o[0] = base64Alphabet[v >> 18];
        o[1] = base64Alphabet[(v >> 12) & 63];
        o[2] = base64Alphabet[(v >> 6) & 63];
        o[3] = '=';
        o += 4;
    } else if (size - i == 1) {
        uint32_t v = uint32_t(in[i]) << 16;
        o[0] = base64Alphabet[v >> 18];
        o[1] = base64Alphabet[(v >> 12) & 63];
        o[2] = '=';
        o[3] = '=';
        o += 4;
    }
    return static_cast<size_t>(o - out);
}

std::string formatMailDate(std::time_t time)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    localtime_r(&time, &tm);
    // A zone offset with seconds (old local mean times) has no numeric form: say the time in UTC.
    if (tm.tm_gmtoff % 60 != 0)
        gmtime_r(&time, &tm);
    long offset = tm.tm_gmtoff / 60;
    char sign = offset < 0 ? '-' : '+';
    if (offset < 0)
        offset = -offset;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[tm.tm_wday % 7], tm.tm_mday,
                  months[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, sign, offset / 60,
                  offset % 60);
    return text;
}

std::string_view headerName(std::string_view line)
{
    size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return {};
    std::string_view name = line.substr(0, colon);
    size_t first = name.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    size_t last = name.find_last_not_of(" \t");
    return name.substr(first, last - first + 1);
}

bool sameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

std::string fileNamePart(std::string_view path, std::string_view separators)
{
    size_t slash = path.find_last_of(separators);
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.size() > 255) {
        size_t n = 255;
        // Never keep half a UTF-8 character.
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
            --n;
        name = name.substr(0, n);
    }
    return std::string(name);
}
