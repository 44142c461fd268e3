/*
 * Turns the arguments after "send" into a SendOptions, checks what they name and loads the result
 * into a SendMail. parseSendOptions comes first: besides storing values it settles the port, which
 * securityFor reads when --tls is missing. inputProblem then looks at addresses and attachments,
 * and configureSend copies the fields over. Usage and input errors travel as returned text, where
 * an empty string means good. The general timeout, the verbose flag and the password sources stay
 * in SendOptions for the caller, since configureSend does not pass them on.
 */
#include "cli/SendOptions.h"

#include "cli/ArgumentText.h"
#include "cli/PasswordSource.h"
#include "mail/EnvelopeCheck.h"
#include "mail/HeaderField.h"
#include "mail/SendMail.h"

#include <algorithm>
#include <optional>

const char* const kSendUsage = "usage: scoffle send --server HOST [--port N] --from ADDR [--from-name NAME]\n"
                               "                    [--to ADDR]... [--cc ADDR]... [--bcc ADDR]... [--subject TEXT]\n"
                               "                    [--attach PATH]... [--header 'Name: value']...\n"
                               "                    [--tls none|starttls|tls] [--cafile FILE] [--user NAME]\n"
                               "                    [--password-file FILE | --password-command CMD]\n"
                               "                    [--timeout-connect S] [--timeout S] [--verbose] [--] [FILE]\n";

// The ports, the 60 second default and the rules on certificates are spelled out again here, so a
// change to defaultPort, securityFor or the defaults in SendOptions needs one in this text too.
const char* const kSendHelp =
    "\nSends the text of FILE (standard input when FILE is missing or -) by mail through the\n"
    "Scoffler's own SMTP client. --server, --from and at least one of --to, --cc and --bcc\n"
    "are required; --to, --cc, --bcc, --attach and --header may be repeated. Addresses (each\n"
    "one mailbox, local-part@domain) and attachments are checked, and each --header must be\n"
    "'Name: value', before anything is connected.\n"
    "  --port N             the server's port (465 with --tls tls, 587 with --user, else 25)\n"
    "  --tls MODE           none; starttls (required); tls (from the first byte). Without it:\n"
    "                       tls on port 465, starttls on 587, and elsewhere STARTTLS when the\n"
    "                       server offers it. With --user, starttls or tls (given or by the\n"
    "                       port) the server's certificate must verify; otherwise STARTTLS is\n"
    "                       used even when it does not (--verbose says so), and a handshake\n"
    "                       that fails falls back to clear text.\n"
    "  --cafile FILE        trust the authorities in FILE (PEM) instead of the system's: for a\n"
    "                       certificate that must verify and does not, give its authority\n"
    "                       here or add it to the system's trust store\n"
    "  --user NAME          log in (AUTH) as NAME; the password comes from --password-file\n"
    "                       FILE (its first line; chmod 600), --password-command CMD (the\n"
    "                       first line it prints, within the --timeout limit), the environment\n"
    "                       variable SCOFFLE_PASSWORD or the desktop's secret store (what the\n"
    "                       Account dialog saved), never from an argument. It goes only over\n"
    "                       TLS or to loopback.\n"
    "  --timeout-connect S  give up looking the server up or connecting after S seconds; until\n"
    "                       the connection stands, this limit alone applies (0, the default:\n"
    "                       none of its own, --timeout applies from the start)\n"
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
    "so the server may have accepted it; 5 the server refused the login.\n";

