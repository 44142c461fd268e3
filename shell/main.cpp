/*
 * Hands the command line to runScoffler and returns its result as the exit status.
 */
#include "shell/Scoffler.h"

int main(int argc, char** argv)
{
    return runScoffler(argc, argv);
}
