#pragma once

#include <cstdint>

class QWidget;

// Lets screen readers see the status window's drawn bar as a progress bar: role, name and the
// bytes sent of the bytes to send as its value. Installing twice installs once.
void installStatusBarAccessible();

// Tells a screen reader that the bar's value changed.
void notifyStatusBarValue(QWidget* bar, int64_t value);
