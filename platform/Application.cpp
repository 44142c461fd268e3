#include "platform/Application.h"

#include "platform/Text.h"

#include <QMessageBox>
#include <cstdio>

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("scoffler"));
    // No display name: the X11 backend would add it to every window's caption.
    setQuitOnLastWindowClosed(false);
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    // Event handlers (show, close, paint) can raise errors too; this is their backstop.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        reportError(error);
        return true;
    }
}

void Application::showError(const std::string& message)
{
    if (m_recorder) {
        m_recorder(message);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kApplicationTitle), toQString(message) + u'.',
                    QMessageBox::Ok);
    box.exec();
}

void reportError(const std::exception& error)
{
    if (auto* app = dynamic_cast<Application*>(QCoreApplication::instance())) {
        app->showError(error.what());
        return;
    }
    std::fprintf(stderr, "%s.\n", error.what());
}
