#include "platform/Screen.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

QRect PointerScreen::area() const
{
    // Qt has one screen for each RandR monitor, or each Xinerama head where RandR gives none.
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QPoint placeInside(const QRect& area, QPoint wanted, QSize frame)
{
    const int left = std::max(area.left(), std::min(wanted.x(), area.x() + area.width() - frame.width()));
    const int top = std::max(area.top(), std::min(wanted.y(), area.y() + area.height() - frame.height()));
    return {left, top};
}

void centreInside(QWidget& window, const QRect& area)
{
    if (area.isEmpty())
        return;
    // A window's position is its frame's; a window never shown yet has no frame beyond itself.
    QRect frame = window.frameGeometry();
    frame.moveCenter(area.center());
    window.move(placeInside(area, frame.topLeft(), frame.size()));
}
