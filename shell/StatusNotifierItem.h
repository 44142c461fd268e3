#pragma once

#include "shell/TrayHost.h"

#include <QAction>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>

class DBusMenu;
class QMenu;

// Our own StatusNotifierItem on the session bus, for the case Qt cannot serve: Qt picks XEmbed
// or StatusNotifierItem once, when its first tray icon is made, and a watcher that appears later
// never gets an item from it. This one registers with the watcher on every `show()` and whenever
// the watcher appears again; the host calls back Activate, SecondaryActivate and ContextMenu,
// which become tray messages. The menu is exported over com.canonical.dbusmenu, for the hosts
// that draw it themselves; ContextMenu opens the Qt menu at the cursor, for those that ask us.
class StatusNotifierItem final : public QObject {
public:
    StatusNotifierItem();
    ~StatusNotifierItem() override;

    // Registers the item with the watcher; false when there is no watcher or the bus said no.
    bool show();
    void hide();
    bool isShown() const { return m_shown; }
    void setIcon(const QIcon& icon);
    void setToolTip(const QString& toolTip);
    // Not owned.
    void setMenu(QMenu* menu);

    std::function<void(TrayMessage)> callback;

    // What the host reads.
    QString iconName() const;
    const QIcon& icon() const { return m_icon; }
    const QString& toolTip() const { return m_toolTip; }
    // Where the host asked for the menu, in screen coordinates; null when it gave none.
    QPoint menuPosition() const { return m_menuPosition; }
    void setMenuPosition(QPoint at) { m_menuPosition = at; }
    // Whether the watcher runs inside GNOME Shell, whose AppIndicator extension opens the menu
    // on a left click and activates the item only on a double click.
    static bool hostOpensMenuOnLeftClick();

private:
    bool registerWithWatcher();
    void followHost();

    QString m_service;
    bool m_shown = false;
    QIcon m_icon;
    QString m_toolTip;
    QPoint m_menuPosition;
    DBusMenu* m_menu;
    // First in the exported menu where the host opens it on a left click: does the click's job.
    QAction m_activateEntry;
    QAction m_activateSeparator;
    bool m_menuOnLeftClick = false;
    class Adaptor* m_adaptor;
};

// The first entry of the exported menu where a left click opens the menu (GNOME Shell).
inline constexpr const char* kActivateEntry = "&Insult";

// The title the item and the icon window carry: the program's name.
inline constexpr const char* kTrayTitle = "the Scoffler";
