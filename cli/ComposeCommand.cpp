/*
 * Turns one optional argument into a count, then composes that many insults and writes each to
 * stdout before the next is composed. The arguments are settled before the engine is touched, so a
 * bad count never reaches the word folder. Problems go to stderr as one line; the exit status is
 * 0, 1 for a failure while composing or writing, or 2 for a bad argument.
 */
#include "cli/Commands.h"

#include "cli/ArgumentText.h"
#include "engine/Composer.h"
#include "engine/SettingsFile.h"
#include "engine/WordFolder.h"
#include "platform/Clock.h"
#include "platform/Convert.h"
#include "platform/Error.h"

#include <cctype>
#include <cstdio>

namespace {

constexpr const char* kUsage =
    "Usage: scoffle [COUNT]\n"
    "       scoffle send [options] [FILE]\n"
    "\n"
    "Composes COUNT insults (1 when not given) from the word lists in the current directory\n"
    "(or, when it holds none, in $XDG_DATA_HOME/scoffler/, made from the shipped lists the\n"
    "first time), with the traits of the settings file, appends them to insults.isl there\n"
    "and prints one a line.\n"
    "\"scoffle send --help\" tells about sending by mail.\n";

constexpr int kUsageError = 2;

int fail(const std::string& message)
{
    std::fprintf(stderr, "scoffle: %s\n", message.c_str());
    return 1;
}

int usageError(const std::string& message)
{
    fail(message);
    return kUsageError;
}

} // namespace

int composeCommand(const std::vector<std::string>& args)
{
    if (!args.empty() && (args.front() == "--help" || args.front() == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An argument such as -5 is no option here: it goes on to the count checks, which have
        // their own message for negative numbers. -x is refused at once, and so is a second
        // argument of whatever form.
        const bool option = arg.size() > 1 && arg[0] == '-' && !std::isdigit(static_cast<unsigned char>(arg[1]));
        if (i > 0 || option)
            return usageError("unexpected argument '" + escapeArgument(arg) + "' (see scoffle --help)");
    }
    int32_t count = 1;
    if (!args.empty()) {
        const auto parsed = tryStrToInt(args.front());
        if (!parsed)
            return usageError("'" + escapeArgument(args.front()) + "' is not a valid count");
        if (*parsed < 0)
            return usageError("the count must not be negative: " + escapeArgument(args.front()));
        // A count of 0 is accepted: the lists are still loaded, the loop runs no pass and the
        // status is 0.
        count = *parsed;
    }

    // Composed with the defaults all the same, as the tray program does.
    if (const auto problem = SettingsFile(kSettingsFileName).unreadableProblem())
        std::fprintf(stderr, "scoffle: %s\n", problem->c_str());
    // An Error thrown halfway leaves the insults already handed to stdout as they are and turns
    // the status into 1.
    try {
        SystemClock clock;
        Random random;
        const std::string folder =
            chooseWordFolder(WordFolderFromCurrentDirectory(), userWordFolder(), shippedWordFolder(runningProgram()));
        Composer composer(folder, clock, random);
        composer.loadTraitLists();
        composer.readTraitValues(SettingsFile(kSettingsFileName));
        for (int32_t i = 0; i < count; ++i) {
            const std::string insult = composer.InsultString() + "\n";
            if (std::fwrite(insult.data(), 1, insult.size(), stdout) != insult.size())
                return fail("cannot write to standard output");
        }
    } catch (const Error& error) {
        return fail(error.what());
    }
    // stdout is buffered, so a full disk may show first here, after each fwrite reported success.
    if (std::fflush(stdout) != 0)
        return fail("cannot write to standard output");
    return 0;
}
