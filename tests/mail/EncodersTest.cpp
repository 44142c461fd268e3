/*
 * Checks the mail encoders, the header folding and the text scans, mostly by having Python decode
 * the output and compare it with the input. Shared makers supply fixed byte strings, small
 * wrappers run the block encoders over a whole string, and the tests write inputs and outputs as
 * numbered files for a script that prints OK or the cases that differ. Encoders and scans are also
 * fed in blocks of many sizes, since a cut must not change the result. The vector or scalar choice
 * is a setting shared by the whole program, so a test that changes it must put it back.
 */
#include "mail/Encoders.h"
#include "mail/MessageWriter.h"
#include "tests/mail/MailTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace {

// The scalar.* entries of ctest run this program again with SCOFFLER_SCALAR_STEPS=1: every
// encoder test then checks the scalar forms of the vector steps.
[[maybe_unused]] const bool scalarRun = [] {
    // Runs while the program's statics are set up, before main, so the choice is in force when the
    // first test starts. Just the first character is looked at: unset, empty or a value starting
    // with 0 keeps the vector steps.
    const char* value = std::getenv("SCOFFLER_SCALAR_STEPS");
    const bool scalar = value != nullptr && *value != '\0' && *value != '0';
    if (scalar)
        setVectorSteps(false);
    // Kept so the VectorSteps test can check that the run really is in the form asked for.
    return scalar;
}();

std::string repeat(const std::string& text, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += text;
    return out;
}

