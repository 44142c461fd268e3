#include "mail/MessageWriter.h"

#include "mail/Encoders.h"
#include "mail/HeaderField.h"
#include "platform/Error.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The text as the writer hands it over: its lines each followed by CR LF, in pieces.
class TextSource {
public:
    virtual ~TextSource() = default;
    // Fills the buffer with the next bytes of the text; fewer than size only at its end. Raises
    // Error when the text cannot be read.
    virtual size_t read(char* buffer, size_t size) = 0;
};

namespace {

constexpr size_t textBlock = 2048;
constexpr size_t base64LineInput = 57;
constexpr size_t base64Block = 40 * base64LineInput; // 2280 bytes, 40 lines
constexpr size_t maxWrittenLine = 252;               // SendLine keeps 253 characters
constexpr size_t base64Line = 76;
// Blocks taken from the file with one read: a read costs far more than the copying it saves.
constexpr size_t blocksPerRead = 32;

// An attachment file, closed on every way out.
class InputFile final {
public:
    explicit InputFile(const std::string& path)
    {
        // Non-blocking, so a FIFO cannot hang the send in open(); only regular files are read.
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (m_fd < 0)
            throw Error(formatMessage("Cannot open file %s", path) + ": " + std::strerror(errno));
        struct stat st {};
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(m_fd);
            throw Error(formatMessage("Cannot open file %s", path) + ": not a regular file");
        }
        m_size = static_cast<uint64_t>(st.st_size);
    }
    ~InputFile() { ::close(m_fd); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    uint64_t size() const { return m_size; }

    // Fills the buffer; a count below size means the end of the file, or a read error that
    // failed() then tells, with the bytes read before it in the buffer.
    size_t read(char* buffer, size_t size)
    {
        size_t got = 0;
        while (got < size) {
            ssize_t n = ::read(m_fd, buffer + got, size - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                m_error = errno;
                break;
            }
            if (n == 0)
                break;
            got += static_cast<size_t>(n);
        }
        return got;
    }

    void rewind()
    {
        if (::lseek(m_fd, 0, SEEK_SET) != 0)
            throw Error(std::string("Cannot read the file: ") + std::strerror(errno));
        m_error = 0;
    }

    bool failed() const { return m_error != 0; }
    [[noreturn]] void raise() const { throw Error(std::string("Cannot read the file: ") + std::strerror(m_error)); }

private:
    int m_fd = -1;
    uint64_t m_size = 0;
    int m_error = 0;
};

// The lines, cut into pieces as if they were one string, so the text is never copied whole.
class LinesSource final : public TextSource {
public:
    explicit LinesSource(const std::vector<std::string>& lines)
        : m_lines(lines)
    {}

    size_t read(char* buffer, size_t size) override
    {
        size_t filled = 0;
        while (filled < size && m_line < m_lines.size()) {
            const std::string& text = m_lines[m_line];
            if (m_within < text.size()) {
                const size_t take = std::min(size - filled, text.size() - m_within);
                std::memcpy(buffer + filled, text.data() + m_within, take);
                filled += take;
                m_within += take;
            } else {
                buffer[filled++] = m_within == text.size() ? '\r' : '\n';
                if (++m_within == text.size() + 2) {
                    ++m_line;
                    m_within = 0;
                }
            }
        }
        return filled;
    }

private:
    const std::vector<std::string>& m_lines;
    size_t m_line = 0;
    size_t m_within = 0; // bytes of m_lines[m_line] and its CR LF already taken
};

// A text file read in blocks, with the lines a split at LF (a CR before it dropped) would give: a
// lone LF becomes CR LF, and a last line without a line break gets one (a CR at the very end of
// the file counts as that break).
class FileTextSource final : public TextSource {
public:
    explicit FileTextSource(const std::string& path)
        : m_file(path)
        , m_raw(fileBlock + vectorSlack)
        , m_text(2 * fileBlock + 2 + 2 * vectorSlack)
    {}

