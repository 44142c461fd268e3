#include "mail/MessageWriter.h"
#include "mail/Encoders.h"
#include "tests/mail/MailTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

// Given to setBoundary wherever a test spells out boundary lines, since the writer otherwise makes
// a new boundary for each message. It starts with an equals sign, which quoted-printable turns
// into =3D; the HoldsTheBoundary case relies on that.
const std::string boundary = "==============ghyurgtfy573======___";

// The session's side of the writer: keeps every byte and every status, and can cancel on a status.
class CaptureOutput final : public MessageOutput {
public:
    // Takes the line without its line end and adds CR LF. It cuts at 253 characters, so a longer
    // line fails the check and also shows up shortened in the stream. After a cancel the checks
    // still run, but SendText drops the line.
    void SendLine(const std::string& text) override
    {
        // A header line reaching the cut, or carrying a line break, would be a fault of the writer.
        EXPECT_LE(text.size(), 253u) << text;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
        SendText(text.substr(0, 253) + "\r\n");
    }
    void SendText(const std::string& text) override
    {
        // What is sent after the cancel is dropped, so the stream ends exactly where the cancel
        // took effect.
        if (!m_cancelled)
            stream += text;
    }
    void SendBlock(const char* data, size_t size) override
    {
        if (!m_cancelled) {
            // The size is passed on, so NUL bytes in a block are kept. Only SendBlock raises the
            // block count; SendLine and SendText leave it alone.
            stream.append(data, size);
            ++blocks;
        }
    }
    bool Cancelled() const override { return m_cancelled; }
    void DoMailInfo(SendMailInfo info, const std::string& addinfo) override
    {
        // Recorded before the countdown, so the report that triggers the cancel is in the list
        // too: with a countdown of 3 the list ends up holding at least three such reports.
        infos.emplace_back(info, addinfo);
        // The countdown drops only on a matching status, because && stops at the first false
        // operand. With the default of 0 the first match makes it -1, so an output left at its
        // defaults does not cancel.
        if (info == cancelOn && --cancelCountdown == 0)
            m_cancelled = true;
    }
    // The result tells whether a feed is attached, not whether a piece is left. Once the pieces
    // are used up, data stays as the caller passed it and the result is still true.
    bool feedData(std::string& data) override
    {
        if (!feedAssigned)
            return false;
        if (m_fed < feed.size())
            data = feed[m_fed++];
        return true;
    }

    // Splits at CR LF only, so a bare CR or LF stays inside its line. What follows the last CR LF
    // is the last element: "a", CR LF, "b", CR LF gives "a", "b" and "". This is why the expected
    // lists for a finished message end with an empty string.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        size_t start = 0;
        for (size_t end; (end = stream.find("\r\n", start)) != std::string::npos; start = end + 2)
            out.push_back(stream.substr(start, end - start));
        out.push_back(stream.substr(start));
        return out;
    }
    // The lines without Date and Message-ID, whose values change from run to run.
    std::vector<std::string> stableLines() const
    {
        std::vector<std::string> out;
        // A search that starts at 0 and must match at 0 is a prefix test. It runs over the whole
        // stream, body included, and minds upper and lower case.
        for (const std::string& line : lines())
            if (line.rfind("Date: ", 0) != 0 && line.rfind("Message-ID: ", 0) != 0)
                out.push_back(line);
        return out;
    }
    // Keeps the order of the reports, so a test can compare a whole run of progress values at
    // once.
    std::vector<std::string> infosOf(SendMailInfo info) const
    {
        std::vector<std::string> out;
        for (const auto& [i, text] : infos)
            if (i == info)
                out.push_back(text);
        return out;
    }

    std::string stream;
    std::vector<std::pair<SendMailInfo, std::string>> infos;
    size_t blocks = 0;
    bool feedAssigned = false;
    std::vector<std::string> feed;
    SendMailInfo cancelOn = smAlreadyBusy;
    int cancelCountdown = 0;

private:
    bool m_cancelled = false;
    // Not set back between messages: a second message written to the same output finds the feed
    // used up.
    size_t m_fed = 0;
};

// Counts the entries of /proc/self/fd, which exists on Linux. The directory being read is itself
// an open descriptor and is counted as well, so the number is good for comparing two calls, not as
// an absolute count.
size_t openFiles()
{
    return static_cast<size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

// The text "Hello" and its CR LF make the 7 bytes that the size checks expect. The fixed date
// makes the Date header predictable, and localHost turns up at the end of the Message-ID.
MailMessage simpleMessage()
{
    MailMessage m;
    m.FROM_Name = "Me";
    m.FROM_Address = "me@example.com";
    m.ListTo = {{"", "you@example.com"}};
    m.Subject = "Hi";
    m.MailText = {"Hello"};
    m.date = 1798761600;
    m.localHost = "desk.example.com";
    return m;
}

// Matches the sender, recipient and subject of simpleMessage, so a test that changes those cannot
// use it. The content lines come after Mime-Version, and the empty string at the end is the blank
// line that closes the header.
std::vector<std::string> headerBlock(const std::vector<std::string>& contentLines)
{
    std::vector<std::string> lines = {"From: Me <me@example.com>", "To: you@example.com", "Subject: Hi",
                                      "Mime-Version: 1.0"};
    lines.insert(lines.end(), contentLines.begin(), contentLines.end());
    lines.push_back("");
    return lines;
}

// Joins expected line lists. An operand written as a bare brace list has no type and would not
// compile, hence the spelled-out std::vector<std::string> at the places of use. The left list is a
// copy, so the caller's stays unchanged.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives the same bytes for the same size and seed. Since 131 * 256 is a multiple of 256, the
// pattern would repeat every 256 bytes without i >> 8: with seed 7, byte 0 is 119 and byte 256 is
// 120. Data moved by a whole 256 bytes therefore shows up as a difference.
std::string fileOf(size_t size, unsigned seed = 7)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
    return bytes;
}

// The name stands in both Content-Type and Content-Disposition. The closing empty string is the
// blank line between the part's header and its base64 lines.
std::vector<std::string> partHeader(const std::string& name)
{
    return {"--" + boundary, "Content-Type: application/octet-stream; name=\"" + name + "\"",
            "Content-Transfer-Encoding: base64", "Content-Disposition: attachment; filename=\"" + name + "\"", ""};
}

TEST(MessageWriter, WritesAPlainOneLineMessage)
{
    CaptureOutput out;
    MessageWriter writer(out);
    writer.WriteMessage(simpleMessage());
    // The text arrives as given: no empty line after it.
    EXPECT_EQ(out.stableLines(), (headerBlock({"Content-Type: text/plain; charset=\"us-ascii\""}) +
                                  std::vector<std::string>{"Hello", ""}));
    // A boundary of its own for every message, of bytes no encoded part can hold.
    EXPECT_EQ(writer.Boundary.rfind("=_", 0), 0u);
    // MIME allows a boundary of at most 70 characters.
    EXPECT_LE(writer.Boundary.size(), 70u);
    EXPECT_FALSE(writer.BodyQP);
    EXPECT_EQ(out.infosOf(smMessageSize), std::vector<std::string>{"7"});
    EXPECT_EQ(out.infosOf(smSendingMessage), std::vector<std::string>{"7"});
    // Has to be a copy, because the second WriteMessage on the same writer replaces Boundary.
    const std::string first = writer.Boundary;
    writer.WriteMessage(simpleMessage());
    EXPECT_NE(writer.Boundary, first);
}