// The seed is fixed, so a failing case comes back the same in the next run. The arithmetic is
// unsigned and wraps at 32 bits by definition.
std::string pseudoRandomBytes(size_t size)
{
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so the top eight are taken.
        // The first state is 3554416254, which gives the byte 0xD3.
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Text-like bytes: runs of letters, escapes alone and in pairs, blanks and tabs before line ends,
// lone CRs and LFs, so every kind of byte falls at every place of the encoder's 16-byte steps and
// soft breaks land before, inside and after escapes.
std::string pseudoRandomText(size_t size)
{
    static const char* const pieces[] = {
        "a",     "word",   "\xC3\xA9", "=",  " ", "\t",   "\r\n",
        " \r\n", "\t\r\n", "\r",       "\n", ".", "\x7F", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"};
    std::string text;
    uint32_t state = 777;
    // The size is tested before a piece is added, so the text may end somewhat longer than asked,
    // never shorter. Callers that cut pieces out of it rely on the lower bound.
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        // Bits from 16 up choose the piece, for the same reason as above. Taking the remainder by
        // std::size keeps the index right when pieces are added to the table.
        text += pieces[(state >> 16) % std::size(pieces)];
    }
    return text;
}

std::vector<std::string> byteStrings()
{
    // Literals are cut after \x9F because a hex escape takes in all hex digits that follow, and
    // the e of "e aus" is one. The NUL string needs its length given, or it would end at the first
    // NUL. 10007 and 30011 are no multiples of 3, 16 or 2048, so encoders also meet a partial last
    // step and block.
    return {"",
            "a",
            "ab",
            "abc",
            "Hello, World!\r\n",
            std::string(71, 'a'),
            "= =\t=\r\n.\r\nend \r\n",
            "blank \r\ntab\t\r\n \r \r\r\n\n\r\n\t",
            repeat("word \t ", 40) + "\r\n" + repeat("\xE9 ", 60),
            "Gr\xC3\xBC\xC3\x9F"
            "e aus K\xC3\xB6ln\r\n",
            std::string("\0\0\0", 3),
            allBytes(),
            repeat(allBytes(), 3),
            pseudoRandomBytes(10007),
            pseudoRandomText(30011)};
}

// Encodes as a sender with a limited buffer would: one QPState lives through all blocks, and
// qpFinish writes what is due after the last one. blockSize must be at least 1, or the loop would
// not move on.
std::string qpEncodeAll(const std::string& bytes, size_t blockSize)
{
    std::string out;
    // A byte can become three characters, as in =E9, and soft breaks add three more per line. Four
    // times the block covers both, and the 16 leave room for what an earlier block held back, such
    // as a blank whose next byte was not yet known.
    std::vector<char> buffer(4 * blockSize + 16);
    QPState state;
    for (size_t i = 0; i < bytes.size(); i += blockSize) {
        size_t n = std::min(blockSize, bytes.size() - i);
        // qpEncode fills the buffer and returns the count before append copies from it, so one
        // buffer serves all blocks.
        out.append(buffer.data(), qpEncode(bytes.data() + i, n, state, buffer.data()));
    }
    // Needed even when the blocks came out evenly: a text without a last line break gets its
    // closing soft break here, so "no end" becomes "no end=\r\n".
    out.append(buffer.data(), qpFinish(state, buffer.data()));
    return out;
}

std::string base64EncodeAll(const std::string& bytes)
{
    // Each started group of three bytes takes four characters: 0 bytes need 0, 1 to 3 need 4, and
    // 4 need 8. The string is then cut to the count the encoder returns, so a wrong count shows up
    // in the comparison.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    out.resize(base64Encode(bytes.data(), bytes.size(), out.data()));
    return out;
}

// Splits at CR LF pairs; a lone CR or LF stays inside its line. The rest after the last pair is
// kept even when empty, so "a\r\n" gives "a" and "", and an empty text gives one empty line.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

// Writes in_N and out_N for every case and lets the Python decode each out_N and compare.
std::string decodeInPython(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                           const std::string& decode)
{
    TempFolder dir;
    for (size_t n = 0; n < inputs.size(); ++n) {
        writeBytes(dir.file("in_" + std::to_string(n)), inputs[n]);
        writeBytes(dir.file("out_" + std::to_string(n)), outputs[n]);
    }
    // The decode argument is pasted in as a Python expression over enc, so it must yield bytes to
    // compare with raw. Differences are gathered rather than stopping at the first, and cut to 60
    // bytes to keep the report readable.
    const std::string script = "import sys, binascii, base64\n"
                               "d, count = sys.argv[1], int(sys.argv[2])\n"
                               "bad = []\n"
                               "for n in range(count):\n"
                               "    raw = open(f'{d}/in_{n}', 'rb').read()\n"
                               "    enc = open(f'{d}/out_{n}', 'rb').read()\n"
                               "    got = " +
                               decode +
                               "\n"
                               "    if got != raw: bad.append(f'case {n}: {got[:60]!r} != {raw[:60]!r}')\n"
                               "print('\\n'.join(bad) or 'OK')\n";
    // The folder and the count reach the script as sys.argv[1] and sys.argv[2]. The result is its
    // report, which callers compare with OK so that a failure shows the differing cases.
    return runPython(dir, script, {dir.path().string(), std::to_string(inputs.size())});
}

TEST(QuotedPrintable, DecodesToTheOriginalBytesWithPython)
{
    std::vector<std::string> inputs = byteStrings(), outputs;
    for (const std::string& bytes : inputs) {
        // One byte more than the input makes a single block of it, the reference for the cut runs
        // below.
        std::string encoded = qpEncodeAll(bytes, bytes.size() + 1);
        // The state carries over, so cutting the input into blocks changes nothing.
        EXPECT_EQ(qpEncodeAll(bytes, 1), encoded);
        EXPECT_EQ(qpEncodeAll(bytes, 2), encoded);
        EXPECT_EQ(qpEncodeAll(bytes, 7), encoded);
        EXPECT_EQ(qpEncodeAll(bytes, 2048), encoded);
        for (const std::string& line : splitLines(encoded)) {
            // RFC 2045 allows 76 characters, the = of a soft break included. Blanks and tabs may
            // not end a line because mail transport may strip them.
            EXPECT_LE(line.size(), 76u) << line;
            if (!line.empty()) {
                EXPECT_NE(line.back(), ' ');
                EXPECT_NE(line.back(), '\t');
            }
        }
        outputs.push_back(encoded);
    }
    // binascii keeps the CR LF of hard line breaks as they are, so the text must come back byte for byte.
    EXPECT_EQ(decodeInPython(inputs, outputs, "binascii.a2b_qp(enc)"), "OK");
}

// The vector steps as set for this test's body; the setting before it comes back after.
class VectorStepsSetTo final {
public:
    // The old setting is read in the initialiser, before the body changes it; the other order
    // would save the new value and restore nothing.
    explicit VectorStepsSetTo(bool on)
        : m_before(vectorSteps())
    {
        setVectorSteps(on);
    }
    // Runs on every way out of the scope, so a test that returns early does not leave its setting
    // to the next one.
    ~VectorStepsSetTo() { setVectorSteps(m_before); }
    // A copy would restore the setting a second time, perhaps after someone else has changed it.
    VectorStepsSetTo(const VectorStepsSetTo&) = delete;
    VectorStepsSetTo& operator=(const VectorStepsSetTo&) = delete;

private:
    bool m_before;
};

// What one input yields under one setting. The defaulted comparison covers all members, so a
// member added here is compared without further work.
struct StepResults {
    std::string base64, qp;
    bool utf8;
    uint64_t fileSize;
    bool fileNeedsQP;
    bool operator==(const StepResults&) const = default;
};

StepResults resultsOf(const std::string& bytes, bool vector)
{
    // Must stand before the scan and the encoders and live to the end of the function: the return
    // value is built before the destructor puts the setting back.
    VectorStepsSetTo steps(vector);
    TextScan file({}, TextScan::Form::File);
    file.add(bytes.data(), bytes.size());
    return {base64EncodeAll(bytes), qpEncodeAll(bytes, 2048), isValidUtf8(bytes), file.size(),
            file.needsQuotedPrintable()};
}

// Every vector step has a scalar form; both must give the same bytes and verdicts wherever the
// input's odd bytes fall within and across the 12-, 16- and 32-byte steps.
TEST(VectorSteps, GiveWhatTheScalarFormsGive)
{
    // Guards the comparison itself: if the environment switch did nothing, the scalar run would
    // pass while testing the vector steps again. It also notices a setting left changed by an
    // earlier test.
    EXPECT_EQ(vectorSteps(), !scalarRun);
    std::vector<std::string> inputs = byteStrings();
    const std::string text = pseudoRandomText(4000), bytes = pseudoRandomBytes(200);
    // Lengths 0 to 70 cover inputs below one step, exact steps, and two 32-byte steps with a tail
    // of up to 6. The start moves with the length so the contents differ; the last cuts end at
    // 2660 of at least 4000 bytes and at 140 of 200.
    for (size_t length = 0; length <= 70; ++length) {
        inputs.push_back(text.substr(length * 37, length));
        inputs.push_back(bytes.substr(length, length));
    }
    // Latin UTF-8 with a fault at every offset of a 32-byte run: a cut character, a stray
    // continuation byte, an overlong form.
    const std::string latin = repeat("a\xC3\xA9", 22);
    // The 66 bytes of latin leave text behind the fault for a later step. Offsets up to 39 go past
    // the first 32-byte run into the next one.
    for (size_t at = 0; at < 40; ++at) {
        inputs.push_back(latin.substr(0, at));
        // The euro sign and the line ends are no faults by themselves. They become one where the
        // offset falls inside a character: at 2 the text before is "a\xC3", cut from its second
        // byte.
        for (const char* fault : {"\xC3", "\xA9", "\xC0\x80", "\xE2\x82\xAC", "\r\n", "\n"})
            inputs.push_back(latin.substr(0, at) + fault + latin.substr(at));
    }
    // The input is printed in escaped form, since raw bytes of this kind would be unreadable in
    // the report.
    for (const std::string& input : inputs)
        EXPECT_EQ(resultsOf(input, true), resultsOf(input, false)) << testing::PrintToString(input);
}

TEST(QuotedPrintable, KeepsTextLinesAsEncodedLines)
{
    // 75 letters fit on a line, while the 76th moves behind a soft break. An escape is never cut:
    // after 74 letters =E9 would end at 77, so it goes whole to the next line. Of several blanks
    // before a line end just the last is escaped, and a blank before a lone CR stays as it is.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a b\r\n=\xE9\r\n", "a b\r\n=3D=E9\r\n"},
        {std::string(75, 'a') + "\r\n", std::string(75, 'a') + "\r\n"},
        {std::string(76, 'a') + "\r\n", std::string(75, 'a') + "=\r\na\r\n"},
        {std::string(74, 'a') + "\xE9\r\n", std::string(74, 'a') + "=\r\n=E9\r\n"},
        {"tail \r\ntab\t\r\n \r\n", "tail=20\r\ntab=09\r\n=20\r\n"},
        {"two  \r\n", "two =20\r\n"},
        {"bare\rcr\nlf\r\r\n", "bare=0Dcr=0Alf=0D\r\n"},
        {" \r \r\n", " =0D=20\r\n"},
        // Without a last line break the text ends with a soft one, so nothing is added to it.
        {"no end", "no end=\r\n"},
        {"blank at the end ", "blank at the end=20=\r\n"},
        {"\r", "=0D=\r\n"},
        {"", ""},
    };
    // Blocks of 1 to 3 bytes cut between a blank and its CR LF or within the pair. 100 takes each
    // case whole, the longest being 78 bytes.
    for (const auto& [text, encoded] : cases)
        for (size_t block : {size_t(1), size_t(2), size_t(3), size_t(100)})
            EXPECT_EQ(qpEncodeAll(text, block), encoded) << block << " " << text;
}

