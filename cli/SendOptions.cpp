/*
 * Turns the arguments of the send command into a SendOptions, checks it, and copies it into a
 * SendMail. parseSendOptions comes first: it fills the options from left to right and stops at the
 * first usage error. inputProblem then looks at the addresses and attachments those options name,
 * and configureSend hands the values over without checking them again, so it relies on the two
 * before it. The first two report by text: an empty string means good, anything else is the
 * message for the user.
 */
#include "cli/SendOptions.h"

#include "mail/EnvelopeCheck.h"
#include "mail/HeaderField.h"
#include "mail/SendMail.h"

#include <optional>

const char* const kSendUsage = "usage: scoffle send --server HOST [--port N] --from ADDR [--from-name NAME]\n"
                               "                    [--to ADDR]... [--cc ADDR]... [--bcc ADDR]... [--subject TEXT]\n"
                               "                    [--attach PATH]... [--header 'Name: value']...\n"
                               "                    [--timeout-connect S] [--timeout S] [--verbose] [--] [FILE]\n";

const char* const kSendHelp =
    "\nSends the text of FILE (standard input when FILE is missing or -) by mail through the\n"
    "Scoffler's own SMTP client. --server and --from are required; --to, --cc, --bcc, --attach\n"
    "and --header may be repeated. Addresses and attachments are checked, and each --header\n"
    "must be 'Name: value', before anything is connected.\n"
    "  --port N             the server's port (25)\n"
    "  --timeout-connect S  give up looking the server up or connecting after S seconds\n"
    "                       (0, the default: no limit)\n"
    "  --timeout S          give up after S seconds without progress (60; 0: no limit);\n"
    "                       the server's reply to the end of the message is waited for\n"
    "                       up to 10 minutes\n"
    "  --verbose            print the SMTP dialogue on standard error\n"
    "  --NAME=VALUE         the same as --NAME VALUE (for a value that begins with --)\n"
    "  --                   ends the options: what follows is FILE\n"
    "Exit status: 0 the server accepted the message for every recipient; 1 not sent;\n"
    "2 usage or input error, nothing sent; 3 accepted for some recipients, refused for\n"
    "others (each named on standard error with the server's reply); 4 outcome unknown:\n"
    "the connection was lost or timed out after the end of the message had gone out,\n"
    "so the server may have accepted it.\n";

namespace {

// Decimal digits only: no sign, no "$" hex, no blanks.
std::optional<int> number(const std::string& text, int low, int high)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int value = std::stoi(text);
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

} // namespace

std::string parseSendOptions(const std::vector<std::string>& args, SendOptions& options)
{
    // Set by a bare "--". From then on each argument counts as FILE, even "--help" or one that
    // looks like an option.
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // Help wins as soon as it is reached: the return skips the checks for --server and --from
        // below, so "send --help" alone is no usage error. Options read before it stay set.
        if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            options.help = true;
            return {};
        }
        // Only a leading "--" makes an option, so "-" lands here as FILE, which stands for
        // standard input.
        if (optionsEnded || arg.rfind("--", 0) != 0) {
            if (!options.file.empty())
                return "more than one FILE given";
            options.file = arg;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=value" gives a value that may itself begin with "--".
        std::optional<std::string> attached;
        // The split is at the first "=", so "--subject=a=b" gives the name "--subject" and the
        // value "a=b". The value has to be copied out before resize cuts it off. An empty value,
        // as in "--subject=", still counts as given.
        if (const size_t equals = arg.find('='); equals != std::string::npos) {
            attached = arg.substr(equals + 1);
            arg.resize(equals);
        }
        if (arg == "--verbose") {
            options.verbose = true;
            continue;
        }
        // The next option is no value: "--subject --to x" lacks its subject.
        if (!attached && (i + 1 >= args.size() || (args[i + 1].rfind("--", 0) == 0 && args[i + 1].size() > 2)))
            return arg + " needs a value";
        // Taking the next argument also steps i past it, so the loop does not read the value again
        // as FILE. A bare "--" is accepted as a value here, because the test above refuses only
        // longer arguments that begin with "--".
        const std::string value = attached ? *attached : args[++i];
        if (arg == "--server")
            options.server = value;
        else if (arg == "--port") {
            // The range makes the later cast to uint16_t in configureSend lossless.
            const auto port = number(value, 1, 65535);
            if (!port)
                return "'" + value + "' is not a port number";
            options.port = *port;
        } else if (arg == "--from")
            options.from = value;
        else if (arg == "--from-name")
            options.fromName = value;
        else if (arg == "--to")
            options.to.push_back(value);
        else if (arg == "--cc")
            options.cc.push_back(value);
        else if (arg == "--bcc")
            options.bcc.push_back(value);
        else if (arg == "--subject")
            options.subject = value;
        else if (arg == "--attach")
            options.attachments.push_back(value);
        else if (arg == "--header") {
            // The parsed field is dropped: the call only proves that the header is well formed and
            // fills in the reason if it is not. The list keeps the text as the user typed it.
            std::string why;
            if (!parseHeaderField(value, &why))
                return "bad --header '" + escapeControls(value) + "': " + why;
            options.headers.push_back(value);
        } else if (arg == "--timeout-connect" || arg == "--timeout") {
            // From no limit (0) up to one day, 86400 seconds. Both timeouts share this check, and
            // the option's name then picks the field that is set.
            const auto seconds = number(value, 0, 24 * 3600);
            if (!seconds)
                return "'" + value + "' is not a number of seconds";
            (arg == "--timeout" ? options.timeout : options.timeoutConnect) = *seconds;
        } else
            return "unknown option " + arg;
    }
    // Required options are looked for after the loop, so they may stand anywhere on the command
    // line. An explicit empty value, as in "--server=", is refused like a missing one.
    if (options.server.empty())
        return "--server is required";
    // Without a sender the envelope says MAIL FROM:<>, which is for bounces only.
    if (options.from.empty())
        return "--from is required";
    return {};
}

// Problems come out one at a time, in a fixed order: the sender, then the To, Cc and Bcc entries,
// then the attachments. The first one found ends the search.
std::string inputProblem(const SendOptions& options)
{
    // The sender is checked as typed, while each recipient entry is first split, so that only its
    // address part is checked.
    std::vector<std::string> addresses = {options.from};
    for (const auto* list : {&options.to, &options.cc, &options.bcc}) {
        for (const std::string& entry : *list)
            addresses.push_back(SendMail::SplitRecipient(entry).address);
    }
    for (const std::string& address : addresses) {
        if (std::string problem = addressProblem(address); !problem.empty())
            return problem;
    }
    for (const std::string& path : options.attachments) {
        if (std::string problem = attachmentProblem(path); !problem.empty())
            return problem;
    }
    return {};
}

// The lines are taken by value and moved into the mail, so a caller that is done with a long text
// can move it in and avoid a copy.
void configureSend(SendMail& mail, const SendOptions& options, std::vector<std::string> lines)
{
    mail.setSMTP_Server(options.server);
    mail.SMTP_Port = uint16_t(options.port);
    mail.FROM_Address = options.from;
    mail.FROM_Name = options.fromName;
    mail.ListTo = options.to;
    mail.Listcc = options.cc;
    mail.ListBcc = options.bcc;
    mail.Subject = options.subject;
    mail.Attachments = options.attachments;
    mail.Headers = options.headers;
    mail.MailText = std::move(lines);
    // The user's connect limit covers finding the server too.
    mail.TimeoutConnect = options.timeoutConnect;
    mail.TimeoutArp = options.timeoutConnect;
}
