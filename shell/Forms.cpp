/*
 * Brings a window forward, showing it first if it was hidden.
 */
#include "shell/Forms.h"

#include <QWidget>

void showWindow(QWidget& window, bool activate)
{
    if (window.isHidden())
        window.show();
    window.raise();
    if (activate)
        window.activateWindow();
}
