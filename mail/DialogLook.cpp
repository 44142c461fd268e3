#include "mail/DialogLook.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

// The system colours a window of ours is likely to name, by their Windows index.
QPalette::ColorRole systemColorRole(int index)
{
    switch (index) {
    case 5: // window
        return QPalette::Base;
    case 8:  // window text
    case 18: // button text
        return QPalette::WindowText;
    case 13: // highlight
        return QPalette::Highlight;
    case 14: // highlight text
        return QPalette::HighlightedText;
    default: // button face and the rest
        return QPalette::Window;
    }
}

} // namespace

QColor toQColor(TColor color)
{
    const auto value = static_cast<uint32_t>(color);
    if ((value >> 24) == 0x80)
        return QGuiApplication::palette().color(systemColorRole(int(value & 0xFF)));
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}