TEST(Base64, MatchesTheStandardVectorsAndPython)
{
    // The padding shows the bytes missing from the last group: one byte left gives two =, two
    // bytes give one, three give none.
    EXPECT_EQ(base64EncodeAll(""), "");
    EXPECT_EQ(base64EncodeAll("f"), "Zg==");
    EXPECT_EQ(base64EncodeAll("fo"), "Zm8=");
    EXPECT_EQ(base64EncodeAll("foo"), "Zm9v");
    EXPECT_EQ(base64EncodeAll("foobar"), "Zm9vYmFy");
    std::vector<std::string> inputs = byteStrings(), outputs;
    for (const std::string& bytes : inputs)
        outputs.push_back(base64EncodeAll(bytes));
    // Without validate=True Python skips characters outside the alphabet, and stray output would
    // go unnoticed.
    EXPECT_EQ(decodeInPython(inputs, outputs, "base64.b64decode(enc, validate=True)"), "OK");
}

std::vector<std::string> headerValues()
{
    // Values go in as raw bytes: ASCII, UTF-8 and Latin-1, with line breaks, control bytes, long
    // words and long runs of white space. The position in this list is the number in the file
    // names and in the script's report.
    return {"plain", "Hello world",
            "Gr\xC3\xBC\xC3\x9F"
            "e aus K\xC3\xB6ln",
            "Gr\xFC\xDF"
            "e aus K\xF6ln",
            "Caf\xC3\xA9? yes_no = 1 (ok)", "one\r\ntwo\nthree\rfour", "caf\xC3\xA9\r\nBcc: evil@example.com",
            "Re: [list] " + repeat("\xC3\xA4\xC3\xB6\xC3\xBC ", 40) + "end", repeat("\xF0\x9F\x98\x80", 30),
            repeat("x", 120), repeat("y", 250), "short " + repeat("z", 250),
            "a long plain subject " + repeat("word ", 40) + "done", "tab\there, ctrl\x01byte",
            // white space holding a tab between words that are encoded
            "\xC3\xA9 \t \xC3\xA9", "x\xC3\xA9 \t\t y\xC3\xA9 \t",
            // white space too long to fold
            "a" + std::string(1200, ' ') + "b", "tabs" + repeat(" \t", 600) + " end", allBytes().substr(1),
            // quote marks and backslashes are text in an unstructured field, around 8-bit words too
            "\"caf\xC3\xA9\" rocks", "\"a \\\"b\\\" \xC3\xBC\" and \\ \"x y\"", "\"\xC3\xA9\"\"\xC3\xA9\""};
}

