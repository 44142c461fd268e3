#include "platform/Utf8.h"

#include <QStringDecoder>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>
#include <vector>

namespace {

// What the windows take for UTF-8: Qt's own decoder, as toQString() runs it (into a buffer here,
// to spare tens of millions of strings).
bool qtTakesForUtf8(std::string_view bytes)
{
    static QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QChar out[8];
    utf8.resetState();
    utf8.appendToBuffer(out, QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return !utf8.hasError();
}

// The bytes where UTF-8 changes its mind: ASCII, continuation bytes and their sub-ranges after
// E0, ED, F0 and F4, the two-, three- and four-byte leads and what is never valid.
constexpr unsigned char kEdges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                    0xC0, 0xC2, 0xE0, 0xED, 0xF0, 0xF4, 0xF5, 0xFF};

// A sequence after fourteen bytes of ASCII: alone, and across the end of the sixteen-byte block
// where the validator leaves its fast path.
class Probe {
public:
    // The first disagreement with Qt is reported; false after it, to stop the sweep.
    bool agrees(std::initializer_list<unsigned char> sequence)
    {
        size_t n = 0;
        for (unsigned char byte : sequence)
            m_bytes[kPadding + n++] = static_cast<char>(byte);
        const std::string_view alone(m_bytes + kPadding, n);
        const std::string_view inText(m_bytes, kPadding + n);
        const bool qt = qtTakesForUtf8(alone);
        if (isValidUtf8(alone) == qt && isValidUtf8(inText) == qt)
            return true;
        ADD_FAILURE() << "bytes " << testing::PrintToString(std::vector<unsigned char>(sequence)) << ": Qt says " << qt
                      << ", alone " << isValidUtf8(alone) << ", after ASCII " << isValidUtf8(inText);
        return false;
    }

private:
    static constexpr size_t kPadding = 14;
    char m_bytes[kPadding + 4] = "aaaaaaaaaaaaaa";
};

} // namespace

// Every sequence of one to three bytes, and every four-byte one whose last two bytes are edges:
// the validator agrees with Qt's decoder on each, so the windows and the mail never take one text
// two ways.
TEST(Utf8, AgreesWithQtOnEverySequenceOfOneToFourBytes)
{
    Probe probe;
    for (int a = 0; a < 256; ++a) {
        const auto x = static_cast<unsigned char>(a);
        ASSERT_TRUE(probe.agrees({x}));
        for (int b = 0; b < 256; ++b) {
            const auto y = static_cast<unsigned char>(b);
            ASSERT_TRUE(probe.agrees({x, y}));
            for (int c = 0; c < 256; ++c)
                ASSERT_TRUE(probe.agrees({x, y, static_cast<unsigned char>(c)}));
            for (unsigned char z : kEdges)
                for (unsigned char w : kEdges)
                    ASSERT_TRUE(probe.agrees({x, y, z, w}));
        }
    }
}

// Latin text, where the validator checks 32 or 16 bytes at once, carries a character across the
// blocks' ends: shifted by every padding, and with each byte in turn replaced by an edge. The euro
// sign, three bytes, sends it back to the byte-wise check, and it must come back to the wide ones.
TEST(Utf8, AgreesWithQtOnLatinTextAcrossBlocks)
{
    static QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    std::vector<QChar> out;
    auto qtTakes = [&](const std::string& bytes) {
        out.resize(bytes.size() + 4);
        utf8.resetState();
        utf8.appendToBuffer(out.data(), QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
        return !utf8.hasError();
    };
    const std::string latin = "Gr\xC3\xBC\xC3\x9F"
                              "e K\xC3\xA4se \xC3\xBC"
                              "ber fa\xC3\xA7"
                              "ade \xC3\xB6l \xE2\x82\xAC tr\xC3\xA8s";
    for (size_t padding = 0; padding <= 32; ++padding) {
        const std::string text = std::string(padding, 'a') + latin + latin + latin;
        ASSERT_TRUE(isValidUtf8(text)) << padding;
        for (size_t at = padding; at < text.size(); ++at)
            for (unsigned char edge : kEdges) {
                std::string changed = text;
                changed[at] = static_cast<char>(edge);
                ASSERT_EQ(isValidUtf8(changed), qtTakes(changed)) << padding << " " << at << " " << int(edge);
            }
    }
}
