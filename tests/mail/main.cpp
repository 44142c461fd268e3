/*
 * Runs the tests through runEventTests and returns its result.
 */
#include "tests/support/TestMain.h"

int main(int argc, char** argv)
{
    return runEventTests(argc, argv);
}
