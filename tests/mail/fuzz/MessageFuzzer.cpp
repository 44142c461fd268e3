// Feeds arbitrary values to the encoders and the message writer and checks what no input may
// break: header lines are whole lines of at most 998 octets, never white space only, never raw
// 8-bit; quoted-printable decodes to the text, in lines of at most 76; the block-by-block scan of a
// text judges as the whole text does; the vector steps give what their scalar forms give; an
// address the check passes is one mailbox. Built with clang++ -fsanitize=fuzzer.
#include "mail/Encoders.h"
#include "mail/EnvelopeCheck.h"
#include "mail/HeaderField.h"
#include "mail/MessageWriter.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// A trap ends the process, which the fuzzer records as a crash together with the input. Unlike
// assert, it does not vanish when NDEBUG is defined.
void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Folds the line first and then judges each physical line, since the limits apply to what goes
// over the wire. A line of white space only could be taken for the blank line that ends the
// header.
void checkHeaderLine(const std::string& line)
{
    for (const std::string& physical : foldHeaderLine(line)) {
        check(physical.size() <= 998);
        check(physical.find_first_of("\r\n") == std::string::npos);
        check(physical.find_first_not_of(" \t") != std::string::npos);
    }
}

void checkPlainHeader(const std::string& line)
{
    checkHeaderLine(line);
    // The unsigned type matters: as a signed char, a byte from 128 up would be negative and would
    // be judged by the wrong half of the test.
    for (unsigned char c : line)
        check(c < 127 && (c >= 32 || c == '\t'));
}

// Accepts upper-case digits only, so lower-case escapes from the encoder are treated as errors.
// Returns -1 for anything else.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes the writer's quoted-printable strictly: every "=" is a soft break or two hex digits.
std::string qpDecode(const std::string& encoded)
{
    std::string out;
    // Start of the current encoded line, moved after each hard or soft break so that line lengths
    // can be measured.
    size_t lineStart = 0;
    for (size_t i = 0; i < encoded.size();) {
        const char c = encoded[i];
        if (c == '\r') {
            check(i + 1 < encoded.size() && encoded[i + 1] == '\n');
            check(i - lineStart <= 76);
            // White space at the end of a line may be stripped in transport, so the encoder has to
            // escape it there.
            check(i == lineStart || (encoded[i - 1] != ' ' && encoded[i - 1] != '\t'));
            out += "\r\n";
            i += 2;
            lineStart = i;
        } else if (c == '=') {
            // Both characters after the "=" must exist before they are read, for an escape as well
            // as for a soft break.
            check(i + 2 < encoded.size() + 0);
            if (encoded[i + 1] == '\r') {
                check(encoded[i + 2] == '\n');
                // The "=" of a soft break counts towards the 76 characters, hence the + 1; the CR
                // LF does not.
                check(i + 1 - lineStart <= 76);
                i += 3;
                lineStart = i;
            } else {
                const int high = hexValue(encoded[i + 1]), low = hexValue(encoded[i + 2]);
                check(high >= 0 && low >= 0);
                // For "=3D" this gives 3 x 16 + 13 = 61, the "=" character itself.
                out += static_cast<char>(high * 16 + low);
                i += 3;
            }
        } else {
            auto byte = static_cast<unsigned char>(c);
            // A bare line feed ends up here and fails, so line breaks must come as CR LF pairs.
            check(byte == ' ' || byte == '\t' || (byte >= 33 && byte <= 126));
            out += c;
            ++i;
        }
    }
    // Rules out a single character first, as the size() - 2 in the next check would wrap around.
    check(encoded.empty() || encoded.size() >= 2);
    check(encoded.empty() || encoded.compare(encoded.size() - 2, 2, "\r\n") == 0);
    return out;
}

// Encodes the text block by block and expects the strict decoder to give back exactly the same
// bytes. An empty text skips the loop, so qpFinish alone decides the result.
void checkQuotedPrintable(const std::string& text, size_t block)
{
    std::string encoded;
    std::vector<char> buffer(4 * block + 16);
    // One state runs through all blocks and the final call, because a line and its length limit
    // can span a block edge.
    QPState state;
    for (size_t i = 0; i < text.size(); i += block) {
        const size_t n = std::min(block, text.size() - i);
        encoded.append(buffer.data(), qpEncode(text.data() + i, n, state, buffer.data()));
    }
    encoded.append(buffer.data(), qpFinish(state, buffer.data()));
    std::string expected = text;
    // Without a last line break the encoding ends with a soft one, which adds nothing.
    check(qpDecode(encoded) == expected);
}

// Compares the incremental scan with functions that see the whole text at once. With small blocks
// the three characters of "=_b" fall into different add() calls, so the scan has to remember a
// partial match between them.
void checkScan(const std::string& text, size_t block)
{
    TextScan scan("=_b");
    for (size_t i = 0; i < text.size(); i += block)
        scan.add(text.data() + i, std::min(block, text.size() - i));
    check(scan.size() == text.size());
    check(scan.needsQuotedPrintable() == needsQuotedPrintable(text));
    check(std::string(scan.charset()) == charsetOf(text));
    check(scan.holdsBoundary() == (text.find("=_b") != std::string::npos));
    // As a file, the text is judged as the lines it is sent as.
    std::string sent;
    for (const std::string& line : splitTextLines(text))
        sent += line + "\r\n";
    // In the File form, size() has to count the text as sent, with a CR LF after each line, and so
    // can differ from the number of bytes added.
    TextScan file("=_b", TextScan::Form::File);
    for (size_t i = 0; i < text.size(); i += block)
        file.add(text.data() + i, std::min(block, text.size() - i));
    check(file.size() == sent.size());
    check(file.needsQuotedPrintable() == needsQuotedPrintable(sent));
    check(std::string(file.charset()) == charsetOf(sent));
    check(file.holdsBoundary() == (sent.find("=_b") != std::string::npos));
}