// RFC 2047 limits an encoded word to 75 characters, charset and marks included. The pattern can
// rely on ? as the end, because a question mark within the text is written =3F. A text without
// encoded words passes.
bool encodedWordsAreShort(const std::string& text)
{
    static const std::regex word(R"(=\?[^?]+\?Q\?[^?]*\?=)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
        if (it->length() > 75)
            return false;
    return true;
}

// Joins the physical lines as they would stand in a message, but without a line end after the
// last; callers add it. The blank that opens a continuation line comes from foldHeaderLine.
std::string folded(const std::string& line)
{
    std::string out;
    for (const std::string& physical : foldHeaderLine(line)) {
        if (!out.empty())
            out += "\r\n";
        out += physical;
    }
    return out;
}

TEST(HeaderEncoding, PythonReadsBackEveryValue)
{
    std::vector<std::string> values = headerValues();
    TempFolder dir;
    for (size_t n = 0; n < values.size(); ++n) {
        const std::string& value = values[n];
        const std::string word = EncodeHeaderWord(value);
        const std::string subject = folded(EncodeHeaderLine("Subject: " + value));
        const std::string note = folded(EncodeHeaderLine("X-Note: " + value));
        // Pointers rather than copies, so the check below can tell by address which of the three
        // it holds.
        for (const std::string* text : {&word, &subject, &note}) {
            EXPECT_TRUE(encodedWordsAreShort(*text)) << *text;
            // A bare word may hold no line break at all. In a field the first CR or LF must begin
            // a CR LF followed by a blank, or it would end the field; when the line is not folded
            // both searches give npos and agree.
            EXPECT_EQ(text->find_first_of("\r\n"), text == &word ? std::string::npos : text->find("\r\n ")) << n;
        }
        for (const std::string& line : splitLines(subject))
            EXPECT_LE(line.size(), 78u) << line;
        // X-Note may run longer than Subject: 120 letters x make 128 characters with the field
        // name and may stay whole here, while in Subject they must be encoded to be split.
        for (const std::string& line : splitLines(note))
            EXPECT_LE(line.size(), 252u) << line;
        const std::string tag = std::to_string(n);
        writeBytes(dir.file("in_" + tag), value);
        writeBytes(dir.file("word_" + tag), word);
        writeBytes(dir.file("subject_" + tag), subject);
        writeBytes(dir.file("note_" + tag), note);
    }
    // Expected text follows charsetOf: UTF-8 if valid, else cp1252 when a byte from 0x80 to 0x9F
    // occurs, else Latin-1. CR LF is replaced first, so the pair gives one blank and not two.
    // Counting the keys proves that "\r\nBcc:" in a value opened no second field.
    const std::string script = R"(import sys, email, email.policy
d, count = sys.argv[1], int(sys.argv[2])
bad = []
for n in range(count):
    raw = open(f'{d}/in_{n}', 'rb').read()
    try:
        exp = raw.decode('utf-8')
    except UnicodeDecodeError:
        exp = raw.decode('cp1252' if any(0x80 <= b <= 0x9F for b in raw) else 'latin-1', errors='replace')
    exp = exp.replace('\r\n', ' ').replace('\r', ' ').replace('\n', ' ')
    word = open(f'{d}/word_{n}', 'rb').read()
    got = str(email.message_from_bytes(b'X-Word: ' + word + b'\r\n\r\n', policy=email.policy.default)['X-Word'])
    if got != exp: bad.append(f'word {n}: {got!r} != {exp!r}')
    for name, field in (('subject', 'Subject'), ('note', 'X-Note')):
        m = email.message_from_bytes(open(f'{d}/{name}_{n}', 'rb').read() + b'\r\n\r\n', policy=email.policy.default)
        h = m[field]
        if str(h) != exp: bad.append(f'{name} {n}: {str(h)!r} != {exp!r}')
        if m.defects or h.defects: bad.append(f'{name} {n}: defects {m.defects} {h.defects}')
        if len(m.keys()) != 1: bad.append(f'{name} {n}: fields {m.keys()}')
print('\n'.join(bad) or 'OK')
)";
    EXPECT_EQ(runPython(dir, script, {dir.path().string(), std::to_string(values.size())}), "OK");
}

TEST(HeaderEncoding, KeepsTheOldFormsWhereTheyAreSound)
{
    // Plain ASCII is left unencoded. In an encoded word a blank becomes _ and a question mark =3F,
    // and the charset is named after the bytes actually found.
    EXPECT_EQ(EncodeHeaderWord("John Smith"), "John Smith");
    EXPECT_EQ(EncodeHeaderWord("J\xF6rg ist da?"), "=?ISO-8859-1?Q?J=F6rg_ist_da=3F?=");
    EXPECT_EQ(EncodeHeaderWord("J\xC3\xB6rg"), "=?UTF-8?Q?J=C3=B6rg?=");
    EXPECT_EQ(EncodeHeaderLine("Subject: Hello"), "Subject: Hello");
    EXPECT_EQ(EncodeHeaderLine("X-Flag:yes"), "X-Flag: yes");
    // Just the display name is encoded; the address must stay readable outside the encoded word.
    EXPECT_EQ(EncodeHeaderLine("Reply-To: J\xC3\xB6rg <j@example.com>"),
              "Reply-To: =?UTF-8?Q?J=C3=B6rg?= <j@example.com>");
    EXPECT_EQ(EncodeHeaderLine("Subject: a\r\nBcc: x@y"), "Subject: a Bcc: x@y");
    // A quoted display name is encoded without its quote marks; a plain one keeps them.
    EXPECT_EQ(EncodeHeaderLine("Reply-To: \"J\xC3\xB6rg \\\"M\\\"\" <j@example.com>"),
              "Reply-To: =?UTF-8?Q?J=C3=B6rg_=22M=22?= <j@example.com>");
    EXPECT_EQ(EncodeHeaderLine("Reply-To: \"Doe, John\" <j@example.com>"), "Reply-To: \"Doe, John\" <j@example.com>");
    EXPECT_EQ(EncodeHeaderLine("Subject: \"caf\xC3\xA9\""), "Subject: =?UTF-8?Q?=22caf=C3=A9=22?=");
    // A field of no known grammar is unstructured: its quote marks are kept as text.
    EXPECT_EQ(EncodeHeaderLine("X-Comment: \"caf\xC3\xA9\" rocks"), "X-Comment: =?UTF-8?Q?=22caf=C3=A9=22?= rocks");
    // Encoding goes word by word here: the first word is ASCII and keeps its quote mark and
    // backslashes, while the closing quote mark is encoded along with the é it touches.
    EXPECT_EQ(EncodeHeaderLine("x-comment: \"a\\\\b \xC3\xA9\""), "x-comment: \"a\\\\b =?UTF-8?Q?=C3=A9=22?=");
    // Counts as an address field, so the quote marks are syntax and vanish, unlike those in
    // X-Comment.
    EXPECT_EQ(EncodeHeaderLine("Mail-Followup-To: \"J\xC3\xB6rg\" <j@example.com>"),
              "Mail-Followup-To: =?UTF-8?Q?J=C3=B6rg?= <j@example.com>");
}

