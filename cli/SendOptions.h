#pragma once

#include "mail/MailFields.h"

#include <cstdint>
#include <string>
#include <vector>

class SendMail;
enum class SmtpSecurity : uint8_t;

// What `scoffle send` was asked to do.
struct SendOptions {
    std::string server;
    int port = 0; // 0: by the rest (resolvePort)
    // --from, --from-name, --to, --cc, --bcc, --subject, --attach and --header; the text is
    // FILE's or standard input's, read by the command.
    MailFields message;
    int timeoutConnect = 0;
    int timeout = 60;
    bool verbose = false;
    bool help = false;
    std::string file; // empty or "-": standard input
    std::string tls;  // "none", "starttls", "tls"; empty: by the port (securityFor)
    std::string caFile;
    std::string user;
    std::string passwordFile;
    std::string passwordCommand;
};

// The port when --port is missing: 465 for --tls tls, 587 with --user, else 25.
int defaultPort(const SendOptions& options);
// --tls, or by the port: TLS for 465, STARTTLS for 587 (both with a verified certificate),
// elsewhere STARTTLS when the server offers it (opportunistic: a login still needs it verified).
SmtpSecurity securityFor(const SendOptions& options);

extern const char* const kSendUsage;
extern const char* const kSendHelp;

// Reads the arguments after "send"; returns the usage error, or an empty text when they are good
// (or when --help was asked for).
std::string parseSendOptions(const std::vector<std::string>& args, SendOptions& options);

// What the send would refuse before connecting, found before anything is read or connected:
// an address that is no mailbox (each taken whole, as typed), or an attachment problem (the
// text names it), or empty.
std::string inputProblem(const SendOptions& options);

// Sets the SendMail up for the options and the text's lines.
void configureSend(SendMail& mail, const SendOptions& options, std::vector<std::string> lines);
