#pragma once

#include <QIcon>
#include <QPixmap>

// The program's picture: the tray icon and every window show it.
QIcon programIcon();
// The 32 x 32 rendering the windows show inside them.
QPixmap programPicture();