// The charset follows from the bytes: C3 A9 is a valid UTF-8 sequence, while E9 followed by a
// blank is not and goes out as ISO-8859-1. The encoding works byte by byte in both cases, so the
// first text gives =C3=A9 and the second =E9.
TEST(MessageWriter, SendsEightBitTextQuotedPrintableUnderItsCharset)
{
    struct Case {
        std::string text;
        std::string charset;
        std::string encoded;
    };
    for (const Case& c :
         {Case{"Caf\xC3\xA9 ok", "UTF-8", "Caf=C3=A9 ok"}, Case{"Caf\xE9 ok", "ISO-8859-1", "Caf=E9 ok"}}) {
        CaptureOutput out;
        MessageWriter writer(out);
        MailMessage m = simpleMessage();
        m.MailText = {c.text};
        writer.WriteMessage(m);
        EXPECT_TRUE(writer.BodyQP);
        EXPECT_EQ(out.stableLines(), (headerBlock({"Content-Type: text/plain; charset=\"" + c.charset + "\"",
                                                   "Content-Transfer-Encoding: quoted-printable"}) +
                                      std::vector<std::string>{c.encoded, ""}));
    }
}

TEST(MessageWriter, HandsTheTextOverIn2048ByteBlocksWithOneBlockPerQuotedPrintableBlock)
{
    CaptureOutput out;
    MessageWriter writer(out);
    MailMessage m = simpleMessage();
    // Each line counts with its CR LF: 3000 + 2 + 1000 + 2 = 4004.
    m.MailText = {std::string(3000, '\xE9'), std::string(1000, 'a')}; // 4004 bytes
    writer.WriteMessage(m);
    EXPECT_EQ(out.blocks, 2u);
    EXPECT_EQ(out.infosOf(smMessageSize), std::vector<std::string>{"4004"});
    // Progress counts bytes of the text before encoding. The first block ends at 2048 and the
    // second holds the remaining 1956, although each E9 takes three characters in the stream.
    EXPECT_EQ(out.infosOf(smSendingMessage), (std::vector<std::string>{"2048", "4004"}));
    // 76 is the longest line quoted-printable allows; the 3000 equal bytes have no line end of
    // their own, so the encoder has to put in soft breaks, also where two blocks meet.
    for (const std::string& line : out.lines())
        EXPECT_LE(line.size(), 76u);
}

struct AttachmentLayout {
    std::vector<std::string> text;
    std::vector<std::string> feed;
    std::vector<std::string> expectedBody; // after the header block
};

void PrintTo(const AttachmentLayout& c, std::ostream* os)
{
    *os << c.text.size() << " text lines, " << c.feed.size() << " fed pieces";
}

// Each case has the same three-byte attachment and differs in whether there is text and fed data
// before it.
class AttachmentLayoutTest : public testing::TestWithParam<AttachmentLayout> {};

TEST_P(AttachmentLayoutTest, WritesTheParts)
{
    TempFolder dir;
    writeBytes(dir.file("a.bin"), "\x01\x02\x03");
    CaptureOutput out;
    // Set even when the list of pieces is empty, so a feed that is attached but delivers nothing
    // is covered as well.
    out.feedAssigned = true;
    out.feed = GetParam().feed;
    MessageWriter writer(out);
    writer.setBoundary(boundary);
    MailMessage m = simpleMessage();
    m.MailText = GetParam().text;
    m.Attachments = {dir.file("a.bin")};
    writer.WriteMessage(m);
    EXPECT_EQ(out.stableLines(),
              headerBlock({"Content-Type: multipart/mixed; boundary=\"" + boundary + "\""}) + GetParam().expectedBody);
}

// The three bytes 01 02 03 are AQID in base64. The two empty strings after the closing boundary
// mean that the stream ends with that line and one blank line. In the second case the pieces "fed
// " and "data" with its CR LF come out as one line, so the writer puts nothing between pieces, and
// without text there is no text part at all.
INSTANTIATE_TEST_SUITE_P(
    Layouts, AttachmentLayoutTest,
    testing::Values(
        // 8-bit text: the text part is quoted-printable too.
        AttachmentLayout{{"Gr\xC3\xBC\xC3\x9F"
                          "e"},
                         {},
                         std::vector<std::string>{"--" + boundary, "Content-Type: text/plain; charset=\"UTF-8\"",
                                                  "Content-Transfer-Encoding: quoted-printable", "", "Gr=C3=BC=C3=9Fe",
                                                  ""} +
                             partHeader("a.bin") + std::vector<std::string>{"AQID", "--" + boundary + "--", "", ""}},
        // No text: the attachment's boundary line follows the header block, fed data before it.
        AttachmentLayout{{},
                         {"fed ", "data\r\n"},
                         std::vector<std::string>{"fed data"} + partHeader("a.bin") +
                             std::vector<std::string>{"AQID", "--" + boundary + "--", "", ""}},
        // Plain text and fed data: the fed data opens the text part.
        AttachmentLayout{{"one", "two"},
                         {"fed\r\n"},
                         std::vector<std::string>{"--" + boundary, "Content-Type: text/plain; charset=\"us-ascii\"", "",
                                                  "fed", "one", "two", ""} +
                             partHeader("a.bin") + std::vector<std::string>{"AQID", "--" + boundary + "--", "", ""}}));

// The parameter is the size of the attached file in bytes. One base64 line of 76 characters
// carries 57 of them.
class AttachmentSizeTest : public testing::TestWithParam<size_t> {};

