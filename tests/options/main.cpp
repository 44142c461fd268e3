/*
 * Hands the command line to runWidgetTests and returns its result as exit code.
 */
#include "tests/support/TestMain.h"

int main(int argc, char** argv)
{
    return runWidgetTests(argc, argv);
}
