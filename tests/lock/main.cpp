#include "platform/Application.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Never the user's own settings or words: a folder of our own for the whole run.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    const std::filesystem::path root = home.path().toStdString();
    std::filesystem::create_directories(root / "config");
    std::filesystem::create_directories(root / "words");
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    std::filesystem::current_path(root / "words");

    Application app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