TEST_P(AttachmentSizeTest, StreamsLinesOf76AndReportsTheWholeSizeLast)
{
    const size_t size = GetParam();
    TempFolder dir;
    writeBytes(dir.file("f"), fileOf(size));
    CaptureOutput out;
    MessageWriter writer(out);
    writer.setBoundary(boundary);
    MailMessage m = simpleMessage();
    // Without text the attachment is the only part, so everything between its header and the
    // closing lines is base64.
    m.MailText.clear();
    m.Attachments = {dir.file("f")};
    writer.WriteMessage(m);

    std::vector<std::string> lines = out.lines();
    auto first = std::find(lines.begin(), lines.end(), "Content-Disposition: attachment; filename=\"f\"");
    ASSERT_NE(first, lines.end());
    // Skips the Content-Disposition line and the blank line after it, and leaves off the closing
    // boundary line and the two empty strings. For an empty file nothing remains.
    std::vector<std::string> base64(first + 2, lines.end() - 3);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"--" + boundary + "--", "", ""}));
    std::vector<std::string> progress;
    // One report for each full line of 57 bytes; the whole size is added once more further down. A
    // file of 58 bytes gives 57 and 58, one of 57 gives 57 twice, and an empty one just 0.
    for (size_t done = 57; done <= size; done += 57)
        progress.push_back(std::to_string(done));
    // Rounds up to whole lines: 0 bytes give 0 lines, 57 give 1 and 2281 give 41. It must hold
    // before the loop, which relies on the line count.
    ASSERT_EQ(base64.size(), (size + 56) / 57);
    std::string joined;
    for (size_t i = 0; i < base64.size(); ++i) {
        // The last line holds four characters for each group of up to three bytes left over. With
        // 2281 bytes the 41st line has 1 byte left, so 4 * ((1 + 2) / 3) = 4 characters; with 57
        // the single line has 4 * 19 = 76.
        EXPECT_EQ(base64[i].size(), i + 1 < base64.size() ? 76u : 4 * ((size - 57 * i + 2) / 3));
        joined += base64[i];
    }
    std::string bytes = fileOf(size), encoded(4 * ((size + 2) / 3), '\0');
    // The buffer is made large enough first, then cut to the length base64Encode returns. Encoding
    // the file in one go must give the same characters as the joined lines, so padding in the
    // middle would be noticed.
    encoded.resize(base64Encode(bytes.data(), bytes.size(), encoded.data()));
    EXPECT_EQ(joined, encoded);
    progress.push_back(std::to_string(size));
    EXPECT_EQ(out.infosOf(smAttachmentSize), std::vector<std::string>{std::to_string(size)});
    EXPECT_EQ(out.infosOf(smAttachmentBytes), progress);
}

// The small sizes go through the padding cases of base64. 2280 is exactly 40 lines of 57 bytes and
// 2281 is one byte more; the largest, 6898, leaves a single byte for its last line.
INSTANTIATE_TEST_SUITE_P(Sizes, AttachmentSizeTest, testing::Values(0, 1, 2, 3, 4, 5, 57, 2280, 2281, 3 * 2280 + 58));

// Both bad paths are announced with smAttachmentName and then reported with smBadAttachment, but
// leave no boundary line or part header behind. The good file after them is still sent; b2s= is
// "ok" in base64.
TEST(MessageWriter, ReportsAnUnreadableAttachmentAndGoesOn)
{
    TempFolder dir;
    writeBytes(dir.file("good.txt"), "ok");
    ::mkdir(dir.file("folder").c_str(), 0700);
    const std::string missing = dir.file("missing.txt");
    CaptureOutput out;
    MessageWriter writer(out);
    writer.setBoundary(boundary);
    MailMessage m = simpleMessage();
    m.MailText.clear();
    m.Attachments = {missing, dir.file("folder"), dir.file("good.txt")};
    const size_t filesBefore = openFiles();
    writer.WriteMessage(m);
    // A directory can be opened for reading and fails only when it is read, so the descriptor has
    // to be closed on that path too.
    EXPECT_EQ(openFiles(), filesBefore);
    EXPECT_EQ(out.infosOf(smAttachmentName),
              (std::vector<std::string>{missing, dir.file("folder"), dir.file("good.txt")}));
    EXPECT_EQ(out.infosOf(smBadAttachment), (std::vector<std::string>{missing, dir.file("folder")}));
    EXPECT_EQ(out.stableLines(),
              (headerBlock({"Content-Type: multipart/mixed; boundary=\"" + boundary + "\""}) + partHeader("good.txt") +
               std::vector<std::string>{"b2s=", "--" + boundary + "--", "", ""}));
}

// The attachments were checked before the send, yet all of them went before they were read: the
// multipart still has a part, as a reader requires.
TEST(MessageWriter, AMultipartLeftWithoutPartsGetsAnEmptyTextPart)
{
    TempFolder dir;
    CaptureOutput out;
    MessageWriter writer(out);
    MailMessage m = simpleMessage();
    m.MailText.clear();
    m.Attachments = {dir.file("gone.bin"), dir.file("gone too.bin")};
    writer.WriteMessage(m);
    EXPECT_EQ(out.infosOf(smBadAttachment), m.Attachments);
    writeBytes(dir.file("message"), out.stream);
    const std::string script = R"(import sys, os, email, email.policy
m = email.message_from_bytes(open(os.path.join(sys.argv[1], 'message'), 'rb').read(), policy=email.policy.default)
parts = list(m.iter_parts())
bad = [f'defects {m.defects}'] if m.defects else []
if not m.is_multipart() or len(parts) != 1: bad.append(f'{len(parts)} parts')
elif parts[0].get_content_type() != 'text/plain' or parts[0].get_content() != '': bad.append(repr(parts[0].as_string()))
print('\n'.join(bad) or 'OK')
)";
    EXPECT_EQ(runPython(dir, script, {dir.path().string()}), "OK");
}

// A fresh boundary makes the multipart line longer than 78: it folds before the parameter.
TEST(MessageWriter, FoldsTheMultipartLineUnder78)
{
    TempFolder dir;
    writeBytes(dir.file("a.bin"), "abc");
    CaptureOutput out;
    MessageWriter writer(out);
    MailMessage m = simpleMessage();
    m.Attachments = {dir.file("a.bin")};
    writer.WriteMessage(m);
    const std::vector<std::string> lines = out.lines();
    const auto type = std::find(lines.begin(), lines.end(), "Content-Type: multipart/mixed;");
    ASSERT_NE(type, lines.end()) << out.stream;
    EXPECT_EQ(*(type + 1), " boundary=\"" + writer.Boundary + "\"");
    for (auto line = lines.begin(); !line->empty(); ++line)
        EXPECT_LE(line->size(), 78u) << *line;
}

// The cancel comes with the third progress report, at 171 bytes. Three full base64 lines are then
// in the stream, which shows that a line is sent before its progress is reported.
TEST(MessageWriter, StopsMidAttachmentWhenCancelled)
{
    TempFolder dir;
    writeBytes(dir.file("big"), fileOf(2 * 2280));
    writeBytes(dir.file("next"), "x");
    CaptureOutput out;
    out.cancelOn = smAttachmentBytes;
    out.cancelCountdown = 3;
    MessageWriter writer(out);
    writer.setBoundary(boundary);
    MailMessage m = simpleMessage();
    m.Attachments = {dir.file("big"), dir.file("next")};
    const size_t filesBefore = openFiles();
    writer.WriteMessage(m);
    EXPECT_EQ(openFiles(), filesBefore);
    std::vector<std::string> lines = out.lines();
    // The stream ends with the CR LF of the third line, so the cut does not fall inside a line.
    EXPECT_EQ(lines.back(), "");
    EXPECT_EQ(lines[lines.size() - 2].size(), 76u);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.size() == 76; }), 3);
    // A cancelled message gets no closing boundary, and the second attachment is not even
    // announced.
    EXPECT_EQ(out.stream.find("--" + boundary + "--"), std::string::npos);
    EXPECT_EQ(out.infosOf(smAttachmentName), std::vector<std::string>{dir.file("big")});
    EXPECT_EQ(out.infosOf(smAttachmentBytes).size(), 3u);
}

