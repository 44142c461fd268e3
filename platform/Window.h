#pragma once

class QWidget;

// Shows a window the way the program always has: a hidden one becomes visible (its show handler
// runs) and comes to the front, a visible one only comes to the front. With activate false it
// does not take the keyboard focus (the floating strip).
void bringToFront(QWidget& window, bool activate = true);

// Centres the window's frame on the primary screen; without a screen it stays where it is.
void centreOnScreen(QWidget& window);
