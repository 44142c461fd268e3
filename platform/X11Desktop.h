#pragma once

#include <cstdint>
#include <functional>

class QWidget;

// What the program asks of an X11 desktop beyond what the toolkit offers. Every call does nothing
// (and reports nothing there) when the program does not run on X11.

// The window that owns the XEmbed tray selection _NET_SYSTEM_TRAY_S<screen>, or 0 when no XEmbed
// tray runs.
uint32_t xembedTrayOwner();

// Asks the XEmbed tray `tray` to embed the window (SYSTEM_TRAY_REQUEST_DOCK). False when it could
// not be asked.
bool requestTrayDock(uint32_t tray, QWidget& window);

// Whether a tray has taken the window in (its parent is no longer the root window).
bool isEmbedded(QWidget& window);

// Calls `moved(true)` each time a tray takes the window in, `moved(false)` each time it goes
// back to the root window (the tray ended; the X server maps it there), from the event loop.
// The watch ends with the window.
void watchEmbedding(QWidget& window, std::function<void(bool embedded)> moved);

// Keeps the window off the taskbar and the pager (_NET_WM_STATE_SKIP_TASKBAR, _SKIP_PAGER): set
// before it is first shown, and kept each time it is shown again. Qt::Tool alone is not enough
// for every panel.
void skipTaskbarAndPager(QWidget& window);