TEST(MessageWriter, StopsBetweenTextBlocksWhenCancelled)
{
    TempFolder dir;
    writeBytes(dir.file("a"), "abc");
    CaptureOutput out;
    out.cancelOn = smSendingMessage;
    out.cancelCountdown = 1;
    MessageWriter writer(out);
    MailMessage m = simpleMessage();
    // Each line is 98 characters and a CR LF, so 50 lines make 5000 bytes, which is more than two
    // blocks of 2048.
    m.MailText = std::vector<std::string>(50, std::string(98, 't')); // 5000 bytes
    m.Attachments = {dir.file("a")};
    writer.WriteMessage(m);
    std::string text;
    for (const std::string& line : m.MailText)
        text += line + "\r\n";
    // The tail is 4 + 2048 bytes: the end of the last header line, the blank line, and the first
    // text block as it is, since plain ASCII text needs no encoding. Nothing follows it, and the
    // attachment is not announced.
    EXPECT_EQ(out.stream.substr(out.stream.size() - 2052), "\r\n\r\n" + text.substr(0, 2048));
    EXPECT_TRUE(out.infosOf(smAttachmentName).empty());
}

// The bytes pass through unchanged, the equals sign and E9 included. Progress is the running
// total: "one=", E9 and CR LF are 7 bytes, and "two" with its CR LF brings it to 12.
TEST(MessageWriter, WritesFedDataAsSuppliedAndCountsIt)
{
    CaptureOutput out;
    out.feedAssigned = true;
    out.feed = {"one=\xE9\r\n", "two\r\n"};
    MessageWriter writer(out);
    MailMessage m = simpleMessage();
    m.MailText.clear();
    writer.WriteMessage(m);
    EXPECT_EQ(out.stableLines(), (headerBlock({"Content-Type: text/plain; charset=\"us-ascii\""}) +
                                  std::vector<std::string>{"one=\xE9", "two", ""}));
    EXPECT_EQ(out.infosOf(smSendingMessage), (std::vector<std::string>{"7", "12"}));
    // The writer must have left its feeding state by the time WriteMessage returns.
    EXPECT_FALSE(writer.Feeding);
}

TEST(MessageWriter, PutsAllRecipientsOfAListIntoOneField)
{
    CaptureOutput out;
    MessageWriter writer(out);
    MailMessage m = simpleMessage();
    m.FROM_Name.clear();
    m.ListTo = {{"Primary", "p@example.com"}, {"", "bare@example.com"}, {"Doe, John", "doe@example.com"}};
    m.Listcc = {{"", "c1@example.com"}, {"Zo\xC3\xAB", "zoe@example.com"}};
    writer.WriteMessage(m);
    std::vector<std::string> lines = out.stableLines();
    EXPECT_EQ(lines[0], "From: <me@example.com>");
    EXPECT_EQ(lines[1], "To: Primary <p@example.com>, bare@example.com, \"Doe, John\" <doe@example.com>");
    EXPECT_EQ(lines[2], "cc: c1@example.com, =?UTF-8?Q?Zo=C3=AB?= <zoe@example.com>");
    EXPECT_EQ(lines[3], "Subject: Hi");
}

// In names, the subject and extra headers a line break becomes one blank, CR LF counting as one.
// In an address it is dropped, so the address and the text behind it run together.
TEST(MessageWriter, KeepsLineBreaksInValuesFromStartingHeaderLines)
{
    CaptureOutput out;
    MessageWriter writer(out);
    MailMessage m = simpleMessage();
    m.FROM_Name = "Me\r\nBcc: a@example.com";
    m.ListTo = {{"You\nBcc: b@example.com", "you@example.com\r\nBcc: c@example.com"}};
    m.Subject = "Hi\r\nBcc: d@example.com";
    // The empty entry, the one of blanks and the one without a colon are left out of the message.
    // "X-Two:2" gets a blank after its colon, and in the last entry only the word with 8-bit
    // characters is encoded.
    m.Headers = {"X-One: 1", "", "   ", "no colon here", "X-Two:2", "X-Three: caf\xC3\xA9\rBcc: e@example.com"};
    writer.WriteMessage(m);
    std::vector<std::string> lines = out.stableLines();
    for (const std::string& line : lines)
        EXPECT_NE(line.rfind("Bcc:", 0), 0u) << line;
    const std::vector<std::string> header(lines.begin(), std::find(lines.begin(), lines.end(), ""));
    EXPECT_EQ(header, (std::vector<std::string>{"From: \"Me Bcc: a@example.com\" <me@example.com>",
                                                "To: \"You Bcc: b@example.com\" <you@example.comBcc: c@example.com>",
                                                "Subject: Hi Bcc: d@example.com", "Mime-Version: 1.0",
                                                "Content-Type: text/plain; charset=\"us-ascii\"", "X-One: 1",
                                                "X-Two: 2", "X-Three: =?UTF-8?Q?caf=C3=A9?= Bcc: e@example.com"}));
}

TEST(MessageWriter, AddsDateAndAUniqueMessageIdUnlessGiven)
{
    // Uses a new output and writer for each call, so the Message-IDs must differ between writers
    // and not just within one. The prefixes are compared with their exact case, which is why both
    // spellings of each name are listed.
    auto headersOf = [](const MailMessage& m) {
        CaptureOutput out;
        MessageWriter writer(out);
        writer.WriteMessage(m);
        std::vector<std::string> found;
        for (const std::string& line : out.lines())
            if (line.rfind("Date: ", 0) == 0 || line.rfind("Message-ID: ", 0) == 0 || line.rfind("date:", 0) == 0 ||
                line.rfind("MESSAGE-id:", 0) == 0)
                found.push_back(line);
        return found;
    };
    MailMessage m = simpleMessage();
    std::vector<std::string> first = headersOf(m), second = headersOf(m);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], "Date: " + formatMailDate(m.date));
    EXPECT_EQ(first[0], second[0]);
    EXPECT_NE(first[1], second[1]);
    EXPECT_EQ(first[1].rfind("Message-ID: <", 0), 0u);
    // 18 is the length of "@desk.example.com>", the part built from localHost.
    EXPECT_EQ(first[1].substr(first[1].size() - 18), "@desk.example.com>");

    // An entry that is not written does not count.
    m.Headers = {"Date : Thu, 01 Jan 2026 00:00:00 +0000"};
    EXPECT_EQ(headersOf(m).size(), 2u);
    // The given names are recognised whatever their case and go out as spelled, and no second Date
    // or Message-ID is added.
    m.Headers = {"date: Thu, 01 Jan 2026 00:00:00 +0000", "MESSAGE-id: <mine@example.com>"};
    EXPECT_EQ(headersOf(m),
              (std::vector<std::string>{"date: Thu, 01 Jan 2026 00:00:00 +0000", "MESSAGE-id: <mine@example.com>"}));
}

