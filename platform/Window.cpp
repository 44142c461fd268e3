#include "platform/Window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void bringToFront(QWidget& window, bool activate)
{
    if (window.isHidden())
        window.show();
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
