#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <cstdint>
#include <functional>

class QWidget;

// What the program asks of an X11 desktop beyond what the toolkit offers. Every call does nothing
// (and reports nothing there) when the program does not run on X11.

// The window that owns the XEmbed tray selection _NET_SYSTEM_TRAY_S<screen>, or 0 when no XEmbed
// tray runs.
uint32_t xembedTrayOwner();

// Follows the XEmbed tray as the X server reports it, asking nothing while nothing happens: a tray
// that takes the selection announces itself with a MANAGER message on the root window, and the
// owner's window is watched for its end. `changed` runs from the event loop with the new owner
// (0: none); a restarted tray may have the window id of the one that ended, and is reported all
// the same. Without X11 the tray is always 0 and `changed` never runs.
class XEmbedTrayWatch final : public QObject, public QAbstractNativeEventFilter {
public:
    explicit XEmbedTrayWatch(QObject* parent = nullptr);
    ~XEmbedTrayWatch() override;

    uint32_t tray() const { return m_tray; }
    // Asks the server for the owner once more (one round trip) and reports it when it differs.
    void lookAgain();

    std::function<void(uint32_t tray)> changed;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    void follow(uint32_t owner, bool announced);

    uint32_t m_selection = 0;
    uint32_t m_manager = 0;
    uint32_t m_tray = 0;
};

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
