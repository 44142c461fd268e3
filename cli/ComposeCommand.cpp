#include "cli/Commands.h"

#include <cstdio>

int composeCommand(const std::vector<std::string>&)
{
    std::fputs("scoffle: composing is not built yet\n", stderr);
    return 2;
}
