/*
 * The home is made before GoogleTest starts and outlasts the tests.
 */
#include "tests/support/TestMain.h"

#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

int runTests(int argc, char** argv)
{
    const TestHome home;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