TEST(HeaderEncoding, NeverSplitsAUtf8Character)
{
    // One sign takes nine characters as =E2=82=AC. The frame =?UTF-8?Q? and ?= takes 12 of the 75,
    // which leaves room for seven signs, so 40 signs need at least six words.
    const std::string word = EncodeHeaderWord(repeat("\xE2\x82\xAC", 40)); // 40 euro signs
    static const std::regex encoded(R"(=\?UTF-8\?Q\?((=E2=82=AC)+)\?=)");
    size_t words = 0;
    for (auto it = std::sregex_iterator(word.begin(), word.end(), encoded); it != std::sregex_iterator(); ++it)
        ++words;
    // Without a split the check below would prove nothing about where splits fall.
    EXPECT_GT(words, 1u);
    // The whole output must match: words of complete signs, one blank between them. A sign cut in
    // two would leave a word the pattern refuses.
    EXPECT_TRUE(std::regex_match(word, std::regex(R"((=\?UTF-8\?Q\?(=E2=82=AC)+\?=)( =\?UTF-8\?Q\?(=E2=82=AC)+\?=)*)")))
        << word;
}

// One mailbox as handed to formatMailbox, with the name a reader must get back. The name may be
// Latin-1 or hold line breaks; the expected one is UTF-8 with such breaks turned into a blank.
struct MailboxCase {
    std::string name;
    std::string address;
    std::string expectedName; // as a reader shows it
    // Python's phrase decoder shows a blank between adjacent encoded words, which RFC 2047 6.2
    // says to drop; for such names only the text without blanks is compared.
    bool severalWords = false;
};

TEST(Mailbox, PythonReadsNameAndAddress)
{
    // All of these go into a single To line, so a comma or angle bracket left unprotected in one
    // name would also upset the count and the neighbours.
    const std::vector<MailboxCase> cases = {
        {"", "bare@example.com", ""},
        {"John Smith", "john@example.com", "John Smith"},
        {"Doe, John", "doe@example.com", "Doe, John"},
        {"O'Brien (work)", "ob@example.com", "O'Brien (work)"},
        {"\"Quoted\" back\\slash", "q@example.com", "\"Quoted\" back\\slash"},
        {"Jos\xC3\xA9 M\xC3\xBCller", "jm@example.com", "Jos\xC3\xA9 M\xC3\xBCller"},
        {"Ren\xE9 <Boss>, Jr.", "rene@example.com", "Ren\xC3\xA9 <Boss>, Jr."},
        {"Eve\r\nBcc: evil@example.com", "eve@example.com\r\n", "Eve Bcc: evil@example.com"},
        {"a?b=c_d \xC3\xA9", "x@example.com", "a?b=c_d \xC3\xA9"},
        // A word too long to fold: encoded, so it can be split.
        {std::string(990, 'n'), "long@example.com", std::string(990, 'n'), true},
        {"Doe, " + std::string(990, 'd'), "doe@example.com", "Doe, " + std::string(990, 'd'), true},
        {"White" + std::string(1100, ' ') + "Space", "ws@example.com", "White" + std::string(1100, ' ') + "Space",
         true},
    };
    TempFolder dir;
    std::string line = "To: ";
    for (size_t n = 0; n < cases.size(); ++n) {
        line += (n > 0 ? ", " : "") + formatMailbox(cases[n].name, cases[n].address);
        writeBytes(dir.file("name_" + std::to_string(n)), cases[n].expectedName);
        // An empty file means an exact comparison, since Python takes an empty string as false.
        writeBytes(dir.file("split_" + std::to_string(n)), cases[n].severalWords ? "1" : "");
        std::string address = cases[n].address;
        // Drops the line ends that formatMailbox must not pass on. If nothing else were in the
        // address, npos + 1 is 0 and all of it would go.
        address.erase(address.find_last_not_of("\r\n") + 1);
        writeBytes(dir.file("addr_" + std::to_string(n)), address);
    }
    EXPECT_EQ(formatMailbox("", "bare@example.com"), "bare@example.com");
    EXPECT_EQ(formatMailbox("Doe, John", "d@x"), "\"Doe, John\" <d@x>");
    // Holds even for the names of 990 letters, which have no blank to fold at and so must have
    // been split into encoded words.
    for (const std::string& physical : splitLines(folded(line)))
        EXPECT_LE(physical.size(), 78u) << physical;
    writeBytes(dir.file("message"), folded(line) + "\r\n\r\n");
    // The number of addresses is checked first, because the loop pairs them with the files by
    // position.
    const std::string script = R"(import sys, email, email.policy
d, count = sys.argv[1], int(sys.argv[2])
m = email.message_from_bytes(open(f'{d}/message', 'rb').read(), policy=email.policy.default)
bad = []
addrs = m['To'].addresses
if len(addrs) != count: bad.append(f'{len(addrs)} addresses: {addrs}')
for n, a in enumerate(addrs):
    name = open(f'{d}/name_{n}', 'rb').read().decode()
    addr = open(f'{d}/addr_{n}', 'rb').read().decode()
    got = a.display_name
    if open(f'{d}/split_{n}').read():
        got, name = got.replace(' ', ''), name.replace(' ', '')
    if got != name: bad.append(f'{n}: {got!r} != {name!r}')
    if a.addr_spec != addr: bad.append(f'{n}: {a.addr_spec!r} != {addr!r}')
if m['To'].defects: bad.append(f'defects {m["To"].defects}')
print('\n'.join(bad) or 'OK')
)";
    EXPECT_EQ(runPython(dir, script, {dir.path().string(), std::to_string(cases.size())}), "OK");
}

