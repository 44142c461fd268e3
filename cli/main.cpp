#include "cli/Commands.h"
#include "platform/CoreDumps.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <new>

int main(int argc, char** argv)
{
    disableCoreDumps();
    // Whatever escapes a command (out of memory, a file-system error) ends in one line, not a crash.
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        if (!args.empty() && args.front() == "--version") {
            std::printf("scoffle %s\n", SCOFFLER_VERSION);
            return 0;
        }
        if (!args.empty() && args.front() == "send")
            return sendCommand({args.begin() + 1, args.end()});
        return composeCommand(args);
    } catch (const std::bad_alloc&) {
        std::cerr << "scoffle: out of memory\n";
    } catch (const std::exception& error) {
        std::cerr << "scoffle: " << error.what() << "\n";
    } catch (...) {
        std::cerr << "scoffle: unexpected error\n";
    }
    return 1;
}
