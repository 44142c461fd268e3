// A stand-in for the message writer: a minimal header and the text lines.
#include "mail/MessageWriter.h"

void MessageWriter::WriteMessage(const MailMessage& message)
{
    m_output.SendLine("From: <" + message.FROM_Address + ">");
    m_output.SendLine("");
    for (const std::string& line : message.MailText) {
        if (m_output.Cancelled())
            return;
        m_output.SendLine(line);
    }
}
