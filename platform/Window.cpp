#include "platform/Window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void bringToFront(QWidget& window, bool activate)
{
    if (window.isHidden())
        window.show();
    // A minimised pop-up has no taskbar button to bring it back: showing it restores it.
    if (window.isMinimized())
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.raise();
    if (activate)
        window.activateWindow();
}

void centreOnScreen(QWidget& window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // A window's position is its frame's; a window never shown yet has no frame beyond itself.
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->geometry().center());
    window.move(frame.topLeft());
}
