#pragma once

#include "mail/MailCodes.h"
#include "platform/Utf8.h"

#include <string>

// A user's argument as an error message shows it: control bytes and the C1 controls escaped
// (\x1b, \u009b), and every byte above 127 when the text is no UTF-8, so it cannot steer the
// terminal.
inline std::string escapeArgument(const std::string& text)
{
    // Bytes that are no UTF-8 are shown as \xHH, so a lone 0x9B cannot act as a terminal's CSI.
    if (!isValidUtf8(text))
        return escapeServerText(text);
    std::string shown = escapeControls(text);
    // The C1 controls in UTF-8 (U+0080 to U+009F) steer a terminal as well.
    for (size_t at = 0; (at = shown.find('\xc2', at)) != std::string::npos;) {
        const auto next = static_cast<unsigned char>(shown[at + 1]);
        if (next >= 0x80 && next <= 0x9f) {
            static const char* const digits = "0123456789abcdef";
            shown.replace(at, 2, std::string("\\u00") + digits[next >> 4] + digits[next & 15]);
            at += 6;
        } else {
            at += 2;
        }
    }
    return shown;
}