    uint64_t fileSize() const { return m_file.size(); }

    // Reads the file through once as it is, for what decides how it is sent; the text then starts
    // again from its beginning.
    void scan(TextScan& scan)
    {
        for (;;) {
            const size_t n = m_file.read(m_raw.data(), fileBlock);
            if (n < fileBlock && m_file.failed())
                m_file.raise();
            scan.add(m_raw.data(), n);
            if (n < fileBlock)
                break;
        }
        rewind();
    }

    void rewind()
    {
        m_file.rewind();
        m_textStart = m_textEnd = 0;
        m_afterReturn = m_afterLineFeed = m_atEnd = false;
        m_any = false;
    }

    size_t read(char* buffer, size_t size) override
    {
        size_t filled = 0;
        while (filled < size) {
            if (m_textStart == m_textEnd && !refill())
                break;
            const size_t take = std::min(size - filled, m_textEnd - m_textStart);
            std::memcpy(buffer + filled, m_text.data() + m_textStart, take);
            m_textStart += take;
            filled += take;
        }
        return filled;
    }

private:
    static constexpr size_t fileBlock = 64 * 1024;
    // Room past the bytes read and the text made of them for the 16-byte loads and stores.
    static constexpr size_t vectorSlack = 32;

    bool refill()
    {
        if (m_atEnd)
            return false;
        const size_t n = m_file.read(m_raw.data(), fileBlock);
        if (n < fileBlock && m_file.failed())
            m_file.raise();
        const char* p = m_raw.data();
        const char* const end = p + n;
        char* o = m_text.data();
        bool afterReturn = m_afterReturn;
#if defined(__SSE2__)
        // Sixteen bytes at a time: each lone LF gets its CR, and the bytes from the LF on are stored
        // again one place on. The loads may run past the bytes read into m_raw's slack, never past
        // it; the stores stay inside m_text, since at most two bytes come of each byte read.
        const __m128i lineFeed = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
        for (const bool vector = vectorSteps(); vector && p + 16 <= end; p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
            const auto feeds = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lineFeed)));
            const auto returns = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
            for (uint32_t lone = loneLineFeeds(feeds, returns, afterReturn); lone != 0; lone &= lone - 1) {
                const auto at = static_cast<unsigned>(__builtin_ctz(lone));
                o[at] = '\r';
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + at + 1),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)));
                ++o;
            }
            o += 16;
        }
#endif
        for (; p < end; ++p) {
            if (*p == '\n' && !afterReturn)
                *o++ = '\r';
            afterReturn = *p == '\r';
            *o++ = *p;
        }
        m_afterReturn = afterReturn;
        if (n > 0) {
            m_any = true;
            m_afterLineFeed = m_raw[n - 1] == '\n';
        }
        if (n < fileBlock) {
            m_atEnd = true;
            // A last line without its LF still ends; a CR at the very end is taken for its break.
            if (m_any && !m_afterLineFeed) {
                if (!m_afterReturn)
                    *o++ = '\r';
                *o++ = '\n';
            }
        }
        m_textStart = 0;
        m_textEnd = size_t(o - m_text.data());
        return m_textEnd > 0;
    }

    InputFile m_file;
    std::vector<char> m_raw;
    std::vector<char> m_text;
    size_t m_textStart = 0;
    size_t m_textEnd = 0;
    bool m_afterReturn = false;   // the last byte read was a CR
    bool m_afterLineFeed = false; // the last byte read was a LF
    bool m_any = false;           // the file had a byte
    bool m_atEnd = false;
};

// Only an entry that is written counts.
bool hasHeader(const std::vector<std::string>& headers, std::string_view name)
{
    for (const std::string& entry : headers) {
        const std::optional<HeaderField> field = parseHeaderField(entry);
        if (field && sameText(field->name, name))
            return true;
    }
    return false;
}