std::string base64Of(const std::string& bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    out.resize(base64Encode(bytes.data(), bytes.size(), out.data()));
    return out;
}

std::string qpOf(const std::string& bytes)
{
    std::vector<char> buffer(4 * bytes.size() + 32);
    QPState state;
    size_t n = qpEncode(bytes.data(), bytes.size(), state, buffer.data());
    n += qpFinish(state, buffer.data() + n);
    return std::string(buffer.data(), n);
}

void checkVectorSteps(const std::string& bytes)
{
    const std::string base64 = base64Of(bytes), qp = qpOf(bytes);
    const bool utf8 = isValidUtf8(bytes);
    TextScan file({}, TextScan::Form::File);
    file.add(bytes.data(), bytes.size());
    setVectorSteps(false);
    TextScan scalarFile({}, TextScan::Form::File);
    scalarFile.add(bytes.data(), bytes.size());
    check(base64Of(bytes) == base64 && qpOf(bytes) == qp && isValidUtf8(bytes) == utf8);
    check(scalarFile.size() == file.size() && scalarFile.needsQuotedPrintable() == file.needsQuotedPrintable());
    setVectorSteps(true);
}

// What passes the check goes between < and > whole, and a header reader finds one address in it:
// one "@" before a domain of letters, digits, hyphens and dots, or a bracketed literal.
void checkAddress(const std::string& address)
{
    if (!addressProblem(address, true).empty() || address.empty())
        return;
    const size_t at = address.rfind('@');
    check(at != std::string::npos && at > 0);
    const std::string domain = address.substr(at + 1);
    check(!domain.empty());
    if (domain.front() == '[') {
        check(domain.back() == ']');
        return;
    }
    for (unsigned char c : domain)
        check(c >= 0x80 || c == '-' || c == '.' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'));
    for (unsigned char c : address)
        check(c >= 0x20 && c != 0x7f && c != '\r' && c != '\n');
}

// Gathers everything the writer sends in one string that can be searched afterwards. SendLine adds
// the line break itself, while SendText and SendBlock are stored as they come.
class CaptureOutput final : public MessageOutput {
public:
    void SendLine(const std::string& text) override
    {
        check(text.size() <= 253);
        stream += text + "\r\n";
    }
    void SendText(const std::string& text) override { stream += text; }
    void SendBlock(const char* data, size_t size) override { stream.append(data, size); }
    bool Cancelled() const override { return false; }
    void DoMailInfo(SendMailInfo, const std::string&) override {}
    bool feedData(std::string&) override { return false; }
    std::string stream;
};

// Builds a message from fuzzed names, subject, extra headers and text, then checks the header part
// of the output line by line. The caller must pass at least eight fields, since they are read by
// index without a check.
void checkMessage(const std::vector<std::string>& fields)
{
    MailMessage message;
    message.FROM_Name = fields[0];
    // Addresses are checked by the session before anything is written; names are not.
    message.FROM_Address = "me@example.com";
    message.ListTo = {{fields[2], "you@example.com"}, {fields[1], "two@example.com"}};
    message.Listcc = {{fields[3], "cc@example.com"}};
    message.Subject = fields[4];
    message.Headers = {fields[5], fields[6]};
    message.MailText = {fields[7]};
    message.date = 1798761600;
    CaptureOutput out;
    MessageWriter writer(out);
    writer.WriteMessage(message);
    const size_t end = out.stream.find("\r\n\r\n");
    check(end != std::string::npos);
    // Keeps the CR LF of the last header line, so the loop below finds that line too: in "A:
    // 1\r\n\r\nbody" the break is at 4 and the header is the first 6 characters.
    const std::string header = out.stream.substr(0, end + 2);
    size_t start = 0;
    for (size_t at; (at = header.find("\r\n", start)) != std::string::npos; start = at + 2) {
        const std::string line = header.substr(start, at - start);
        check(line.size() <= 998);
        check(line.find_first_of("\r\n") == std::string::npos);
        // An empty line also yields npos and traps here, so line[0] further down is a real
        // character.
        check(line.find_first_not_of(" \t") != std::string::npos);
        for (unsigned char c : line)
            check(c < 127 && (c >= 32 || c == '\t'));
        // Every line is a field or the continuation of one.
        check(line[0] == ' ' || line[0] == '\t' || line.find(':') != std::string::npos);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t block = 1 + data[0] % 19;
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
        const size_t cut = input.find('\x01', start);
        fields.push_back(input.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
        if (cut == std::string::npos)
            break;
        start = cut + 1;
    }
    fields.resize(8);

    checkPlainHeader("Subject: " + EncodeHeaderWord(fields[0]));
    checkPlainHeader(EncodeHeaderLine("Subject: " + fields[0]));
    checkPlainHeader(EncodeHeaderLine("X-Note: " + fields[0]));
    checkPlainHeader("To: " + formatMailbox(fields[0], "a@example.com", 4));
    checkPlainHeader("Content-Disposition: attachment; " + encodeParameter("filename", fileNamePart(fields[0])));
    if (std::optional<HeaderField> field = parseHeaderField(fields[5])) {
        check(!field->name.empty() && field->name.size() <= maxHeaderName);
        checkPlainHeader(EncodeHeaderLine(fields[5]));
    }
    checkQuotedPrintable(input, block);
    checkScan(input, block);
    checkVectorSteps(input);
    checkAddress(fields[0]);
    checkMessage(fields);
    return 0;
}