// The values are chosen to be hard to fold: many encoded words, twenty more recipients, long runs
// without a blank and a long name that must be quoted. The finished lines stay within 78
// characters, far below the 253 at which SendLine cuts.
TEST(MessageWriter, FoldsLongHeadersAndNeverReachesTheLineCut)
{
    CaptureOutput out;
    MessageWriter writer(out);
    MailMessage m = simpleMessage();
    m.Subject = "";
    for (int i = 0; i < 40; ++i)
        m.Subject += "Gr\xC3\xBC\xC3\x9F"
                     "e ";
    for (int i = 0; i < 20; ++i)
        m.ListTo.push_back({"Person Number " + std::to_string(i), "person" + std::to_string(i) + "@example.com"});
    m.Headers = {"X-Long: " + std::string(400, 'y'), "X-Glued:" + std::string(1200, 'g'),
                 std::string(900, 'N') + ": a name too long to fold is left out"};
    m.FROM_Name = std::string(990, 'n');
    m.Listcc = {{"Doe, " + std::string(990, 'd'), "doe@example.com"}};
    writer.WriteMessage(m); // CaptureOutput checks every SendLine against the cut
    EXPECT_EQ(out.stream.find("NNNN"), std::string::npos);
    for (const std::string& line : out.lines())
        EXPECT_LE(line.size(), 78u) << line;
}

// Removes the CR LF before the header together with the header line. Searching from at + 2 steps
// over that first CR LF, and the one that ends the line is kept to join the neighbours. A stream
// without the header comes back unchanged. The Date can stay, because both messages compared here
// have the same date.
std::string withoutMessageId(const std::string& stream)
{
    const size_t at = stream.find("\r\nMessage-ID: ");
    return at == std::string::npos ? stream : stream.substr(0, at) + stream.substr(stream.find("\r\n", at + 2));
}

struct TextFileCase {
    const char* name;
    std::string content;
};

void PrintTo(const TextFileCase& c, std::ostream* os)
{
    *os << c.name;
}

class TextFileTest : public testing::TestWithParam<TextFileCase> {};

// A text read from its file in blocks goes out byte for byte as the same text held in lines.
TEST_P(TextFileTest, SendsWhatTheLinesWouldSend)
{
    TempFolder dir;
    writeBytes(dir.file("text"), GetParam().content);
    writeBytes(dir.file("a.bin"), "abc");
    // Once as a single-part message and once as the first part of a multipart one.
    for (bool attachment : {false, true}) {
        MailMessage lines = simpleMessage();
        // The lines are the reference: splitTextLines works on the whole content in memory, while
        // the other message reads the same content from its file.
        lines.MailText = splitTextLines(GetParam().content);
        if (attachment)
            lines.Attachments = {dir.file("a.bin")};
        MailMessage file = lines;
        file.MailText.clear();
        file.TextFile = dir.file("text");
        CaptureOutput fromLines, fromFile;
        MessageWriter linesWriter(fromLines), fileWriter(fromFile);
        // Both writers need the same boundary, or the streams would differ in each boundary line.
        linesWriter.setBoundary(boundary);
        fileWriter.setBoundary(boundary);
        linesWriter.WriteMessage(lines);
        fileWriter.WriteMessage(file);
        EXPECT_EQ(withoutMessageId(fromFile.stream), withoutMessageId(fromLines.stream)) << attachment;
        // Together with the comparisons below, equal counts show that reading from a file brings
        // no additional status reports.
        EXPECT_EQ(fromFile.infos.size(), fromLines.infos.size());
        EXPECT_EQ(fromFile.infosOf(smSendingMessage), fromLines.infosOf(smSendingMessage));
        EXPECT_EQ(fromFile.infosOf(smMessageSize), fromLines.infosOf(smMessageSize));
        EXPECT_EQ(fileWriter.BodyQP, linesWriter.BodyQP);
        EXPECT_TRUE(fromFile.infosOf(smBadAttachment).empty());
    }
}