std::string messageIdHost(const std::string& localHost)
{
    std::string host;
    for (char c : localHost)
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.')
            host += c;
    while (!host.empty() && host.front() == '.')
        host.erase(0, 1);
    while (!host.empty() && host.back() == '.')
        host.pop_back();
    return host.empty() ? "localhost" : host;
}

std::string makeMessageId(std::time_t date, const std::string& localHost)
{
    static std::atomic<uint64_t> counter{0};
    static const uint64_t processRandom = [] {
        std::random_device device;
        return (uint64_t(device()) << 32) ^ device();
    }();
    thread_local std::mt19937_64 generator(processRandom ^ uint64_t(::getpid()));
    char text[96];
    std::snprintf(text, sizeof text, "%llx.%llx.%016llx", static_cast<unsigned long long>(date),
                  static_cast<unsigned long long>(++counter), static_cast<unsigned long long>(generator()));
    return std::string("<") + text + "@" + messageIdHost(localHost) + ">";
}

// "=_" can stand in neither quoted-printable nor base64, so no encoded part can hold the boundary;
// the 128 random bits keep plain text and fed data (a saved message, say) from holding it by chance.
std::string freshBoundary()
{
    uint64_t bits[2];
    try {
        std::random_device device;
        for (uint64_t& word : bits)
            word = (uint64_t(device()) << 32) ^ device();
    } catch (const std::exception&) {
        static std::atomic<uint64_t> counter{0};
        std::mt19937_64 generator(uint64_t(std::time(nullptr)) ^ (uint64_t(::getpid()) << 32) ^ ++counter);
        for (uint64_t& word : bits)
            word = generator();
    }
    char text[64];
    std::snprintf(text, sizeof text, "=_Scoffler_%016llx%016llx", static_cast<unsigned long long>(bits[0]),
                  static_cast<unsigned long long>(bits[1]));
    return text;
}

bool anyLineHolds(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Adds n to the decimal number in digits.
void addDecimal(std::string& digits, uint64_t n)
{
    size_t i = digits.size();
    while (n > 0) {
        if (i == 0) {
            digits.insert(digits.begin(), '0');
            i = 1;
        }
        --i;
        const uint64_t sum = uint64_t(digits[i] - '0') + n;
        digits[i] = static_cast<char>('0' + sum % 10);
        n = sum / 10;
    }
}

std::string recipientLine(const char* field, const std::vector<MailRecipient>& recipients)
{
    std::string line = field;
    for (size_t i = 0; i < recipients.size(); ++i) {
        if (i > 0)
            line += ", ";
        line += formatMailbox(recipients[i].name, recipients[i].address, i == 0 ? line.size() : 1);
    }
    return line;
}

} // namespace

void MessageWriter::writeHeader(const std::string& line)
{
    for (const std::string& physical : foldHeaderLine(line)) {
        // A word that cannot fold (an absurd address) is written whole rather than cut.
        if (physical.size() <= maxWrittenLine)
            m_output.SendLine(physical);
        else
            m_output.SendText(physical + "\r\n");
    }
}

namespace {

// Counts what quoted-printable makes of a text given in blocks.
class QPCounter {
public:
    void add(const char* data, size_t size)
    {
        if (m_out.size() < 4 * size + 16)
            m_out.resize(4 * size + 16);
        m_count += qpEncode(data, size, m_state, m_out.data());
    }
    uint64_t finish()
    {
        char tail[16];
        return m_count + qpFinish(m_state, tail);
    }

private:
    QPState m_state;
    std::vector<char> m_out;
    uint64_t m_count = 0;
};

uint64_t textFileSize(const std::string& path)
{
    try {
        FileTextSource file(path);
        TextScan scan({}, TextScan::Form::File);
        file.scan(scan);
        if (!scan.needsQuotedPrintable())
            return scan.size();
        QPCounter counter;
        std::vector<char> block(textBlock);
        for (;;) {
            const size_t n = file.read(block.data(), block.size());
            counter.add(block.data(), n);
            if (n < block.size())
                break;
        }
        return counter.finish();
    } catch (const std::exception&) {
        return 0;
    }
}

uint64_t base64Size(uint64_t bytes)
{
    const uint64_t rest = bytes % base64LineInput;
    return bytes / base64LineInput * (base64Line + 2) + (rest == 0 ? 0 : (rest + 2) / 3 * 4 + 2);
}

} // namespace

