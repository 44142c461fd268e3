#include "platform/Application.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const TestHome home;
    testing::InitGoogleTest(&argc, argv);
    Application app(argc, argv);
    app.setErrorRecorder([](const std::string& message) { recordedErrors().push_back(message); });
    return RUN_ALL_TESTS();
}