std::string bigText()
{
    // Line ends of every kind across the 64 KiB blocks the file is read in.
    std::string text;
    // Lines of 0 to 96 characters, a third of them ending in CR LF and the others in LF. The text
    // passes 200,000 bytes, so the positions set below exist.
    for (int i = 0; text.size() < 200'000; ++i)
        text += std::string(static_cast<size_t>(i % 97), 'a' + char(i % 26)) + (i % 3 == 0 ? "\r\n" : "\n");
    // The last byte of the first block and the first byte of the second: a CR LF torn apart by the
    // block limit must still count as one line end.
    text[65535] = '\r';
    text[65536] = '\n';
    // A CR at the end of the second block that is followed by x, not LF. It is a bare return and
    // must not be taken for half of a line end.
    text[131071] = '\r';
    text[131072] = 'x';
    return text;
}

// In the last case the one 8-bit byte stands at the very end of the file. The header goes out
// before the body and has to name charset and encoding, so the whole file must be looked at before
// the first text byte is sent. The Nul case passes its length, 9, to keep the bytes behind the
// NUL.
INSTANTIATE_TEST_SUITE_P(
    Files, TextFileTest,
    testing::Values(TextFileCase{"LineFeeds", "one\ntwo\n\nthree\n"}, TextFileCase{"CrLf", "one\r\ntwo\r\n"},
                    TextFileCase{"NoLastLineBreak", "one\ntwo"}, TextFileCase{"OnlyALineFeed", "\n"},
                    TextFileCase{"Empty", ""}, TextFileCase{"BareReturns", "a\rb\r\r\nc\r"},
                    TextFileCase{"EightBit", "Gr\xC3\xBC\xC3\x9F"
                                             "e \n zweite\tZeile\t\n"},
                    TextFileCase{"Windows", "\x93Quoted\x94\r\n"}, TextFileCase{"Nul", std::string("nul\0byte\n", 9)},
                    TextFileCase{"LongLine", std::string(1500, 'z') + "\n"},
                    TextFileCase{"HoldsTheBoundary", "x\n--" + boundary + "\ny\n"}, TextFileCase{"Big", bigText()},
                    TextFileCase{"BigEightBit", bigText() + "\xE9\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The missing text file is reported with the same status as a bad attachment. No empty text part
// takes its place: the attachment follows the header block directly, and YWJj is its "abc".
TEST(MessageWriter, ReportsATextFileThatCannotBeReadAndSendsTheRest)
{
    TempFolder dir;
    writeBytes(dir.file("a.bin"), "abc");
    CaptureOutput out;
    MessageWriter writer(out);
    writer.setBoundary(boundary);
    MailMessage m = simpleMessage();
    m.MailText.clear();
    m.TextFile = dir.file("missing.txt");
    m.Attachments = {dir.file("a.bin")};
    writer.WriteMessage(m);
    EXPECT_EQ(out.infosOf(smBadAttachment), std::vector<std::string>{m.TextFile});
    EXPECT_EQ(out.stableLines(),
              (headerBlock({"Content-Type: multipart/mixed; boundary=\"" + boundary + "\""}) + partHeader("a.bin") +
               std::vector<std::string>{"YWJj", "--" + boundary + "--", "", ""}));
}

// Every extra header goes through the same folding and encoding, with a blank after the colon or not.
TEST(MessageWriter, PythonReadsEveryExtraHeader)
{
    // 400 words from w0 to w399, a value with plenty of blanks to fold at, in contrast to the long
    // tokens below that have none.
    std::string words;
    for (int i = 0; i < 400; ++i)
        words += (i > 0 ? " w" : "w") + std::to_string(i);
    // Each entry as it is put into the message, with the value Python must read back. Folding and
    // encoding have to cancel out exactly, down to the blank before "tail".
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"X-Mailer:Scoffler", "Scoffler"},
        {"X-Note:Gr\xC3\xBC\xC3\x9F"
         "e",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"X-Tab:\tvalue", "value"},
        {"Reply-To: \"J\xC3\xB6rg M\xC3\xBCller\" <j@example.com>", "J\xC3\xB6rg M\xC3\xBCller <j@example.com>"},
        {"X-Words:" + words, words},
        {"X-Token:" + std::string(2000, 'x'), std::string(2000, 'x')},
        {"X-Token2: " + std::string(950, 'y') + " tail", std::string(950, 'y') + " tail"},
    };
    TempFolder dir;
    MailMessage m = simpleMessage();
    std::string expected;
    for (const auto& [entry, value] : headers) {
        m.Headers.push_back(entry);
        // One line for each header, with a tab between name and value; the script splits at that
        // tab, so an expected value must not contain one.
        expected += entry.substr(0, entry.find(':')) + "\t" + value + "\n";
    }
    CaptureOutput out;
    MessageWriter writer(out);
    writer.WriteMessage(m);
    writeBytes(dir.file("message"), out.stream);
    writeBytes(dir.file("expected"), expected);
    // Looks at the raw header first: a line over 78 characters is accepted only if it has no blank
    // to fold at, 998 is the hard limit, and bytes above 126 are refused. The values are then read
    // under the default and the strict policy, where strict raises an error on a defect instead of
    // noting it.
    const std::string script = R"(import sys, email, email.policy
d = sys.argv[1]
raw = open(d + '/message', 'rb').read()
bad = []
head = raw.split(b'\r\n\r\n')[0]
for line in head.split(b'\r\n'):
    if len(line) > 78 and b' ' in line.strip(): bad.append(f'long line {line[:40]!r}')
    if len(line) > 998: bad.append(f'line over 998 {line[:40]!r}')
    if any(b > 126 for b in line): bad.append(f'raw 8-bit {line[:40]!r}')
for policy in (email.policy.default, email.policy.strict):
    m = email.message_from_bytes(raw, policy=policy)
    for entry in open(d + '/expected', encoding='utf-8').read().splitlines():
        name, value = entry.split('\t')
        if m[name] is None: bad.append(f'{name} missing'); continue
        if str(m[name]) != value: bad.append(f'{name}: {str(m[name])[:60]!r} != {value[:60]!r}')
        if m[name].defects: bad.append(f'{name}: {m[name].defects}')
print('\n'.join(sorted(set(bad))) or 'OK')
)";
    EXPECT_EQ(runPython(dir, script, {dir.path().string()}), "OK");
}

// The whole message as Python's email package reads it.
TEST(MessageWriter, PythonParsesTheWholeMessage)
{
    TempFolder dir;
    std::vector<size_t> sizes = {0, 1, 2, 3, 4, 5, 57, 2280, 2281};
    MailMessage m;
    // The name is given in ISO-8859-1 while the expected one further down is UTF-8. They agree
    // once Python has decoded the header under the charset it names. The question mark is there
    // because it also delimits encoded words.
    m.FROM_Name = "J\xF6rg the Great?";
    m.FROM_Address = "joerg@example.com";
    m.ListTo = {{"Primary Person", "p@example.com"},
                {"", "bare@example.com"},
                {"Doe, John", "doe@example.com"},
                {"Jos\xC3\xA9 M\xC3\xBCller", "jm@example.com"}};
    m.Listcc = {{"", "cc@example.com"}, {"\"Q\" Person", "q@example.com"}};
    m.Subject = "Gr\xC3\xBC\xC3\x9F"
                "e aus K\xC3\xB6ln, a subject long enough to be folded over more than one header line, surely";
    m.Headers = {"X-Mailer: the Scoffler", "Reply-To: J\xC3\xB6rg <joerg@example.com>"};
    std::string text;
    for (int i = 0; i < 60; ++i) {
        // The 8-bit letters force quoted-printable, and the equals sign and the blank at the line
        // end are characters that encoding has to protect.
        std::string line = "Line " + std::to_string(i) +
                           ": gr\xC3\xBC\xC3\x9F"
                           "e, = signs, trailing blank ";
        m.MailText.push_back(line);
        text += line + "\r\n";
    }
    m.date = 1798761600;
    m.localHost = "desk.example.com";
    std::vector<std::string> names;
    for (size_t i = 0; i < sizes.size(); ++i)
        names.push_back("file" + std::to_string(sizes[i]) + ".bin");
    // Has an 8-bit letter, blanks and quotes, so the name cannot be written as a plain quoted
    // parameter. Its content is one of each byte value.
    names.push_back("B\xC3\xBCro \"all bytes\".bin");
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string bytes = i < sizes.size() ? fileOf(sizes[i], unsigned(i)) : allBytes();
        writeBytes(dir.file(names[i]), bytes);
        // A numbered copy of the bytes and, below, of the name. The script counts up until a
        // number is missing and then compares that count with the parts it found.
        writeBytes(dir.file("att_" + std::to_string(i)), bytes);
        writeBytes(dir.file("attname_" + std::to_string(i)), names[i]);
        m.Attachments.push_back(dir.file(names[i]));
    }
    CaptureOutput out;
    MessageWriter writer(out);
    writer.WriteMessage(m);
    writeBytes(dir.file("message"), out.stream);
    writeBytes(dir.file("text"), text);
    writeBytes(dir.file("charset"), "utf-8");
    // Name and address are separated by a tab, one person to a line. A recipient without a name
    // therefore starts with the tab.
    writeBytes(dir.file("from"), "J\xC3\xB6rg the Great?\tjoerg@example.com\n");
    writeBytes(dir.file("to"), "Primary Person\tp@example.com\n\tbare@example.com\nDoe, John\tdoe@example.com\n"
                               "Jos\xC3\xA9 M\xC3\xBCller\tjm@example.com\n");
    writeBytes(dir.file("cc"), "\tcc@example.com\n\"Q\" Person\tq@example.com\n");
    writeBytes(dir.file("subject"), m.Subject);
    writeBytes(dir.file("date"), std::to_string(m.date));
    // Parses the message once and collects the differences instead of stopping at the first, so a
    // failure shows them together. Line ends in the text are made equal before comparing;
    // attachments must match byte for byte.
    const std::string script = R"(import sys, os, email, email.policy, email.utils
d = sys.argv[1]
def rd(name, text=True):
    p = os.path.join(d, name)
    if not os.path.exists(p): return None
    b = open(p, 'rb').read()
    return b.decode() if text else b
m = email.message_from_bytes(rd('message', False), policy=email.policy.default)
bad = []
def defects(part, where):
    if part.defects: bad.append(f'{where}: {part.defects}')
    for k, v in part.items():
        if getattr(v, 'defects', None): bad.append(f'{where} {k}: {v.defects}')
defects(m, 'message')
for name in ('From', 'To', 'Cc', 'Subject', 'Date', 'Message-ID', 'MIME-Version', 'Reply-To'):
    n = len(m.get_all(name, []))
    if n != 1: bad.append(f'{n} {name} fields')
for key, field in (('from', 'From'), ('to', 'To'), ('cc', 'Cc')):
    exp = [tuple(l.split('\t')) for l in rd(key).splitlines()]
    got = [(a.display_name, a.addr_spec) for a in m[field].addresses]
    if got != exp: bad.append(f'{field}: {got} != {exp}')
if str(m['Subject']) != rd('subject'): bad.append(f'Subject: {str(m["Subject"])!r}')
if [(a.display_name, a.addr_spec) for a in m['Reply-To'].addresses] != [('J\u00f6rg', 'joerg@example.com')]:
    bad.append(f'Reply-To: {m["Reply-To"]}')
if int(email.utils.parsedate_to_datetime(m['Date']).timestamp()) != int(rd('date')): bad.append(f'Date: {m["Date"]}')
if not (m['Message-ID'].startswith('<') and m['Message-ID'].endswith('@desk.example.com>')): bad.append(m['Message-ID'])
parts = list(m.iter_parts())
p = parts[0]
defects(p, 'text')
if p.get_content_charset() != rd('charset'): bad.append(f'charset {p.get_content_charset()}')
got = p.get_payload(decode=True).replace(b'\r\n', b'\n')
if got != rd('text', False).replace(b'\r\n', b'\n'): bad.append(f'text {got[:80]!r}')
n = 0
while rd(f'att_{n}', False) is not None:
    if n + 1 >= len(parts): bad.append('missing part'); break
    p = parts[n + 1]
    defects(p, f'att {n}')
    if p.get_payload(decode=True) != rd(f'att_{n}', False): bad.append(f'att {n} bytes differ')
    if p.get_filename() != rd(f'attname_{n}'): bad.append(f'att {n} name {p.get_filename()!r}')
    n += 1
if len(parts) != n + 1: bad.append(f'{len(parts)} parts')
print('\n'.join(bad) or 'OK')
)";
    EXPECT_EQ(runPython(dir, script, {dir.path().string()}), "OK");
}

