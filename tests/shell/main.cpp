#include "platform/Application.h"
#include "tests/shell/ShellFixture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Nothing here may reach the user's own settings, whatever a test forgets to pass.
    QTemporaryDir config;
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    testing::InitGoogleTest(&argc, argv);
    Application app(argc, argv);
    app.setErrorRecorder([](const std::string& message) { recordedErrors().push_back(message); });
    return RUN_ALL_TESTS();
}
