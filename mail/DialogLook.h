#pragma once

#include <QColor>
#include <QFont>
#include <cstdint>

// The toolkit's 32-bit colour: the low three bytes are red, green and blue (red lowest), or,
// with the high byte $80, the low byte names a system colour.
using TColor = int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clWhite = 0xFFFFFF;
// The desktop's own colours: a window's face, a text field's ground, and window text.
inline constexpr TColor clBtnFace = static_cast<TColor>(0x8000000Fu);
inline constexpr TColor clWindow = static_cast<TColor>(0x80000005u);
inline constexpr TColor clWindowText = static_cast<TColor>(0x80000008u);

// The colour on this desktop; system colours come from the application's palette.
QColor toQColor(TColor color);

// A font and the colour its texts are drawn in.
struct TFont {
    QFont Font;
    TColor Color = clWindowText;
};

enum class TFormBorderStyle : uint8_t { bsNone, bsSingle, bsSizeable, bsDialog };