uint64_t estimateEncodedSize(const std::vector<std::string>& text, const std::string& textFile,
                             const std::vector<std::string>& attachments)
{
    uint64_t bytes = 0;
    if (!textFile.empty()) {
        bytes = textFileSize(textFile);
    } else if (!needsQuotedPrintable(text)) {
        for (const std::string& line : text)
            bytes += line.size() + 2;
    } else {
        QPCounter counter;
        for (const std::string& line : text) {
            counter.add(line.data(), line.size());
            counter.add("\r\n", 2);
        }
        bytes = counter.finish();
    }
    for (const std::string& path : attachments) {
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            bytes += base64Size(uint64_t(status.st_size));
    }
    return bytes;
}

void MessageWriter::QPEncodeBlock(const char* data, size_t size)
{
    if (m_encoded.size() < 4 * size + 16)
        m_encoded.resize(4 * size + 16);
    const size_t n = qpEncode(data, size, m_qp, m_encoded.data());
    QPColumn = m_qp.column;
    m_output.SendBlock(m_encoded.data(), n);
}

void MessageWriter::finishQP()
{
    char tail[16];
    const size_t n = qpFinish(m_qp, tail);
    QPColumn = 0;
    if (n > 0)
        m_output.SendBlock(tail, n);
}

// The text goes out in blocks of 2048 bytes, each counted with smSendingMessage. A text file that
// comes short of the size scanned ends the text there; the caller reports it.
bool MessageWriter::writeText(TextSource& source, uint64_t n)
{
    m_output.DoMailInfo(smMessageSize, std::to_string(n));
    QPColumn = 0;
    m_qp = QPState{};
    m_block.resize(textBlock);
    bool complete = true;
    bool atLineStart = true;
    for (uint64_t sent = 0; sent < n;) {
        if (m_output.Cancelled())
            return true;
        const size_t size = static_cast<size_t>(std::min<uint64_t>(textBlock, n - sent));
        const size_t got = source.read(m_block.data(), size);
        if (got > 0) {
            if (BodyQP)
                QPEncodeBlock(m_block.data(), got);
            else
                m_output.SendBlock(m_block.data(), got);
            atLineStart = m_block[got - 1] == '\n';
            sent += got;
            writeCount(smSendingMessage, sent);
        }
        if (got < size) {
            complete = false;
            break;
        }
    }
    if (BodyQP)
        finishQP();
    else if (!atLineStart)
        m_output.SendText("\r\n"); // the end line must stand on a line of its own
    return complete;
}

