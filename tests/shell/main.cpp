#include "tests/shell/ShellFixture.h"
#include "tests/support/TestMain.h"

// Every error the box would show is kept for the tests to look at.
int main(int argc, char** argv)
{
    return runWidgetTests(argc, argv, [](const std::string& message) { recordedErrors().push_back(message); });
}
