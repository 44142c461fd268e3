#include "cli/Commands.h"

#include <cstdio>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args.front() == "--version") {
        std::printf("scoffle %s\n", SCOFFLER_VERSION);
        return 0;
    }
    if (!args.empty() && args.front() == "send")
        return sendCommand({args.begin() + 1, args.end()});
    return composeCommand(args);
}
