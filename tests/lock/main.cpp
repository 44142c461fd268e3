#include "platform/Application.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// The offscreen platform cannot raise windows and says so at every showing; nothing else is hidden.
QtMessageHandler standardHandler = nullptr;

void quietRaise(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("does not support raise()")))
        return;
    if (standardHandler)
        standardHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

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

    standardHandler = qInstallMessageHandler(quietRaise);
    Application app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
