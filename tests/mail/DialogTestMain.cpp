#include "tests/support/TestMain.h"

#include <gtest/gtest.h>

// An error box in these tests is a fault of the test.
int main(int argc, char** argv)
{
    return runWidgetTests(argc, argv, [](const std::string& message) { ADD_FAILURE() << "error box: " << message; });
}