struct TextCase {
    const char* name;
    std::vector<std::string> text;
    bool attachment;
    const char* encoding; // the text's Content-Transfer-Encoding, "" for none
    // Has a default, as does the boundary, so that the cases that need neither can leave them out.
    std::vector<std::string> feed = {};
    std::string boundary = {}; // a fixed one through the seam, else a fresh one
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

class TextRoundTripTest : public testing::TestWithParam<TextCase> {};

// The text of an old multipart message that uses the very boundary of these tests. If a reader
// took its lines for structure, "injected part" would become a part of the new message.
std::vector<std::string> savedMessage()
{
    return {"--" + boundary,
            "Content-Type: text/plain",
            "",
            "injected part",
            "--" + boundary,
            "Content-Type: application/octet-stream; name=\"x\"",
            "Content-Transfer-Encoding: base64",
            "",
            "AQID",
            "--" + boundary + "--",
            ""};
}

// One piece for each line, with its CR LF added here because the writer sends fed data as
// supplied.
std::vector<std::string> savedMessageFed()
{
    std::vector<std::string> pieces;
    for (const std::string& line : savedMessage())
        pieces.push_back(line + "\r\n");
    return pieces;
}

// Python's parser, lenient and strict, must give back exactly the text, and the attachment whole.
TEST_P(TextRoundTripTest, PythonGetsTheTextBackExactly)
{
    const TextCase& c = GetParam();
    TempFolder dir;
    MailMessage m = simpleMessage();
    m.MailText = c.text;
    std::string text;
    // Fed pieces come first because the writer sends them ahead of the text lines. They are taken
    // as they are, while each text line gets its CR LF.
    for (const std::string& piece : c.feed)
        text += piece;
    for (const std::string& line : c.text)
        text += line + "\r\n";
    if (c.attachment) {
        writeBytes(dir.file("a.bin"), fileOf(3000));
        m.Attachments = {dir.file("a.bin")};
    }
    CaptureOutput out;
    out.feedAssigned = true;
    out.feed = c.feed;
    MessageWriter writer(out);
    writer.setBoundary(c.boundary);
    writer.WriteMessage(m);
    writeBytes(dir.file("message"), out.stream);
    writeBytes(dir.file("text"), text);
    // Written even without an attachment, since the script opens the file in each run and takes an
    // empty one to mean that a single part is expected.
    writeBytes(dir.file("attachment"), c.attachment ? fileOf(3000) : "");
    writeBytes(dir.file("encoding"), c.encoding);
    // The decoded text must match to the byte, line ends included. For quoted-printable the
    // encoded lines are checked as well: at most 76 characters, and no blank or tab at the end,
    // where mail systems may strip it.
    const std::string script = R"(import sys, email, email.policy
d = sys.argv[1]
raw = open(d + '/message', 'rb').read()
text = open(d + '/text', 'rb').read()
attachment = open(d + '/attachment', 'rb').read()
encoding = open(d + '/encoding').read()
bad = []
for policy in (email.policy.default, email.policy.strict):
    m = email.message_from_bytes(raw, policy=policy)
    parts = list(m.iter_parts()) if m.is_multipart() else [m]
    for p in [m] + parts:
        if p.defects: bad.append(f'defects {p.defects}')
    expected = 2 if attachment else 1
    if len(parts) != expected: bad.append(f'{len(parts)} parts'); continue
    body = parts[0]
    if (body['Content-Transfer-Encoding'] or '') != encoding: bad.append(f'encoding {body["Content-Transfer-Encoding"]}')
    got = body.get_payload(decode=True)
    if got != text: bad.append(f'text {got[-60:]!r} != {text[-60:]!r}')
    if attachment and parts[1].get_payload(decode=True) != attachment: bad.append('attachment differs')
    if encoding == 'quoted-printable':
        for line in body.get_payload().encode('ascii').split(b'\r\n'):
            if len(line) > 76: bad.append(f'long line {line[:40]!r}')
            if line[-1:] in (b' ', b'\t'): bad.append(f'blank at line end {line[-20:]!r}')
print('\n'.join(sorted(set(bad))) or 'OK')
)";
    EXPECT_EQ(runPython(dir, script, {dir.path().string()}), "OK");
}