void MessageWriter::WriteMessage(const MailMessage& message)
{
    Boundary = m_fixedBoundary.empty() ? freshBoundary() : m_fixedBoundary;
    const bool multipart = !message.Attachments.empty();
    // Quoted-printable writes every "=" as "=3D", so a text holding the boundary cannot end its part.
    const char* charset = "us-ascii";
    uint64_t textSize = 0;
    std::unique_ptr<FileTextSource> file;
    if (!message.TextFile.empty()) {
        // The file is read twice, block by block: once for what decides the encoding, once to send.
        try {
            file = std::make_unique<FileTextSource>(message.TextFile);
            TextScan scan(multipart ? std::string_view(Boundary) : std::string_view(), TextScan::Form::File);
            file->scan(scan);
            BodyQP = scan.needsQuotedPrintable() || scan.holdsBoundary();
            charset = scan.charset();
            textSize = scan.size();
        } catch (const std::exception&) {
            file.reset();
            m_output.DoMailInfo(smBadAttachment, message.TextFile);
        }
    } else {
        BodyQP = needsQuotedPrintable(message.MailText) || (multipart && anyLineHolds(message.MailText, Boundary));
        charset = charsetOf(message.MailText);
        for (const std::string& line : message.MailText)
            textSize += line.size() + 2;
    }
    const std::string contentType = std::string("Content-Type: text/plain; charset=\"") + charset + "\"";
    const bool hasText = textSize > 0;

    // Header block.
    if (message.FROM_Name.empty())
        writeHeader("From: <" + formatMailbox({}, message.FROM_Address) + ">");
    else
        writeHeader("From: " + formatMailbox(message.FROM_Name, message.FROM_Address, 6));
    if (m_output.Cancelled())
        return;
    if (!message.ListTo.empty())
        writeHeader(recipientLine("To: ", message.ListTo));
    if (!message.Listcc.empty())
        writeHeader(recipientLine("cc: ", message.Listcc));
    if (!message.Subject.empty())
        writeHeader(EncodeHeaderLine("Subject: " + message.Subject));
    const std::time_t date = message.date != 0 ? message.date : std::time(nullptr);
    if (!hasHeader(message.Headers, "Date"))
        writeHeader("Date: " + formatMailDate(date));
    if (!hasHeader(message.Headers, "Message-ID"))
        writeHeader("Message-ID: " + makeMessageId(date, message.localHost));
    m_output.SendLine("Mime-Version: 1.0");
    if (multipart) {
        writeHeader("Content-Type: multipart/mixed; boundary=\"" + Boundary + "\"");
    } else {
        m_output.SendLine(contentType);
        if (BodyQP)
            m_output.SendLine("Content-Transfer-Encoding: quoted-printable");
    }
    // A malformed entry would end the header block or join the line before it; the callers refuse
    // them before connecting, so one that comes here anyway is left out.
    for (const std::string& header : message.Headers)
        if (parseHeaderField(header))
            writeHeader(EncodeHeaderLine(header));
    m_output.SendLine("");
    if (m_output.Cancelled())
        return;

    m_parts = 0;
    if (multipart && hasText) {
        ++m_parts;
        m_output.SendLine("--" + Boundary);
        m_output.SendLine(contentType);
        if (BodyQP)
            m_output.SendLine("Content-Transfer-Encoding: quoted-printable");
        m_output.SendLine("");
    }

    Feeding = true;
    size_t fed = 0;
    while (Feeding) {
        if (m_output.Cancelled())
            return;
        FeedData.clear();
        if (!m_output.feedData(FeedData))
            break;
        if (FeedData.empty()) {
            Feeding = false;
        } else {
            fed += FeedData.size();
            m_output.DoMailInfo(smSendingMessage, std::to_string(fed));
            m_output.SendText(FeedData);
        }
    }
    Feeding = false;

    if (hasText) {
        LinesSource lines(message.MailText);
        TextSource& source = file ? static_cast<TextSource&>(*file) : lines;
        bool complete = false;
        try {
            complete = writeText(source, textSize);
        } catch (const std::exception&) {
            // A read error: end the text where it broke off, on a line of its own.
            if (BodyQP)
                finishQP();
            else
                m_output.SendText("\r\n");
        }
        if (!complete)
            m_output.DoMailInfo(smBadAttachment, message.TextFile);
        if (m_output.Cancelled())
            return;
        // The line break before a boundary line belongs to the boundary; a single part ends with
        // the text's own last line break, so the reader gets the text exactly.
        if (multipart)
            m_output.SendLine("");
    }

    if (!multipart)
        return;
    for (const std::string& path : message.Attachments) {
        if (m_output.Cancelled())
            return;
        try {
            SendBase64Part(path, fileNamePart(path), "application/octet-stream", "attachment");
        } catch (const std::exception&) {
            m_output.DoMailInfo(smBadAttachment, path);
        }
    }
    if (m_output.Cancelled())
        return;
    // A multipart needs a part (RFC 2046 5.1.1): when every attachment became unreadable after
    // the check and there is no text, an empty text part stands in; smBadAttachment has told.
    if (m_parts == 0) {
        m_output.SendLine("--" + Boundary);
        m_output.SendLine(contentType);
        m_output.SendLine("");
        m_output.SendLine("");
    }
    m_output.SendLine("--" + Boundary + "--");
    m_output.SendLine("");
}

