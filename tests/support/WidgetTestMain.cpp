/*
 * Prepares the platform setting, the temporary home, the message filter and the Application in
 * that order, then runs the tests. Messages with one known prefix are dropped; the rest go to the
 * handler that was installed before.
 */
#include "platform/Application.h"
#include "tests/support/TestHome.h"
#include "tests/support/TestMain.h"

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

QtMessageHandler qtDefaultHandler = nullptr;

// The offscreen platform says so each time a window is raised or resized; that is no news here.
void quietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("This plugin does not support")))
        return;
    if (qtDefaultHandler)
        qtDefaultHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int runWidgetTests(int argc, char** argv, ErrorRecorder recorder)
{
    // This has to precede the Application, as Qt chooses its platform plugin during construction.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const TestHome home;
    qtDefaultHandler = qInstallMessageHandler(quietOffscreen);
    testing::InitGoogleTest(&argc, argv);
    Application app(argc, argv);
    if (recorder)
        app.setErrorRecorder(std::move(recorder));
    return RUN_ALL_TESTS();
}
