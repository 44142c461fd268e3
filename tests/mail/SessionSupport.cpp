#include "tests/mail/SessionSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

bool waitUntil(const std::function<bool()>& predicate, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    // Without this tick WaitForMoreEvents could sleep past the deadline when nothing else happens;
    // it bounds each wait to about 5 ms.
    wake.start(5);
    // The predicate is asked before the deadline, so a condition that already holds succeeds even
    // with a timeout of 0.
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void settle(int ms)
{
    waitUntil([] { return false; }, ms);
}

const char* infoName(SendMailInfo info)
{
    static const char* const names[] = {"connected",   "in",      "out",           "disconnected", "accepted",
                                        "attachment",  "size",    "bytes",         "bad",          "recipient",
                                        "messagesize", "sending", "badattachment", "busy",         "resolved",
                                        "resolving",   "tls",     "authenticated", "tlsfallback"};
    return names[info];
}

const char* errorName(SendMailError error)
{
    static const char* const names[] = {"seNone",
                                        "seWinsockNotInitialized",
                                        "seNetworkDown",
                                        "seInvalidAddress",
                                        "seInternalError",
                                        "seGeneralWinsockError",
                                        "seConnectionAborted",
                                        "seConnectionReset",
                                        "seTimeout",
                                        "seOutOfSockets",
                                        "seNetworkUnreachable",
                                        "seAddressNotAvailable",
                                        "seConnectionRefused",
                                        "seUnexpectedResponse",
                                        "seCancelled",
                                        "seUnknownError",
                                        "seAddressResolution",
                                        "sePrematureDisconnect",
                                        "seNoDestination",
                                        "seHostUnreachable",
                                        "seBadAttachment",
                                        "seTlsError",
                                        "seAuthenticationFailed",
                                        "seAuthUnavailable",
                                        "seMessageTooLarge",
                                        "seServerNotVerified"};
    return names[error];
}

MailRecorder::MailRecorder(SendMail& mail)
{
    mail.OnMailInfo = [this](SendMail&, SendMailInfo info, const std::string& text) {
        if (info == smTraceOut)
            traceOut.push_back(text);
        else if (info == smTraceIn)
            events.push_back("< " + text);
        else
            events.push_back(std::string(infoName(info)) + (text.empty() ? "" : " " + text));
        // Called after the entry is stored, so a hook can act on the sizes of events and traceOut.
        if (onInfo)
            onInfo(info, text);
    };
    mail.OnMailError = [this](SendMail&, SendMailError error, const std::string& text) {
        events.push_back(std::string("error ") + errorName(error) + " " + text);
    };
    mail.OnDone = [this](SendMail&) {
        events.push_back("done");
        ++done;
        if (onDone)
            onDone();
    };
}

void writeTextOnly(MessageOutput& output, const MailMessage& message)
{
    output.SendLine("Subject: " + message.Subject);
    output.SendLine("");
    for (const std::string& line : message.MailText) {
        if (output.Cancelled())
            return;
        output.SendLine(line);
    }
}
