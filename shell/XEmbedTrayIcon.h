#pragma once

#include "shell/TrayHost.h"

#include <QIcon>
#include <QTimer>
#include <QWidget>
#include <functional>

// Our own icon in an XEmbed tray, for the case Qt cannot serve: once Qt has picked
// StatusNotifierItem it never embeds in an XEmbed tray that appears later. A small window that
// asks the tray owning _NET_SYSTEM_TRAY_S<n> to embed it, draws the icon and turns the mouse over
// it into tray messages. One object serves one tray: a new tray gets a new icon.
class XEmbedTrayIcon final : public QWidget {
public:
    XEmbedTrayIcon(uint32_t tray, const QIcon& icon, const QString& toolTip);

    uint32_t tray() const { return m_tray; }
    // Whether the tray has taken the window in (and not let it go since).
    bool embedded() const { return m_embedded; }
    void setIcon(const QIcon& icon);

    std::function<void(TrayMessage)> callback;
    // Called when the window is back on the root window: its tray has ended.
    std::function<void()> trayEnded;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void deliver(TrayMessage message);

    uint32_t m_tray;
    QIcon m_icon;
    bool m_embedded = false;
    QTimer m_retry;
};
