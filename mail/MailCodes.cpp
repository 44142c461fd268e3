/*
 * Maps Winsock error numbers to an error and a message for the user, and makes control bytes in
 * text visible. The two escape functions share one byte loop and differ only in how they treat
 * bytes above 127. The lookup is separate from them, and no call leaves state behind.
 */
#include "mail/MailCodes.h"

namespace {

constexpr const char* kInternal = "Unexpected internal error in component";
constexpr const char* kGeneral = "General Winsock Error";

std::string escaped(const std::string& text, bool highBytes)
{
    static const char* const digits = "0123456789abcdef";
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        // Where char is signed, 0xe9 would be negative: it would count as below 0x20 and index
        // digits out of range.
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\r')
            result += "\\r";
        else if (byte == '\n')
            result += "\\n";
        else if (byte == '\t')
            result += "\\t";
        else if (byte < 0x20 || byte == 0x7f || (highBytes && byte > 0x7f)) {
            result += "\\x";
            // High half first: 0x1b takes digits[1] and digits[11], giving \x1b.
            result += digits[byte >> 4];
            result += digits[byte & 15];
        } else
            result += c;
    }
    return result;
}

} // namespace

// The messages are string literals, so the returned pointer stays valid after the call.
SocketErrorMeaning socketErrorMeaning(int code)
{
    switch (code) {
    case 10004:
    case 10014:
    case 10022:
    case 10036:
    case 10038:
    case 10040:
    case 10045:
    case 10047:
    case 10048:
    case 10056:
    case 10057:
    case 10058:
        return {seInternalError, kInternal};
    case 10013:
        return {seInvalidAddress, "Invalid address specified"};
    case 10024:
        return {seOutOfSockets, "Out of sockets"};
    case 10049:
        return {seAddressNotAvailable, "Address not available"};
    case 10050:
        return {seNetworkDown, "Network down"};
    case 10051:
        return {seNetworkUnreachable, "Network unreachable"};
    case 10052:
    case 10055:
        return {seGeneralWinsockError, kGeneral};
    case 10053:
        return {seConnectionAborted, "Connection aborted due to timeout or other failure"};
    case 10054:
        return {seConnectionReset, "Connection reset by remote side"};
    case 10060:
        return {seTimeout, "timeout"};
    case 10061:
        return {seConnectionRefused, "Connection Refused"};
    case 10065:
        return {seHostUnreachable, "Host Unreachable"};
    case 10093:
        return {seWinsockNotInitialized, "Winsock not initialized"};
    case 11001:
    case 11002:
    case 11003:
    case 11004:
        return {seAddressResolution, "Address resolution error"};
    // Zero lands here too, so ask only after a failure.
    default:
        return {seUnknownError, "Unknown Error"};
    }
}

std::string escapeControls(const std::string& text)
{
    // Bytes above 127 pass through, which keeps UTF-8 text readable.
    return escaped(text, false);
}

std::string escapeServerText(const std::string& text)
{
    // A UTF-8 "é" comes out as \xc3\xa9.
    return escaped(text, true);
}
