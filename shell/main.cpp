/*
 * Disables core dumps before the application runs, then returns its status.
 */
#include "platform/CoreDumps.h"
#include "shell/Scoffler.h"

int main(int argc, char** argv)
{
    disableCoreDumps();
    return runScoffler(argc, argv);
}
