#include "mail/EnvelopeCheck.h"

#include "mail/Encoders.h"
#include "mail/MailCodes.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

// Where a quoted local part ends (the position after its closing quote), or 0 when the address
// does not begin with one.
size_t quotedLocalPartEnd(const std::string& address)
{
    if (address.empty() || address[0] != '"')
        return 0;
    for (size_t i = 1; i < address.size(); ++i) {
        if (address[i] == '\\')
            ++i;
        else if (address[i] == '"')
            return i + 1;
    }
    return 0; // never closed: every character counts as outside
}

bool isLetterOrDigit(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// RFC 5321 atext; bytes above 127 are the UTF-8 of RFC 6531 (checked before this is asked).
bool isAtext(unsigned char c)
{
    return isLetterOrDigit(c) || c >= 0x80 || std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr;
}

std::string named(unsigned char c, const char* where)
{
    return std::string("\"") + static_cast<char>(c) + "\" " + where;
}

// Letter-digit-hyphen labels joined by dots, no label beginning or ending with a hyphen (a
// U-label's bytes above 127 count as letters).
std::string domainFault(std::string_view domain)
{
    if (domain.empty())
        return "no domain after the \"@\"";
    for (size_t start = 0;;) {
        const size_t dot = std::min(domain.find('.', start), domain.size());
        const std::string_view label = domain.substr(start, dot - start);
        if (label.empty())
            return "misplaced dot in the domain";
        for (unsigned char c : label)
            if (!isLetterOrDigit(c) && c < 0x80 && c != '-')
                return named(c, "in the domain");
        if (label.front() == '-' || label.back() == '-')
            return "hyphen at the start or end of a domain label";
        if (dot == domain.size())
            return {};
        start = dot + 1;
    }
}

// "[" IPv4 "]", "[IPv6:" IPv6 "]", or a general literal "[tag:text]".
std::string literalFault(std::string_view literal)
{
    if (literal.size() < 2 || literal.back() != ']')
        return "not an address literal";
    const std::string_view inner = literal.substr(1, literal.size() - 2);
    if (inner.find_first_of("[]\\") != std::string_view::npos)
        return "not an address literal";
    in_addr v4{};
    if (inet_pton(AF_INET, std::string(inner).c_str(), &v4) == 1)
        return {};
    const size_t colon = inner.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == inner.size())
        return "not an address literal";
    const std::string_view tag = inner.substr(0, colon);
    if (tag.size() == 4 && std::equal(tag.begin(), tag.end(), "IPv6", [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
        in6_addr v6{};
        return inet_pton(AF_INET6, std::string(inner.substr(colon + 1)).c_str(), &v6) == 1 ? std::string()
                                                                                           : "not an IPv6 address";
    }
    if (tag.back() == '-' || !std::all_of(tag.begin(), tag.end(), [](char c) {
            return isLetterOrDigit(static_cast<unsigned char>(c)) || c == '-';
        }))
        return "not an address literal";
    for (unsigned char c : inner.substr(colon + 1))
        if (c < 33 || c > 126)
            return "not an address literal";
    return {};
}

// Why the address is no RFC 5321 Mailbox, or empty when it is one.
std::string mailboxFault(std::string_view address)
{
    size_t at = 0;
    if (address.front() == '"') {
        // Quoted-string: qtextSMTP and quoted-pairSMTP (a backslash and any printable character).
        size_t i = 1;
        for (; i < address.size() && address[i] != '"'; ++i)
            if (address[i] == '\\')
                ++i;
        if (i >= address.size())
            return "quote never closed";
        at = i + 1;
        if (at == address.size())
            return "no \"@\" and domain";
        if (address[at] != '@')
            return "text between the quoted local part and the \"@\"";
    } else {
        // Dot-string: atoms joined by dots.
        at = address.find('@');
        const std::string_view local = address.substr(0, at);
        for (unsigned char c : local)
            if (c != '.' && !isAtext(c))
                return named(c, "outside quotes");
        if (at == std::string_view::npos)
            return "no \"@\" and domain";
        if (local.empty())
            return "nothing before the \"@\"";
        if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos)
            return "misplaced dot before the \"@\"";
    }
    const std::string_view domain = address.substr(at + 1);
    return !domain.empty() && domain.front() == '[' ? literalFault(domain) : domainFault(domain);
}

} // namespace

bool isAscii(const std::string& text)
{
    return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7f; });
}

std::string addressProblem(const std::string& address, bool smtpUtf8)
{
    if (address.find_first_of("\r\n") != std::string::npos)
        return kTextAddressWithLineBreak + escapeControls(address);
    if (!isAscii(address) && (!smtpUtf8 || !isValidUtf8(address)))
        return (smtpUtf8 ? kTextAddressNotUtf8 : kTextAddressNotAscii) + escapeControls(address);
    const size_t quoted = quotedLocalPartEnd(address);
    for (size_t i = 0; i < address.size(); ++i) {
        const auto c = static_cast<unsigned char>(address[i]);
        const bool outside = i >= quoted;
        if (isControl(c) || (outside && (c == ' ' || c == '<' || c == '>')))
            return kTextAddressCharacter + escapeControls(address);
    }
    if (address.empty())
        return {};
    if (const std::string fault = mailboxFault(address); !fault.empty())
        return kTextAddressSyntax + fault + "): " + escapeControls(address);
    return {};
}

std::string recipientProblem(const std::string& address, bool smtpUtf8)
{
    if (address.empty())
        return kTextAddressEmpty;
    return addressProblem(address, smtpUtf8);
}

static std::string fileProblem(const char* what, const std::string& path)
{
    const std::string prefix = what + escapeControls(path) + ": ";
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return prefix + std::strerror(errno);
    if (S_ISDIR(status.st_mode))
        return prefix + std::strerror(EISDIR);
    if (!S_ISREG(status.st_mode))
        return prefix + "not a regular file";
    // Opened, not just looked at: only the open tells whether this process may read it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return prefix + std::strerror(errno);
    ::close(fd);
    return {};
}

std::string attachmentProblem(const std::string& path)
{
    return fileProblem(kTextBadAttachment, path);
}

std::string textFileProblem(const std::string& path)
{
    return fileProblem(kTextBadTextFile, path);
}
