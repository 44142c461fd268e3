#include "cli/Commands.h"

#include <cstdio>

int sendCommand(const std::vector<std::string>&)
{
    std::fputs("scoffle: sending is not built yet\n", stderr);
    return 2;
}
