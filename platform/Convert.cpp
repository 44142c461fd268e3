/*
 * Parses in one pass, from blanks through sign and '$' to digits, and gives up at the first
 * character that does not fit. StrToInt turns that empty result into an exception whose text
 * formatMessage builds.
 */
#include "platform/Convert.h"

#include "platform/Error.h"

#include <cctype>

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string formatMessage(const char* format, const std::string& argument)
{
    std::string text(format);
    if (auto at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, argument);
    return text;
}

std::optional<int32_t> tryStrToInt(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && text[i] == '$') {
        hex = true;
        ++i;
    }
    if (i == text.size())
        return std::nullopt;

    uint64_t value = 0;
    // Bounds the magnitude before the sign is applied: -2147483648 passes, 2147483648 does not.
    const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    for (; i < text.size(); ++i) {
        int digit = hex ? hexDigit(text[i]) : (std::isdigit(static_cast<unsigned char>(text[i])) ? text[i] - '0' : -1);
        if (digit < 0)
            return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        if (value > limit)
            return std::nullopt;
    }
    // Negated as unsigned, where wrapping is defined: 0x80000000 stays itself and reads as
    // -2147483648. Without a sign, $FFFFFFFF reads as -1.
    uint32_t bits = static_cast<uint32_t>(value);
    if (negative)
        bits = 0u - bits;
    return static_cast<int32_t>(bits);
}

int32_t StrToInt(std::string_view text)
{
    if (auto value = tryStrToInt(text))
        return *value;
    throw EConvertError(formatMessage(kInvalidInteger, std::string(text)));
}
