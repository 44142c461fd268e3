#pragma once

#include <QIcon>
#include <QPoint>
#include <QString>
#include <functional>
#include <memory>

class QMenu;

// What the notification area reports about the mouse over the icon.
enum class TrayMessage {
    LeftButtonUp,
    LeftButtonDoubleClick,
    RightButtonUp,
    Other,
};

// The notification area as the tray icon sees it: one icon with a tooltip, added, changed and
// removed, and the mouse messages over it delivered to `callback`. The results tell whether the
// host accepted a request; nobody is obliged to act on them.
class TrayHost {
public:
    virtual ~TrayHost() = default;

    virtual bool add(const QIcon& icon, const QString& toolTip) = 0;
    virtual bool modify(const QIcon& icon, const QString& toolTip) = 0;
    virtual bool remove() = 0;
    // Hosts that draw the icon's menu themselves (StatusNotifierItem) are given it here.
    virtual void setMenu(QMenu* menu) = 0;
    // The mouse cursor in screen coordinates.
    virtual QPoint cursorPos() const = 0;

    std::function<void(TrayMessage)> callback;
};

using TrayHostFactory = std::function<std::unique_ptr<TrayHost>()>;

// The desktop's own tray: StatusNotifierItem where a watcher runs on the session bus, otherwise an
// XEmbed tray icon on X11. Without any tray yet, the icon appears once a tray of either kind does,
// and again whenever the tray restarts.
std::unique_ptr<TrayHost> makeSystemTrayHost();
