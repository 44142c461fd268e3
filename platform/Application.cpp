#include "platform/Application.h"

#include "platform/Text.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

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
    // Owned by the window the user works in, and on top even of the always-on-top insult box, so
    // the window manager never lets one of the program's windows cover it. The box lives on the
    // heap: should its owner go while it is open, the owner takes it along.
    QPointer<QMessageBox> box(new QMessageBox(QMessageBox::Critical, QString::fromLatin1(kApplicationTitle),
                                              toQString(message) + u'.', QMessageBox::Ok, errorBoxOwner()));
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    QTimer::singleShot(0, box, [box] {
        box->raise();
        box->activateWindow();
    });
    box->exec();
    delete box;
}

QWidget* errorBoxOwner()
{
    // Only the program's own dialogs: the toolkit's hidden helper windows (the tray icon's among
    // them) come and go with the desktop.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (auto* active = qobject_cast<QDialog*>(QApplication::activeWindow()))
        return active;
    QWidget* owner = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!qobject_cast<QDialog*>(window) || !window->isVisible())
            continue;
        if (!owner || window->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            owner = window;
    }
    return owner;
}