TEST(Parameter, PythonReadsTheFileName)
{
    // Quote marks and backslashes come in long runs because escaping lengthens them: a piece has
    // to be measured in its written form, and a cut may not part a backslash from the character it
    // protects.
    const std::vector<std::string> names = {"report.pdf",
                                            "with blank and \"quotes\" and back\\slash.txt",
                                            repeat("long-name-", 30) + ".bin",
                                            "B\xC3\xBCro \xE2\x82\xAC.txt",
                                            repeat("\xC3\xA4", 120) + ".txt",
                                            "latin \xE9t\xE9.txt",
                                            "line\nbreak\r.txt",
                                            "q" + repeat("\"", 100) + ".txt",
                                            repeat("a\\\"", 50) + ".txt",
                                            allBytes().substr(1)};
    TempFolder dir;
    for (size_t n = 0; n < names.size(); ++n) {
        const std::string line = folded("Content-Disposition: attachment; " + encodeParameter("filename", names[n]));
        for (const std::string& physical : splitLines(line))
            EXPECT_LE(physical.size(), 78u) << physical;
        writeBytes(dir.file("in_" + std::to_string(n)), names[n]);
        writeBytes(dir.file("out_" + std::to_string(n)), line + "\r\n\r\n");
    }
    // Line breaks are not replaced in the expected name, unlike in the header values: a file name
    // must come back with its CR and LF, though neither may appear raw in the field.
    const std::string script = R"(import sys, email, email.policy
d, count = sys.argv[1], int(sys.argv[2])
bad = []
for n in range(count):
    raw = open(f'{d}/in_{n}', 'rb').read()
    try:
        exp = raw.decode('utf-8')
    except UnicodeDecodeError:
        exp = raw.decode('cp1252' if any(0x80 <= b <= 0x9F for b in raw) else 'latin-1', errors='replace')
    m = email.message_from_bytes(open(f'{d}/out_{n}', 'rb').read(), policy=email.policy.default)
    got = m.get_filename()
    if got != exp: bad.append(f'{n}: {got!r} != {exp!r}')
print('\n'.join(bad) or 'OK')
)";
    EXPECT_EQ(runPython(dir, script, {dir.path().string(), std::to_string(names.size())}), "OK");
}

TEST(Folding, BreaksAtBlanksAndUnfoldsToTheSameLine)
{
    // Covers words too long for a line, runs of blanks, white space at the end, and tabs beside
    // blanks. A continuation line must open with a blank, so a tab alone is no place to fold.
    const std::vector<std::string> lines = {"Subject: short",
                                            "Subject: " + repeat("word ", 50) + "end",
                                            "X-Long: " + repeat("x", 100) + " tail " + repeat("y", 90),
                                            "X-Blanks:    many     blanks    " + repeat("z ", 60),
                                            "X-Trailing: text" + std::string(100, ' '),
                                            "X-Tabs: a" + repeat(" \t", 60) + " b",
                                            "X-Tabs2: " + repeat("word\t ", 30) + "end"};
    for (const std::string& line : lines) {
        std::vector<std::string> physical = foldHeaderLine(line);
        std::string joined;
        for (size_t i = 0; i < physical.size(); ++i) {
            // Physical lines are joined without anything between them: folding may insert line
            // breaks but must not add, drop or change a blank.
            joined += physical[i];
            if (i > 0) {
                EXPECT_EQ(physical[i][0], ' ');
            }
            // A line of white space alone could be taken for the end of the header. The 100 blanks
            // of X-Trailing therefore have to stay with the text before them.
            EXPECT_NE(physical[i].find_first_not_of(" \t"), std::string::npos) << physical[i];
            // The blank after the field name is no place to fold.
            const size_t from = i == 0 ? line.find(": ") + 2 : 1;
            // The search starts behind the field name on the first line and behind the opening
            // blank on the others; without a further blank the line had no place to break.
            const bool unbreakable = physical[i].find(' ', from) == std::string::npos;
            // White space at a fold goes to the next line as a whole, so none is left at a line's
            // end where transport could strip it. The last line is exempt, as the field itself may
            // end in blanks.
            if (i + 1 < physical.size()) {
                EXPECT_NE(physical[i].back(), ' ');
                EXPECT_NE(physical[i].back(), '\t');
            }
            if (!unbreakable && i + 1 < physical.size()) {
                EXPECT_LE(physical[i].size(), 78u) << physical[i];
            }
        }
        EXPECT_EQ(joined, line);
    }
}

