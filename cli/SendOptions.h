#pragma once

#include <string>
#include <vector>

class SendMail;

// What `scoffle send` was asked to do.
struct SendOptions {
    std::string server;
    int port = 25;
    std::string from;
    std::string fromName;
    std::vector<std::string> to;
    std::vector<std::string> cc;
    std::vector<std::string> bcc;
    std::string subject;
    std::vector<std::string> attachments;
    std::vector<std::string> headers;
    int timeoutConnect = 0;
    int timeout = 60;
    bool verbose = false;
    bool help = false;
    std::string file; // empty or "-": standard input
};

extern const char* const kSendUsage;
extern const char* const kSendHelp;

// Reads the arguments after "send"; returns the usage error, or an empty text when they are good
// (or when --help was asked for).
std::string parseSendOptions(const std::vector<std::string>& args, SendOptions& options);

// What the send would refuse before connecting, found before anything is read or connected:
// an address or attachment problem (the text names it), or empty.
std::string inputProblem(const SendOptions& options);

// Sets the SendMail up for the options and the text's lines.
void configureSend(SendMail& mail, const SendOptions& options, std::vector<std::string> lines);
