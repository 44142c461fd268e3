/*
 * Turns the lines of an EHLO reply into flags, a size limit and a list of login mechanisms.
 * parse() feeds the lines in order to readLine(), which drops the first, strips the code, splits
 * the rest into words and acts on the upper-cased first word. The words are views into the
 * caller's line, so names that are kept are copied into strings. offersMechanism() relies on those
 * names being stored in upper case.
 */
#include "mail/EhloReply.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The blank-separated words of a text.
std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i]))
            ++i;
        const size_t start = i;
        while (i < text.size() && !isBlank(text[i]))
            ++i;
        // Trailing blanks leave start equal to i at the end of the text, which must not add an
        // empty word.
        if (i > start)
            out.push_back(text.substr(start, i - start));
    }
    return out;
}

// A SASL mechanism name is upper-case letters, digits, "-" and "_", at most 20 characters (RFC 4422 3.1).
bool isMechanismName(std::string_view name)
{
    if (name.empty() || name.size() > 20)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

} // namespace

void EhloReply::readLine(std::string_view line)
{
    // The count is never reset, so a second reply needs a fresh object, or its greeting would be
    // read as a keyword.
    if (m_lines++ == 0)
        return;
    if (line.size() < 3 || line.substr(0, 3) != "250" || (line.size() > 3 && line[3] != '-' && line[3] != ' '))
        return;
    std::string_view text = line.size() > 4 ? line.substr(4) : std::string_view();
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\r'))
        text.remove_suffix(1);

    std::vector<std::string_view> parts = words(text);
    if (parts.empty())
        return;
    std::string keyword = upper(parts.front());
    // The draft form "AUTH=PLAIN LOGIN" that old Outlook clients needed: the first mechanism
    // follows the "=".
    if (keyword.rfind("AUTH=", 0) == 0) {
        // upper() keeps the length, so the same five characters can be cut from the original word:
        // "AUTH=PLAIN" leaves "PLAIN", and "AUTH=" alone leaves an empty word, dropped below.
        parts.front().remove_prefix(5);
        keyword = "AUTH";
        if (parts.front().empty())
            parts.erase(parts.begin());
    } else {
        parts.erase(parts.begin());
    }

    if (keyword == "STARTTLS") {
        starttls = true;
    } else if (keyword == "AUTH") {
        auth = true;
        for (std::string_view part : parts) {
            if (!isMechanismName(part))
                continue;
            std::string name = upper(part);
            // A server may send both AUTH forms, so a name already listed is skipped.
            if (std::find(authMechanisms.begin(), authMechanisms.end(), name) == authMechanisms.end())
                authMechanisms.push_back(std::move(name));
        }
    } else if (keyword == "SIZE") {
        size = true;
        sizeLimit = 0;
        if (!parts.empty()) {
            uint64_t value = 0;
            const char* first = parts.front().data();
            const char* last = first + parts.front().size();
            const auto [end, error] = std::from_chars(first, last, value);
            // A number past 64 bits becomes the largest limit, which no message size can exceed in
            // tooLarge(); "100x" stops before the end and leaves 0.
            if (error == std::errc::result_out_of_range)
                sizeLimit = std::numeric_limits<uint64_t>::max();
            else if (error == std::errc() && end == last)
                sizeLimit = value;
        }
    } else if (keyword == "PIPELINING") {
        pipelining = true;
    } else if (keyword == "8BITMIME") {
        eightBitMime = true;
    } else if (keyword == "SMTPUTF8") {
        smtpUtf8 = true;
    } else if (keyword == "ENHANCEDSTATUSCODES") {
        enhancedStatusCodes = true;
    }
}

EhloReply EhloReply::parse(const std::vector<std::string>& lines)
{
    EhloReply reply;
    for (const std::string& line : lines)
        reply.readLine(line);
    return reply;
}

bool EhloReply::offersMechanism(std::string_view name) const
{
    const std::string wanted = upper(name);
    return std::find(authMechanisms.begin(), authMechanisms.end(), wanted) != authMechanisms.end();
}