namespace {

// Decimal digits only: no sign, no "$" hex, no blanks; leading zeros are no digits of the value.
std::optional<int> number(const std::string& text, int low, int high)
{
    // The empty test is needed because find_first_not_of also returns npos for an empty text,
    // which would then pass as all digits.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    // For "0025" this is 2, leaving "25". For "000" the search finds nothing, and the minimum
    // keeps the last zero, so the value is 0 and not an empty text.
    const size_t first = std::min(text.find_first_not_of('0'), text.size() - 1);
    // Nine digits reach 999999999 at most, which fits a 32-bit int, so std::stoi below can neither
    // overflow nor throw.
    if (text.size() - first > 9)
        return std::nullopt;
    const int value = std::stoi(text.substr(first));
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

// "host:25" and "[::1]:25" carry a port; "::1" is an address and carries none.
std::optional<std::string> portInServer(const std::string& server)
{
    // Stays npos as long as no colon that could introduce a port has been found.
    size_t colon = std::string::npos;
    if (!server.empty() && server.front() == '[') {
        const size_t close = server.find(']');
        // In "[::1]:25" the bracket closes at index 4 and the colon at 5 counts; the colons inside
        // the brackets are never considered.
        if (close != std::string::npos && close + 1 < server.size() && server[close + 1] == ':')
            colon = close + 1;
    } else if (std::count(server.begin(), server.end(), ':') == 1) {
        // Exactly one colon means host and port; two or more without brackets are read as a bare
        // IPv6 address.
        colon = server.find(':');
    }
    // The npos test must come first, because npos + 1 wraps to 0 and the later tests would look at
    // the whole text. Only a non-empty run of digits counts as a port, so "host:" and "host:smtp"
    // give none.
    if (colon == std::string::npos || colon + 1 == server.size() ||
        server.find_first_not_of("0123456789", colon + 1) != std::string::npos)
        return std::nullopt;
    return server.substr(colon + 1);
}

enum class Takes { Nothing, Value };

struct OptionName {
    const char* name;
    Takes takes;
};

// A name added here passes the lookup in parseSendOptions and so needs a branch there as well: a
// value option without one ends in the last else and overwrites passwordCommand, and a second
// option that takes nothing would set verbose.
constexpr OptionName kOptions[] = {
    {"--server", Takes::Value},
    {"--port", Takes::Value},
    {"--from", Takes::Value},
    {"--from-name", Takes::Value},
    {"--to", Takes::Value},
    {"--cc", Takes::Value},
    {"--bcc", Takes::Value},
    {"--subject", Takes::Value},
    {"--attach", Takes::Value},
    {"--header", Takes::Value},
    {"--timeout-connect", Takes::Value},
    {"--timeout", Takes::Value},
    {"--tls", Takes::Value},
    {"--cafile", Takes::Value},
    {"--user", Takes::Value},
    {"--password-file", Takes::Value},
    {"--password-command", Takes::Value},
    {"--verbose", Takes::Nothing},
};

// Matches whole names only, so a shortened "--sub" is unknown. The pointer leads into the static
// table and stays valid; nullptr means no such option.
const OptionName* findOption(const std::string& name)
{
    for (const OptionName& option : kOptions)
        if (name == option.name)
            return &option;
    return nullptr;
}

// An argument that is an option (or a misspelled one), not FILE: "-" alone is standard input.
bool looksLikeOption(const std::string& arg)
{
    return arg.size() > 1 && arg[0] == '-';
}

} // namespace

// Goes through the arguments once, left to right, and returns at the first error, leaving options
// partly filled. A repeated single-valued option overwrites the earlier value, while the list
// options append. Rules that involve several options wait until after the loop, so the order on
// the command line does not matter to them.
std::string parseSendOptions(const std::vector<std::string>& args, SendOptions& options)
{
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // Returns before the checks for required options, so "send --help" alone is good. An error
        // in an earlier argument is still reported first.
        if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            options.help = true;
            return {};
        }
        // After "--" even "-x" is FILE, which is how a file whose name begins with a dash can be
        // given.
        if (optionsEnded || !looksLikeOption(arg)) {
            if (!options.file.empty())
                return "more than one FILE given";
            options.file = arg;
            continue;
        }
        // Has to be caught before the lookup, because "--" counts as an option here but is not in
        // the table.
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=value" gives a value that may itself begin with "--".
        std::optional<std::string> attached;
        // Splits at the first "=" only: "--subject=a=b" becomes "--subject" with the value "a=b".
        // "--subject=" attaches an empty value, which is different from having none.
        if (const size_t equals = arg.find('='); equals != std::string::npos) {
            attached = arg.substr(equals + 1);
            arg.resize(equals);
        }
        // Tested after the split so that "--password=x" is caught too, and before the lookup,
        // which would call both names merely unknown.
        if (arg == "--password" || arg == "-p")
            return kPasswordArgumentRefused;
        const OptionName* option = findOption(arg);
        if (option == nullptr)
            return "unknown option " + escapeArgument(arg);
        if (option->takes == Takes::Nothing) {
            if (attached)
                return arg + " takes no value";
            // No name test is needed: --verbose is the one table entry that takes nothing.
            options.verbose = true;
            continue;
        }
        // The next option is no value: "--subject --to x" lacks its subject.
        if (!attached && (i + 1 >= args.size() || (args[i + 1].rfind("--", 0) == 0 && args[i + 1].size() > 2)))
            return arg + " needs a value";
        // Stepping i consumes the next argument, so the loop does not read it again as an option
        // or FILE; the test above has made sure it exists. A value with a single dash, such as
        // "-5", gets this far and is left to the option's own check.
        const std::string value = attached ? *attached : args[++i];
        if (arg == "--server") {
            // "--server host:25" is answered with "--port 25" spelled out, while "::1" goes
            // through as a host.
            if (const std::optional<std::string> port = portInServer(value))
                return "--server takes the host alone: give the port as --port " + *port;
            options.server = value;
        } else if (arg == "--port") {
            // The lower bound of 1 keeps 0 free as the mark for "no --port given", which is tested
            // after the loop.
            const auto port = number(value, 1, 65535);
            if (!port)
                return "'" + escapeArgument(value) + "' is not a port number";
            options.port = *port;
        } else if (arg == "--from")
            options.message.FROM_Address = value;
        else if (arg == "--from-name")
            options.message.FROM_Name = value;
        else if (arg == "--to" || arg == "--cc" || arg == "--bcc") {
            // RCPT TO:<> is no recipient, and "To: x, " names nobody.
            if (value.empty())
                return arg + " needs an address, not an empty text";
            MailFields& message = options.message;
            (arg == "--to" ? message.ListTo : arg == "--cc" ? message.Listcc : message.ListBcc).push_back(value);
        } else if (arg == "--subject")
            options.message.Subject = value;
        else if (arg == "--attach")
            options.message.Attachments.push_back(value);
        else if (arg == "--header") {
            // The parser is called for its verdict and the reason only; the header is stored as it
            // was typed.
            std::string why;
            if (!parseHeaderField(value, &why))
                return "bad --header '" + escapeArgument(value) + "': " + why;
            options.message.Headers.push_back(value);
        } else if (arg == "--timeout-connect" || arg == "--timeout") {
            // Zero is allowed and means no limit, or for --timeout-connect none of its own. The
            // upper bound is one day, 86400 seconds.
            const auto seconds = number(value, 0, 24 * 3600);
            if (!seconds)
                return "'" + escapeArgument(value) + "' is not a number of seconds";
            (arg == "--timeout" ? options.timeout : options.timeoutConnect) = *seconds;
        } else if (arg == "--tls") {
            // An empty text from "--tls=" is refused as well, so an empty options.tls can only
            // mean that the option was not given.
            if (value != "none" && value != "starttls" && value != "tls")
                return "--tls takes none, starttls or tls, not '" + escapeArgument(value) + "'";
            options.tls = value;
        } else if (arg == "--cafile")
            options.caFile = value;
        else if (arg == "--user")
            options.user = value;
        else if (arg == "--password-file")
            options.passwordFile = value;
        else
            options.passwordCommand = value;
    }
    if (!options.passwordFile.empty() && !options.passwordCommand.empty())
        return "--password-file and --password-command exclude each other";
    // Runs after the loop, so --user may follow the password option it belongs to.
    if (options.user.empty() && (!options.passwordFile.empty() || !options.passwordCommand.empty()))
        return "a password needs --user";
    // defaultPort depends on --tls and --user, which may come anywhere, so the port can be settled
    // only now. From here on it is never 0 in a good result.
    if (options.port == 0)
        options.port = defaultPort(options);
    if (options.server.empty())
        return "--server is required";
    // Without a sender the envelope says MAIL FROM:<>, which is for bounces only.
    if (options.message.FROM_Address.empty())
        return "--from is required";
    if (options.message.ListTo.empty() && options.message.Listcc.empty() && options.message.ListBcc.empty())
        return "no recipient: give --to, --cc or --bcc";
    return {};
}

