/*
 * Splits an entry at its first colon and stops at the first fault met: empty entry, bad byte in
 * the name, missing colon, empty name, excess length.
 */
#include "mail/HeaderField.h"

namespace {

std::optional<HeaderField> refuse(std::string* why, const char* reason)
{
    if (why != nullptr)
        *why = reason;
    return std::nullopt;
}

} // namespace

std::optional<HeaderField> parseHeaderField(std::string_view entry, std::string* why)
{
    if (entry.empty())
        return refuse(why, HeaderEmpty);
    // Without a colon this is npos and the name becomes the whole entry, so "Subject" passes the
    // loop and fails at the colon check.
    size_t colon = entry.find(':');
    // The name is checked before the colon is looked for, so "To x" names the blank, the real fault.
    std::string_view name = entry.substr(0, colon);
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (byte == ' ' || byte == '\t')
            return refuse(why, HeaderBlankInName);
        if (byte < 32 || byte == 127)
            return refuse(why, HeaderControlInName);
        if (byte > 127)
            return refuse(why, HeaderNonAsciiName);
    }
    if (colon == std::string_view::npos)
        return refuse(why, HeaderNoColon);
    if (colon == 0)
        return refuse(why, HeaderEmptyName);
    if (colon > maxHeaderName)
        return refuse(why, HeaderNameTooLong);
    // For "X-A:" start equals the size, where substr gives an empty value instead of throwing.
    size_t start = colon + 1;
    while (start < entry.size() && (entry[start] == ' ' || entry[start] == '\t'))
        ++start;
    return HeaderField{std::string(name), std::string(entry.substr(start))};
}
