/*
 * Passes the command line to runTests and exits with its result.
 */
#include "tests/support/TestMain.h"

int main(int argc, char** argv)
{
    return runTests(argc, argv);
}