void MessageWriter::SendBase64Part(const std::string& path, const std::string& name, const std::string& contentType,
                                   const std::string& disposition)
{
    m_output.DoMailInfo(smAttachmentName, path);
    InputFile file(path);
    ++m_parts;
    m_output.SendLine("--" + Boundary);
    writeHeader("Content-Type: " + withoutLineBreaks(contentType) + "; " + encodeParameter("name", name));
    m_output.SendLine("Content-Transfer-Encoding: base64");
    writeHeader("Content-Disposition: " + withoutLineBreaks(disposition) + "; " +
                encodeParameter("filename", fileNamePart(path)));
    m_output.SendLine("");
    m_output.DoMailInfo(smAttachmentSize, std::to_string(file.size()));

    // The file is read many blocks at a time but written block by block, as if each were read on
    // its own: the same lines, events and cancel checks. A read error stops the part at the block it
    // falls in.
    m_chunk.resize(blocksPerRead * base64Block);
    if (m_encoded.size() < base64Block / base64LineInput * base64Line)
        m_encoded.resize(base64Block / base64LineInput * base64Line);
    size_t chunkSize = 0;   // bytes in m_chunk
    size_t chunkOffset = 0; // where the next block starts
    bool atEnd = false;     // the last read came short: end of file or an error
    m_count = "0";          // the bytes sent, counted up in decimal: the count goes out after every line
    for (;;) {
        if (m_output.Cancelled())
            return;
        if (chunkOffset == chunkSize && !atEnd) {
            chunkSize = file.read(m_chunk.data(), m_chunk.size());
            chunkOffset = 0;
            atEnd = chunkSize < m_chunk.size();
        }
        // A chunk holds whole blocks unless it is the last, so only the last block comes short.
        const size_t got = std::min(base64Block, chunkSize - chunkOffset);
        if (got < base64Block && file.failed())
            file.raise();
        const char* block = m_chunk.data() + chunkOffset;
        chunkOffset += got;
        const size_t lines = got / base64LineInput;
        base64Encode(block, lines * base64LineInput, m_encoded.data());
        m_line.resize(base64Line);
        for (size_t k = 0; k < lines; ++k) {
            if (m_output.Cancelled())
                return;
            std::memcpy(m_line.data(), m_encoded.data() + k * base64Line, base64Line);
            m_output.SendLine(m_line);
            addDecimal(m_count, base64LineInput);
            m_output.DoMailInfo(smAttachmentBytes, m_count);
        }
        if (got < base64Block) {
            const size_t offset = lines * base64LineInput;
            if (offset < got) {
                size_t n = base64Encode(block + offset, got - offset, m_encoded.data());
                m_line.assign(m_encoded.data(), n);
                m_output.SendLine(m_line);
                addDecimal(m_count, got - offset);
            }
            break;
        }
    }
    // The last report is the whole count, so a progress bar ends full.
    m_output.DoMailInfo(smAttachmentBytes, m_count);
}

void MessageWriter::writeCount(SendMailInfo info, uint64_t count)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, count).ptr;
    m_count.assign(digits, static_cast<size_t>(end - digits));
    m_output.DoMailInfo(info, m_count);
}

std::vector<std::string> splitTextLines(const std::string& text)
{
    size_t count = 1;
    for (const char* p = text.data();
         (p = static_cast<const char*>(std::memchr(p, '\n', size_t(text.data() + text.size() - p)))); ++p)
        ++count;
    std::vector<std::string> lines;
    lines.reserve(count);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        size_t stop = end;
        if (stop > start && text[stop - 1] == '\r')
            --stop;
        lines.emplace_back(text, start, stop - start);
        start = end + 1;
    }
    return lines;
}
