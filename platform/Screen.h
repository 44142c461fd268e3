#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// The monitor a pop-up goes to, in pixels as windows are placed. Tests fix it.
struct Screen {
    virtual ~Screen() = default;
    // The monitor's free area (less docked panels), anywhere in the desktop: a monitor of a
    // Xinerama or RandR set-up need not start at 0, 0. Empty when there is none.
    virtual QRect area() const = 0;
    QSize size() const { return area().size(); }
};

// The monitor under the mouse pointer, or the primary one when the pointer is on none.
class PointerScreen final : public Screen {
public:
    QRect area() const override;
};

// Where a frame of `frame` size goes when asked for `wanted`: moved in so that it lies wholly
// inside `area`; a frame larger than the area keeps its top-left corner in it.
QPoint placeInside(const QRect& area, QPoint wanted, QSize frame);

// Centres the window's frame on the area, wholly inside it; an empty area leaves it where it is.
void centreInside(QWidget& window, const QRect& area);
