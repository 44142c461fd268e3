#include "mail/EnvelopeCheck.h"

#include "mail/MailCodes.h"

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

} // namespace

std::string addressProblem(const std::string& address)
{
    if (address.find_first_of("\r\n") != std::string::npos)
        return kTextAddressWithLineBreak + escapeControls(address);
    for (char c : address) {
        if (static_cast<unsigned char>(c) > 0x7f)
            return kTextAddressNotAscii + escapeControls(address);
    }
    const size_t quoted = quotedLocalPartEnd(address);
    for (size_t i = 0; i < address.size(); ++i) {
        const auto c = static_cast<unsigned char>(address[i]);
        const bool outside = i >= quoted;
        if (isControl(c) || (outside && (c == ' ' || c == '<' || c == '>')))
            return kTextAddressCharacter + escapeControls(address);
    }
    return {};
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
