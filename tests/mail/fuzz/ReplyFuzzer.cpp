// Feeds arbitrary server bytes to the SMTP session's reply reader: it must neither crash nor
// hold more than a bounded amount of text. Built with clang++ -fsanitize=fuzzer.
#include "mail/SendMail.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "reply_fuzzer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

void writeSmallMessage(MessageOutput& output, const MailMessage& message)
{
    output.SendLine("Subject: fuzz");
    output.SendLine("");
    for (const std::string& line : message.MailText)
        output.SendLine(line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    application();
    if (size == 0)
        return 0;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    int room = 1 << 20;
    ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    ::setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    {
        SendMail mail;
        const uint8_t options = data[0];
        mail.KeepConnectionOpen = options & 1;
        mail.FROM_Address = "me@here.test";
        mail.TO_Address = (options & 2) ? "" : "you@there.test";
        mail.ListTo = {"a@x.test|A"};
        if (options & 4)
            mail.Listcc = {"b@x.test", "c@x.test|C"};
        if (options & 8)
            mail.ListBcc = {"d@x.test"};
        mail.MailText = {".", "text"};
        mail.setMessageWriter(writeSmallMessage);
        mail.OnMailInfo = [](SendMail& sender, SendMailInfo, const std::string&) {
            if (sender.Step() > 7)
                __builtin_trap();
        };
        mail.StartWinsock();
        mail.SocketHandle = pair[0];
        mail.Connected = true;
        mail.LastError = 0;
        mail.ServerConnected();
        size_t offset = 1;
        while (offset < size) {
            ssize_t n = ::send(pair[1], data + offset, size - offset, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            offset += size_t(n);
        }
        ::shutdown(pair[1], SHUT_WR);
        mail.ReadReplies();
        QCoreApplication::processEvents();
        // Each recipient is refused at most once, and an outcome never contradicts Accepted()
        // (which may hold with NotSent: data taken after every recipient was refused).
        if (mail.RefusedRecipients().size() > 5)
            __builtin_trap();
        const DeliveryOutcome outcome = mail.Outcome();
        const bool delivered = outcome == DeliveryOutcome::Accepted || outcome == DeliveryOutcome::PartlyAccepted;
        if ((delivered && !mail.Accepted()) || (outcome == DeliveryOutcome::Unknown && mail.Accepted()))
            __builtin_trap();
        // The socket is the component's now; its destructor closes it when it is still open.
    }
    ::close(pair[1]);
    QCoreApplication::processEvents();
    return 0;
}
