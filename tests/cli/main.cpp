#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

// No test may read or write outside its temporary folders: a home of our own for the whole run.
int main(int argc, char** argv)
{
    const TestHome home;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
