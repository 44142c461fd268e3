/*
 * Checks the UTF-8 and UTF-16 conversions against Qt: random texts are turned into expected bytes
 * by a helper and compared in both directions and both byte orders, and one fixed text covers
 * input that is not UTF-8.
 */
#include "platform/Utf16.h"

#include <QString>
#include <gtest/gtest.h>

#include <random>

namespace {

std::string littleEndianBytes(const QString& text)
{
    std::string bytes;
    for (const QChar c : text) {
        // Shifts give the low byte first on any machine: U+20AC becomes AC 20.
        bytes += static_cast<char>(c.unicode() & 0xFF);
        bytes += static_cast<char>(c.unicode() >> 8);
    }
    return bytes;
}

// Random texts over every plane, surrogate pairs included, agree with Qt both ways.
TEST(Utf16, AgreesWithQtBothWays)
{
    // The fixed seed repeats the same texts on every run.
    std::mt19937 random(7);
    std::uniform_int_distribution<uint32_t> codePoint(1, 0x10FFFF);
    for (int round = 0; round < 2000; ++round) {
        QString text;
        for (int i = 0; i < 8; ++i) {
            uint32_t c = codePoint(random);
            // Surrogates are no characters on their own and have no valid UTF-8 form.
            if (c >= 0xD800 && c <= 0xDFFF)
                c = 0xFFFD;
            text += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
        }
        const std::string utf8 = text.toStdString();
        const std::string little = littleEndianBytes(text);
        ASSERT_EQ(utf8ToUtf16(utf8, ByteOrder::LittleEndian), little);
        ASSERT_EQ(utf16ToUtf8(little, ByteOrder::LittleEndian), utf8);
        std::string big = little;
        for (size_t i = 0; i < big.size(); i += 2)
            std::swap(big[i], big[i + 1]);
        ASSERT_EQ(utf8ToUtf16(utf8, ByteOrder::BigEndian), big);
        ASSERT_EQ(utf16ToUtf8(big, ByteOrder::BigEndian), utf8);
    }
}

TEST(Utf16, TextThatIsNoUtf8IsTakenAsLatin1)
{
    // The explicit length 12 keeps the zero bytes, at which a plain literal would end.
    EXPECT_EQ(utf8ToUtf16("gar\xE7on", ByteOrder::LittleEndian), std::string("g\0a\0r\0\xE7\0o\0n\0", 12));
}

} // namespace
