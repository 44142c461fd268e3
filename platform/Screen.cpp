/*
 * Asks Qt on each call, so a changed primary screen is seen.
 */
#include "platform/Screen.h"

#include <QGuiApplication>
#include <QScreen>

QSize PrimaryScreen::size() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(0, 0);
}
