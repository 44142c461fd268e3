#include "cli/Commands.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args.front() == "send")
        return sendCommand({args.begin() + 1, args.end()});
    return composeCommand(args);
}
