#include "platform/Application.h"
#include "tests/support/TestHome.h"

#include <cstdlib>
#include <gtest/gtest.h>

// Widget tests run offscreen, in a home of their own.
int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const TestHome home;
    testing::InitGoogleTest(&argc, argv);
    Application app(argc, argv);
    app.setErrorRecorder([](const std::string& message) { ADD_FAILURE() << "error box: " << message; });
    return RUN_ALL_TESTS();
}
