#include "platform/Application.h"

#include "platform/Text.h"

#include <QMessageBox>

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("scoffler"));
    // No display name: the X11 backend would add it to every window's caption.
    setQuitOnLastWindowClosed(false);
    m_previousSink = setErrorSink([this](const std::string& message) { showError(message); });
}

Application::~Application()
{
    setErrorSink(std::move(m_previousSink));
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
