// Sends one message to an SMTP server on 127.0.0.1 through SendMail and the message writer, the
// way scoffle send does: with the text read from its file in blocks (TextFile), or, with --lines,
// read whole and held in lines as scoffle send does today. Prints the message's size in bytes
// (before dot-stuffing) on stdout, so compare.py can set it beside Python's encoding.
//
// usage: mail_send_harness --port N [--lines] [--attach PATH]... TEXTFILE
#include "mail/MessageWriter.h"
#include "mail/SendMail.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Counts what the writer writes and passes it on to the session.
class CountingOutput final : public MessageOutput {
public:
    CountingOutput(MessageOutput& output, uint64_t& bytes)
        : m_output(output)
        , m_bytes(bytes)
    {}
    void SendLine(const std::string& text) override
    {
        m_bytes += text.size() + 2;
        m_output.SendLine(text);
    }
    void SendText(const std::string& text) override
    {
        m_bytes += text.size();
        m_output.SendText(text);
    }
    void SendBlock(const char* data, size_t size) override
    {
        m_bytes += size;
        m_output.SendBlock(data, size);
    }
    bool Cancelled() const override { return m_output.Cancelled(); }
    void DoMailInfo(SendMailInfo info, const std::string& addinfo) override { m_output.DoMailInfo(info, addinfo); }
    bool feedData(std::string& data) override { return m_output.feedData(data); }

private:
    MessageOutput& m_output;
    uint64_t& m_bytes;
};

} // namespace

int main(int argc, char** argv)
{
    int port = 0;
    bool lines = false;
    std::vector<std::string> attachments;
    std::string textFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc)
            port = std::atoi(argv[++i]);
        else if (arg == "--attach" && i + 1 < argc)
            attachments.push_back(argv[++i]);
        else if (arg == "--lines")
            lines = true;
        else
            textFile = arg;
    }
    if (port <= 0 || textFile.empty()) {
        std::cerr << "usage: mail_send_harness --port N [--lines] [--attach PATH]... TEXTFILE\n";
        return 2;
    }

    QCoreApplication app(argc, argv);
    SendMail mail;
    mail.setSMTP_Server("127.0.0.1");
    mail.SMTP_Port = uint16_t(port);
    mail.FROM_Address = "me@here.test";
    mail.TO_Address = "you@there.test";
    mail.Subject = "bench";
    mail.Attachments = attachments;
    if (lines) {
        std::ifstream in(textFile, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        mail.MailText = splitTextLines(text.str());
    }
    // An assigned event handler makes the session trace every write, as scoffle send has it.
    unsigned long long events = 0;
    mail.OnMailInfo = [&](SendMail&, SendMailInfo, const std::string&) { ++events; };
    uint64_t bytes = 0;
    mail.setMessageWriter([&](MessageOutput& output, const MailMessage& message) {
        CountingOutput counting(output, bytes);
        MessageWriter writer(counting);
        if (lines) {
            writer.WriteMessage(message);
            return;
        }
        MailMessage fromFile = message;
        fromFile.TextFile = textFile;
        writer.WriteMessage(fromFile);
    });
    QEventLoop loop;
    mail.OnDone = [&](SendMail&) { loop.quit(); };
    mail.setAction(TMailAction::Send_Mail);
    loop.exec();
    if (!mail.Accepted()) {
        std::cerr << "mail_send_harness: not sent: " << mail.LastErrorText() << "\n";
        return 1;
    }
    std::printf("message bytes %llu\n", static_cast<unsigned long long>(bytes));
    return 0;
}
