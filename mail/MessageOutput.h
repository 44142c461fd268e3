#pragma once

#include "mail/MailCodes.h"

#include <cstddef>
#include <string>

// What the message writer writes through: the SMTP session's write primitives. They trace every
// write with smTraceOut, do the dot-stuffing, and stop writing once the send is cancelled.
class MessageOutput {
public:
    virtual ~MessageOutput() = default;
    // Writes the text and CR LF.
    virtual void SendLine(const std::string& text) = 0;
    // Writes the text unchanged.
    virtual void SendText(const std::string& text) = 0;
    // Writes the bytes unchanged.
    virtual void SendBlock(const char* data, size_t size) = 0;
    virtual bool Cancelled() const = 0;
    virtual void DoMailInfo(SendMailInfo info, const std::string& addinfo) = 0;
    // Asks OnFeedData for the next piece of message text; false when it is not assigned.
    virtual bool feedData(std::string& data) = 0;
};