TEST(Charset, NamesTheRealCharset)
{
    // Bytes that are not valid UTF-8 are named by their range: one from 0x80 to 0x9F makes it
    // windows-1252, otherwise ISO-8859-1. So the overlong C0 AF is ISO-8859-1, while the surrogate
    // ED A0 80 is windows-1252 because of its 80.
    EXPECT_STREQ(charsetOf("plain text\r\n"), "us-ascii");
    EXPECT_STREQ(charsetOf("caf\xC3\xA9"), "UTF-8");
    EXPECT_STREQ(charsetOf("caf\xE9"), "ISO-8859-1");
    EXPECT_STREQ(charsetOf("\xC0\xAF"), "ISO-8859-1");           // overlong
    EXPECT_STREQ(charsetOf("\xED\xA0\x80"), "windows-1252");     // surrogate
    EXPECT_STREQ(charsetOf("\xF4\x90\x80\x80"), "windows-1252"); // above U+10FFFF
    EXPECT_STREQ(charsetOf("\x93Quoted\x94 caf\xE9"), "windows-1252");
    EXPECT_STREQ(charsetOf("\xF0\x9F\x98\x80"), "UTF-8");
    EXPECT_STREQ(charsetOf("cut \xC3"), "ISO-8859-1");
}

// The scans go several bytes at a time, so a telling byte is tried at every place in a word and at the end.
TEST(Charset, FindsTheTellingBytesWhereverTheyStand)
{
    // DEL (7F) is expected to count as a high byte although it is ASCII, which is why it is not
    // us-ascii here. The pairs at the edges differ by one step: E0 A0 80 is the first valid form,
    // E0 9F BF the last overlong one.
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"", "us-ascii"},
        {"\x7F", "UTF-8"},
        {"\xC3\xA9", "UTF-8"},
        {"\xE2\x82\xAC", "UTF-8"},
        {"\xF0\x9F\x98\x80", "UTF-8"},
        {"\xE9", "ISO-8859-1"},
        {"\xC0\xAF", "ISO-8859-1"},
        {"\xC3(", "ISO-8859-1"},
        // the edges of the overlong, surrogate and out-of-range forms
        {"\xE0\xA0\x80", "UTF-8"},
        {"\xE0\x9F\xBF", "windows-1252"},
        {"\xED\x9F\xBF", "UTF-8"},
        {"\xED\xA0\x80", "windows-1252"},
        {"\xF0\x90\x80\x80", "UTF-8"},
        {"\xF0\x8F\xBF\xBF", "windows-1252"},
        {"\xF4\x8F\xBF\xBF", "UTF-8"},
        {"\xF4\x90\x80\x80", "windows-1252"},
        {"\xF5\x80\x80\x80", "windows-1252"},
    };
    for (const auto& [piece, charset] : cases) {
        // Up to 17 letters before the piece move it through all places of an 8- or 16-byte word
        // and across into the next. The letters after it decide whether it is met in a full word
        // or in the tail.
        for (size_t before = 0; before <= 17; ++before) {
            for (size_t after : {size_t(0), size_t(1), size_t(9)}) {
                const std::string text = std::string(before, 'a') + piece + std::string(after, 'b');
                EXPECT_STREQ(charsetOf(text), charset) << before << " " << after;
                EXPECT_EQ(HasHighBytes(text), !piece.empty()) << before;
            }
        }
    }
    EXPECT_STREQ(charsetOf(std::string(16, 'a') + "\xC3"), "ISO-8859-1"); // cut at the end
}

// The writer checks the lines of the text one by one; that must judge as the joined text does.
TEST(Text, LinesAreJudgedAsTheirJoinedText)
{
    // A character may not join across lines: C3 and A9 in two lines have a CR LF between them and
    // are not UTF-8. A line may hold breaks of its own, and then length counts from break to
    // break, so the 999 letters c tell.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"plain", ""},
        {"abc\r"},
        {"a\r\nb"},
        {"a\nb"},
        {"", "\n"},
        {std::string(998, 'a')},
        {std::string(999, 'a')},
        {"x", std::string(998, 'b') + "\r\n" + std::string(999, 'c')},
        {"caf\xC3\xA9", "ok"},
        {"caf\xC3", "\xA9"},
        {"\xE9"},
    };
    for (const auto& lines : cases) {
        std::string joined;
        // The last line gets its CR LF too, so no lines at all give an empty text while one empty
        // line gives "\r\n".
        for (const std::string& line : lines)
            joined += line + "\r\n";
        EXPECT_EQ(needsQuotedPrintable(lines), needsQuotedPrintable(joined)) << joined;
        EXPECT_STREQ(charsetOf(lines), charsetOf(joined)) << joined;
    }
}

