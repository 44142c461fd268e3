/*
 * Converts between UTF-16 bytes in either order and UTF-8, one code point at a time. Each
 * direction decodes a whole character first and then hands it to appendUtf8 or appendUtf16. Bad
 * UTF-16 gives no result at all, while bad UTF-8 falls back to one unit per byte.
 */
#include "platform/Utf16.h"

#include "platform/Utf8.h"

#include <cstdint>

namespace {

// The caller makes sure that byte i + 1 exists. Bytes 3D D8 give 0xD83D in little-endian order.
uint32_t unitAt(std::string_view bytes, size_t i, ByteOrder order)
{
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    return order == ByteOrder::LittleEndian ? first | second << 8 : first << 8 | second;
}

void appendUnit(std::string& out, uint32_t unit, ByteOrder order)
{
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    if (order == ByteOrder::LittleEndian) {
        out += low;
        out += high;
    } else {
        out += high;
        out += low;
    }
}

// The lead byte tells the length and each further byte carries six bits: U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void appendUtf16(std::string& out, uint32_t c, ByteOrder order)
{
    if (c < 0x10000) {
        appendUnit(out, c, order);
        return;
    }
    // Leaves 20 bits, ten for each surrogate: U+1F600 gives 0xF600, hence D83D and DE00.
    c -= 0x10000;
    appendUnit(out, 0xD800 | c >> 10, order);
    appendUnit(out, 0xDC00 | (c & 0x3FF), order);
}

} // namespace

std::optional<std::string> utf16ToUtf8(std::string_view bytes, ByteOrder order)
{
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); i += 2) {
        uint32_t c = unitAt(bytes, i, order);
        // A low surrogate is consumed together with its high one below, so one met here has no
        // partner.
        if (c >= 0xDC00 && c <= 0xDFFF)
            return std::nullopt;
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A pair takes bytes i to i + 3.
            if (i + 3 >= bytes.size())
                return std::nullopt;
            const uint32_t low = unitAt(bytes, i + 2, order);
            if (low < 0xDC00 || low > 0xDFFF)
                return std::nullopt;
            // Reverses appendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::string utf8ToUtf16(std::string_view text, ByteOrder order)
{
    std::string out;
    // Enough for any text, since no UTF-8 byte yields more than two bytes of UTF-16.
    out.reserve(text.size() * 2);
    // This check covers the whole text, so the loop below can trust lead bytes and read
    // continuation bytes without testing bounds.
    if (!isValidUtf8(text)) {
        for (const char byte : text)
            appendUnit(out, static_cast<unsigned char>(byte), order);
        return out;
    }
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Keeps the lead byte's payload bits; E2 82 AC goes 0x2, 0x82, 0x20AC.
        uint32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (size_t k = 1; k < length; ++k)
            c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        appendUtf16(out, c, order);
        i += length;
    }
    return out;
}