// --tls tls outweighs --user: both together give 465. Any other mode leaves the choice to --user,
// so "--tls starttls" without a login gives 25.
int defaultPort(const SendOptions& options)
{
    if (options.tls == "tls")
        return 465;
    return options.user.empty() ? 25 : 587;
}

// An explicit --tls wins over the port: "--tls none --port 465" stays without TLS. The port must
// already be settled, since 0 would fall through to Opportunistic. With --user alone, defaultPort
// gives 587 and the result is StartTls.
SmtpSecurity securityFor(const SendOptions& options)
{
    if (options.tls == "none")
        return SmtpSecurity::None;
    if (options.tls == "starttls")
        return SmtpSecurity::StartTls;
    if (options.tls == "tls" || (options.tls.empty() && options.port == 465))
        return SmtpSecurity::Tls;
    return options.port == 587 ? SmtpSecurity::StartTls : SmtpSecurity::Opportunistic;
}

std::string inputProblem(const SendOptions& options)
{
    // Non-ASCII addresses are for a server that offers SMTPUTF8: the session asks it. What the
    // user typed is checked whole: no part of it is a display name.
    if (std::string problem = addressProblem(options.message.FROM_Address, true); !problem.empty())
        return problem;
    // Pointers to the three lists avoid copying them. Their order decides which bad recipient is
    // reported when there are several: To, then Cc, then Bcc.
    for (const auto* list : {&options.message.ListTo, &options.message.Listcc, &options.message.ListBcc}) {
        for (const std::string& address : *list)
            if (std::string problem = recipientProblem(address, true); !problem.empty())
                return problem;
    }
    for (const std::string& path : options.message.Attachments) {
        if (std::string problem = attachmentProblem(path); !problem.empty())
            return problem;
    }
    return {};
}

// Expects options that parseSendOptions has accepted, because neither the port nor the TLS mode is
// checked again here.
void configureSend(SendMail& mail, const SendOptions& options, std::vector<std::string> lines)
{
    mail.setSMTP_Server(options.server);
    // The cast loses nothing for ports from 1 to 65535, the range the parser keeps to; 65536 would
    // wrap to 0.
    mail.SMTP_Port = uint16_t(options.port);
    // Assigns only the MailFields part of the SendMail, all of its fields at once, so a field
    // added to MailFields is carried over without a change here.
    static_cast<MailFields&>(mail) = options.message;
    mail.MailText = std::move(lines);
    // The user's connect limit covers finding the server too.
    mail.TimeoutConnect = options.timeoutConnect;
    mail.TimeoutArp = options.timeoutConnect;
    mail.Security = securityFor(options);
    mail.CaFile = options.caFile;
    mail.User = options.user;
}
