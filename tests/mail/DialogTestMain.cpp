#include "platform/Application.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

// Widget tests run offscreen, with a settings folder of their own.
int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir settings;
    setenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit().constData(), 1);
    testing::InitGoogleTest(&argc, argv);
    Application app(argc, argv);
    app.setErrorRecorder([](const std::string& message) { ADD_FAILURE() << "error box: " << message; });
    return RUN_ALL_TESTS();
}