// A text is judged block by block, as sent or as a file; that must judge as the whole text does,
// wherever the cuts fall.
TEST(Text, ScanInBlocksJudgesAsTheWholeText)
{
    std::vector<std::string> texts = byteStrings();
    // Adds limits and cuts: 998 and 999 letters, characters broken off at the end, lone CRs, and a
    // CR as the last byte, where the scan cannot yet know whether an LF follows.
    for (const std::string& extra :
         {std::string("caf\xC3"), std::string("\xA9 ok\r\n"), std::string(998, 'a') + "\r\n",
          std::string(999, 'a') + "\r\n", std::string("a\r\r\n"), std::string("nul\0\r\n", 6),
          std::string("\x93q\x94\r\n"), std::string("ends in cr\r"), std::string(1200, 'b'),
          std::string("bare\rreturn, then a line end\r\nnext\r\n"), std::string("bare\nfeed\r\n")})
        texts.push_back(extra);
    for (const std::string& extra :
         {std::string("lone\nfeeds\n\nend"), std::string("ends in cr lf\r"), std::string("cr\r\r\nthen"),
          std::string(999, 'f') + "\n", std::string(998, 'f') + "\n" + std::string(998, 'g'), std::string("\n"),
          std::string(40, '\n') + std::string(40, '\r') + "\n", std::string("caf\xC3\xA9\nGr\xC3\xBC\xC3\x9F\n")})
        texts.push_back(extra);
    for (const std::string& text : texts) {
        // A file is judged as the text it is sent as: its lines, each ended by CR LF.
        std::string sent;
        for (const std::string& line : splitTextLines(text))
            sent += line + "\r\n";
        // Blocks of 1 part every CR LF and every character. 3 and 17 keep shifting against the
        // 16-byte steps, and 2048 takes the short texts whole.
        for (size_t block : {size_t(1), size_t(3), size_t(17), size_t(2048)}) {
            // Both scans get the same bytes in the same blocks. The first judges them as they are,
            // the second as the lines they will be sent as, so it is measured against sent.
            TextScan scan("=_B"), file("=_B", TextScan::Form::File);
            for (size_t i = 0; i < text.size(); i += block) {
                scan.add(text.data() + i, std::min(block, text.size() - i));
                file.add(text.data() + i, std::min(block, text.size() - i));
            }
            EXPECT_EQ(scan.size(), text.size());
            EXPECT_EQ(scan.needsQuotedPrintable(), needsQuotedPrintable(text)) << block << " " << text.substr(0, 40);
            EXPECT_STREQ(scan.charset(), charsetOf(text)) << block << " " << text.substr(0, 40);
            EXPECT_EQ(scan.holdsBoundary(), text.find("=_B") != std::string::npos);
            // Compared with sent, not with text: the size must already count line ends as they go
            // out, or a size announced from it would be wrong.
            EXPECT_EQ(file.size(), sent.size()) << block << " " << text.substr(0, 40);
            EXPECT_EQ(file.needsQuotedPrintable(), needsQuotedPrintable(sent)) << block << " " << text.substr(0, 40);
            EXPECT_STREQ(file.charset(), charsetOf(sent)) << block << " " << text.substr(0, 40);
            EXPECT_EQ(file.holdsBoundary(), sent.find("=_B") != std::string::npos);
        }
    }
    // The boundary is found across any cut.
    const std::string text = std::string(100, 'x') + "--=_Scoffler_0123456789" + std::string(50, 'y');
    // The boundary has 21 characters. Smaller blocks spread it over several calls, so the scan has
    // to carry a partial match along; larger ones cut it in two or hold it whole.
    for (size_t block = 1; block <= 30; ++block) {
        TextScan scan("=_Scoffler_0123456789");
        for (size_t i = 0; i < text.size(); i += block)
            scan.add(text.data() + i, std::min(block, text.size() - i));
        EXPECT_TRUE(scan.holdsBoundary()) << block;
    }
}

TEST(Text, NeedsQuotedPrintableOnlyWhenItCannotTravelAsItIs)
{
    // A line may have 998 characters without its CR LF, the limit of RFC 5322. Control characters
    // such as NUL, ESC and form feed call for encoding as well, a tab does not.
    EXPECT_FALSE(needsQuotedPrintable("Hello\r\nWorld\r\n"));
    EXPECT_FALSE(needsQuotedPrintable(std::string(998, 'a') + "\r\n"));
    EXPECT_TRUE(needsQuotedPrintable(std::string(999, 'a') + "\r\n"));
    EXPECT_TRUE(needsQuotedPrintable("caf\xE9\r\n"));
    EXPECT_TRUE(needsQuotedPrintable("bare\nline feed\r\n"));
    EXPECT_TRUE(needsQuotedPrintable("bare\rreturn\r\n"));
    EXPECT_TRUE(needsQuotedPrintable(std::string("nul\0\r\n", 6)));
    EXPECT_TRUE(needsQuotedPrintable("esc\x1b[2J\r\n"));
    EXPECT_TRUE(needsQuotedPrintable("form\ffeed\r\n"));
    EXPECT_FALSE(needsQuotedPrintable("tab\tstays\r\n"));
}

TEST(MailDate, UsesTheLocalNumericZoneAndEnglishNames)
{
    const char* old = std::getenv("TZ");
    // Copied, because the setenv calls below may invalidate the string getenv returned. After them
    // old serves just to tell whether TZ was set.
    const std::string saved = old ? old : "";
    struct Case {
        const char* zone;
        std::time_t time;
        const char* expected;
    };
    // POSIX zones count west of Greenwich as positive, so EST5 is -0500 and IST-5:30 is +0530.
    // Time 0 in EST5 also falls into the day, month and year before, so the whole date must be
    // local and not just the hour.
    for (const Case& c :
         {Case{"UTC0", 0, "Thu, 01 Jan 1970 00:00:00 +0000"}, Case{"EST5", 0, "Wed, 31 Dec 1969 19:00:00 -0500"},
          Case{"IST-5:30", 1798761600, "Fri, 01 Jan 2027 05:30:00 +0530"},
          // An offset with seconds has no numeric form; the time is said in UTC, exactly.
          Case{"LMT-0:19:32", 1798761600, "Fri, 01 Jan 2027 00:00:00 +0000"}}) {
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        EXPECT_EQ(formatMailDate(c.time), c.expected) << c.zone;
    }
    // An unset TZ is not the same as an empty one, so it is removed rather than set to "". The
    // tzset after it makes the C library take up the restored zone for later tests.
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(FileName, IsThePartAfterTheLastSlash)
{
    EXPECT_EQ(fileNamePart("/home/me/report.pdf"), "report.pdf");
    EXPECT_EQ(fileNamePart("report.pdf"), "report.pdf");
    EXPECT_EQ(fileNamePart("dir/"), "");
    // The name is limited to 255 bytes. In the next case the ä fills bytes 255 and 256 of 257, so
    // a cut at 255 would halve it and the name ends at 254 instead.
    EXPECT_EQ(fileNamePart(std::string(300, 'a')).size(), 255u);
    EXPECT_EQ(fileNamePart(std::string(254, 'a') + "\xC3\xA4" + "b").size(), 254u);
}

} // namespace