// The 1500-character line is plain ASCII, yet has to be encoded because a mail line may hold 998
// characters at most. A saved message needs no encoding as long as the boundary is a fresh one.
// With the boundary fixed to the one in the text, encoding turns its equals signs into =3D, so the
// line no longer matches.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextRoundTripTest,
    testing::Values(TextCase{"Plain", {"Hello", "", "world"}, false, ""},
                    TextCase{"PlainWithAttachment", {"Hello", "world"}, true, ""},
                    // Readers stop at a NUL; other control bytes are no text either.
                    TextCase{"Nul", {std::string("nul\0byte", 8), "next"}, false, "quoted-printable"},
                    TextCase{"Escape", {"colour \x1b[31mred", "bell\x07"}, true, "quoted-printable"},
                    TextCase{"TabIsText", {"a\tb"}, false, ""},
                    // Each text line one encoded line; blanks at a line end and bare CR or LF encoded.
                    TextCase{"EightBitLines",
                             {"Gr\xC3\xBC\xC3\x9F"
                              "e ",
                              "zweite\tZeile\t", "", " ", std::string(200, '\xE9') + " x " + std::string(80, 'y')},
                             false,
                             "quoted-printable"},
                    TextCase{"BareBreaksInALine", {"one\rtwo\nthree\r", "\xE9"}, true, "quoted-printable"},
                    TextCase{"LongPlainLine", {std::string(1500, 'z'), "end"}, false, "quoted-printable"},
                    // A saved message holds the boundary lines of its own day; they stay text.
                    TextCase{"SavedMessage", savedMessage(), true, ""},
                    TextCase{"SavedMessageFed", {"after"}, true, "", savedMessageFed()},
                    // Even a text that holds the very boundary cannot end its part.
                    TextCase{"HoldsTheBoundary",
                             {"--" + boundary, "Content-Type: text/plain", "", "injected", "--" + boundary + "--"},
                             true,
                             "quoted-printable",
                             {},
                             boundary}),
    [](const auto& info) { return std::string(info.param.name); });

struct EightBitCase {
    std::string firstLine;
    std::string charset; // as Python names it
};

// Covers messages without attachments, where charset and encoding stand in the message header
// itself.
class SinglePartCharsetTest : public testing::TestWithParam<EightBitCase> {};

TEST_P(SinglePartCharsetTest, PythonReadsTheTextUnderItsCharset)
{
    TempFolder dir;
    MailMessage m = simpleMessage();
    // The line that starts with a dot must come back with a single dot, so the writer itself does
    // no doubling of dots. The 1200-character line is above the limit for a mail line and has to
    // be broken up by the encoding.
    m.MailText = {GetParam().firstLine, "", ".dot line", std::string(1200, 'z')};
    CaptureOutput out;
    MessageWriter writer(out);
    writer.WriteMessage(m);
    writeBytes(dir.file("message"), out.stream);
    std::string text;
    // Lines end in LF here because the script turns CR LF into LF before comparing. It also
    // ignores line ends at the very end of the text.
    for (const std::string& line : m.MailText)
        text += line + "\n";
    writeBytes(dir.file("text"), text);
    writeBytes(dir.file("charset"), GetParam().charset);
    const std::string script = R"(import sys, email, email.policy
d = sys.argv[1]
charset = open(d + '/charset').read()
m = email.message_from_bytes(open(d + '/message', 'rb').read(), policy=email.policy.default)
text = open(d + '/text', 'rb').read().decode(charset)
got = m.get_content().replace('\r\n', '\n')
bad = []
if m.get_content_charset() != charset: bad.append(m.get_content_charset())
if m.defects: bad.append(str(m.defects))
if got.rstrip('\n') != text.rstrip('\n'): bad.append(repr(got[:80]))
print('\n'.join(bad) or 'OK')
)";
    EXPECT_EQ(runPython(dir, script, {dir.path().string()}), "OK");
}

// The first literal is split after \xE9 because the e that follows is a hex digit and would be
// read as part of the escape.
INSTANTIATE_TEST_SUITE_P(Charsets, SinglePartCharsetTest,
                         testing::Values(EightBitCase{"Ol\xE9, cr\xE8me br\xFBl\xE9"
                                                      "e",
                                                      "iso-8859-1"},
                                         // Bytes 0x80-0x9F are control codes in ISO-8859-1.
                                         EightBitCase{"\x93Quoted\x94 \x80 5 \x96 caf\xE9", "windows-1252"}));

} // namespace

namespace {

// What the writer writes after the first blank line: the text of a message without attachments,
// or an attachment part's base64.
uint64_t bodyBytes(const std::string& stream)
{
    const size_t blank = stream.find("\r\n\r\n");
    return blank == std::string::npos ? 0 : stream.size() - blank - 4;
}

struct EstimateCase {
    const char* name;
    std::string text;
    bool asFile;
};

void PrintTo(const EstimateCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string asciiLines(size_t lines, size_t width)
{
    std::string text;
    for (size_t i = 0; i < lines; ++i)
        text += std::string(width, 'a' + char(i % 26)) + "\n";
    return text;
}

class EstimatedSize : public testing::TestWithParam<EstimateCase> {};

// The SIZE check compares this with the server's limit: it must be the text as it goes out,
// never base64's 4/3 of a text that goes as it is.
TEST_P(EstimatedSize, IsWhatTheWriterWritesForTheText)
{
    const EstimateCase& c = GetParam();
    TempFolder dir;
    MailMessage message;
    if (c.asFile) {
        message.TextFile = dir.file("text.txt");
        writeBytes(message.TextFile, c.text);
    } else {
        message.MailText = splitTextLines(c.text);
    }
    CaptureOutput out;
    MessageWriter writer(out);
    writer.WriteMessage(message);
    EXPECT_EQ(estimateEncodedSize(message.MailText, message.TextFile, {}), bodyBytes(out.stream));
}

const EstimateCase kEstimateCases[] = {
    {"AsciiFileOf40kB", asciiLines(500, 79), true},
    {"AsciiLines", asciiLines(500, 79), false},
    {"CrLfFileWithoutLastLineBreak", "one\r\ntwo\r\nthree", true},
    {"Latin1FileInQuotedPrintable", asciiLines(50, 100) + "caf\xe9 cr\xe8me\n" + std::string(300, '=') + "\n", true},
    {"Utf8LinesInQuotedPrintable", "gr\xc3\xbc\xc3\x9f dich \n" + asciiLines(20, 990) + "end \t", false},
    {"LongLineFile", std::string(5000, 'x') + "\n", true},
    {"EmptyFile", "", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, EstimatedSize, testing::ValuesIn(kEstimateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EstimatedSize, CountsEachAttachmentInBase64Lines)
{
    TempFolder dir;
    for (const size_t size : {0, 1, 2, 3, 56, 57, 58, 114, 2280, 100001}) {
        SCOPED_TRACE(size);
        const std::string path = dir.file("a" + std::to_string(size));
        writeBytes(path, std::string(size, '\x7f'));
        CaptureOutput out;
        MessageWriter writer(out);
        writer.SendBase64Part(path, "a", "application/octet-stream", "attachment");
        EXPECT_EQ(estimateEncodedSize({}, {}, {path}), bodyBytes(out.stream));
    }
}

} // namespace
