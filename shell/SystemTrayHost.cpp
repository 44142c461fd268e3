#include "shell/TrayHost.h"

#include "platform/Application.h"
#include "platform/X11Desktop.h"
#include "shell/StatusNotifierItem.h"
#include "shell/XEmbedTrayIcon.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

// On an XEmbed tray Qt draws the icon in a small widget of its own by this name, reports a click
// at the button press and opens the menu there. We take that widget's mouse events instead, so a
// click is a release, a double-click comes between two clicks, and the menu opens on the release.
// The name is Qt's, not public: a test against the Qt at hand on a real tray fails the day it
// changes (shell.QtEmbeddedIconOnATray). Drawing the icon ourselves instead would mean redoing
// what Qt does with the tray's visual (an ARGB visual or the parent's background), which public
// API does not offer.
const QString kEmbeddedIconName = QStringLiteral("QSystemTrayIconSys");

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// The question Qt asks, once, when its first tray icon is made: with a StatusNotifierItem host
// registered it speaks that protocol for the rest of the run, otherwise XEmbed.
bool statusNotifierHostRegistered()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage get =
        QDBusMessage::createMethodCall(kWatcherService, QStringLiteral("/StatusNotifierWatcher"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 1000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

bool watcherRunning()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kWatcherService).value();
}

class SystemTrayHost final : public QObject, public TrayHost {
public:
    SystemTrayHost()
        : m_qtSpeaksSni(statusNotifierHostRegistered())
        , m_watcherRunning(watcherRunning())
    {
        hosts().push_back(this);
        qApp->installEventFilter(this);
        watchTrays();
        // StatusNotifierItem hosts report activations only; they draw the menu themselves.
        connect(&m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            switch (reason) {
            case QSystemTrayIcon::Trigger:
                deliver(TrayMessage::LeftButtonUp);
                break;
            case QSystemTrayIcon::DoubleClick:
                deliver(TrayMessage::LeftButtonDoubleClick);
                break;
            case QSystemTrayIcon::Context:
                // Where Qt has opened the menu itself, the host is not asked to open it again.
                if (!QApplication::activePopupWidget())
                    deliver(TrayMessage::RightButtonUp);
                break;
            default:
                break;
            }
        });
    }

    ~SystemTrayHost() override
    {
        auto& all = hosts();
        all.erase(std::remove(all.begin(), all.end(), this), all.end());
    }

    bool add(const QIcon& icon, const QString& toolTip) override
    {
        m_shown = true;
        modify(icon, toolTip);
        update();
        return QSystemTrayIcon::isSystemTrayAvailable() || m_watcherRunning || m_xembedTray;
    }

    bool modify(const QIcon& icon, const QString& toolTip) override
    {
        m_icon.setIcon(icon);
        m_icon.setToolTip(toolTip);
        if (m_ownItem) {
            m_ownItem->setIcon(icon);
            m_ownItem->setToolTip(toolTip);
        }
        if (m_ownEmbedded) {
            m_ownEmbedded->setIcon(icon);
            m_ownEmbedded->setToolTip(toolTip);
        }
        return true;
    }

    bool remove() override
    {
        m_shown = false;
        update();
        return true;
    }

    void setMenu(QMenu* menu) override
    {
        m_icon.setContextMenu(menu);
        if (m_ownItem)
            m_ownItem->setMenu(menu);
    }

    // Where a StatusNotifierItem host asked for the menu, else the mouse cursor.
    QPoint cursorPos() const override
    {
        if (m_ownItem && !m_ownItem->menuPosition().isNull())
            return m_ownItem->menuPosition();
        return QCursor::pos();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto type = event->type();
        // Qt's icon window would carry the program's file name, which trays and proxies show.
        if (type == QEvent::Show && isOurEmbeddedIcon(watched))
            static_cast<QWidget*>(watched)->setWindowTitle(QString::fromLatin1(kTrayTitle));
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseButtonDblClick)
            return false;
        if (!isOurEmbeddedIcon(watched))
            return false;
        const auto button = static_cast<QMouseEvent*>(event)->button();
        if (type == QEvent::MouseButtonRelease && button == Qt::LeftButton)
            deliver(TrayMessage::LeftButtonUp);
        else if (type == QEvent::MouseButtonDblClick && button == Qt::LeftButton)
            deliver(TrayMessage::LeftButtonDoubleClick);
        else if (type == QEvent::MouseButtonRelease && button == Qt::RightButton)
            deliver(TrayMessage::RightButtonUp);
        return true;
    }

private:
    static std::vector<SystemTrayHost*>& hosts()
    {
        static std::vector<SystemTrayHost*> all;
        return all;
    }

    bool isOurEmbeddedIcon(QObject* watched) const
    {
        if (!watched->isWidgetType() || watched->objectName() != kEmbeddedIconName)
            return false;
        // The widget does not tell whose it is; with several icons, the tooltip does.
        return hosts().size() == 1 || static_cast<QWidget*>(watched)->toolTip() == m_icon.toolTip();
    }

    void deliver(TrayMessage message)
    {
        if (callback)
            callGuarded([this, message] { callback(message); });
    }

    // Trays come and go: a StatusNotifierWatcher on the session bus and an XEmbed tray owning its
    // selection, each told by its own server; nothing is asked while nothing changes.
    void watchTrays()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            auto* watcher =
                new QDBusServiceWatcher(kWatcherService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
            connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                    [this](const QString&, const QString&, const QString& owner) {
                        m_watcherRunning = !owner.isEmpty();
                        // A new watcher knows nothing of the item: register it again.
                        if (m_ownItem && m_watcherRunning)
                            m_ownItem->show();
                        update();
                    });
        }
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            m_trayWatch = new XEmbedTrayWatch(this);
            m_xembedTray = m_trayWatch->tray();
            // Every report is a tray of its own, even under the window id of the one before: it
            // gets a new icon.
            m_trayWatch->changed = [this](uint32_t tray) {
                m_xembedTray = tray;
                m_ownEmbedded.reset();
                update();
            };
        }
    }

    // Qt's icon serves the protocol Qt chose at start, and it follows that protocol's tray through
    // restarts by itself. Our own item or window takes the other protocol when only that one is
    // there; with both, StatusNotifierItem wins, as it would in Qt. GNOME Shell always gets our
    // own item: only that one puts the left click's job into the menu GNOME opens on a left click.
    void update()
    {
        const bool ownItem =
            m_shown && m_watcherRunning && (!m_qtSpeaksSni || StatusNotifierItem::hostOpensMenuOnLeftClick());
        const bool qtIcon = m_shown && !ownItem && (m_qtSpeaksSni || !m_watcherRunning);
        const bool ownEmbedded = m_shown && m_qtSpeaksSni && !m_watcherRunning && m_xembedTray;
        if (m_icon.isVisible() != qtIcon)
            m_icon.setVisible(qtIcon);
        if (ownItem && !m_ownItem) {
            m_ownItem = std::make_unique<StatusNotifierItem>();
            m_ownItem->setIcon(m_icon.icon());
            m_ownItem->setToolTip(m_icon.toolTip());
            m_ownItem->setMenu(m_icon.contextMenu());
            m_ownItem->callback = [this](TrayMessage message) { deliver(message); };
            m_ownItem->show();
        } else if (!ownItem) {
            m_ownItem.reset();
        }
        if (ownEmbedded && (!m_ownEmbedded || m_ownEmbedded->tray() != m_xembedTray)) {
            m_ownEmbedded.reset();
            m_ownEmbedded = std::make_unique<XEmbedTrayIcon>(m_xembedTray, m_icon.icon(), m_icon.toolTip());
            m_ownEmbedded->callback = [this](TrayMessage message) { deliver(message); };
            // Back on the root window: the tray ended, or let the icon go while it runs on. The
            // server is asked once which it was; a tray still there gets a new icon.
            m_ownEmbedded->trayEnded = [this] {
                QTimer::singleShot(0, this, [this] {
                    if (m_trayWatch && m_ownEmbedded && !m_ownEmbedded->embedded()) {
                        m_ownEmbedded.reset();
                        m_trayWatch->lookAgain();
                        m_xembedTray = m_trayWatch->tray();
                        update();
                    }
                });
            };
        } else if (!ownEmbedded) {
            m_ownEmbedded.reset();
        }
    }

    QSystemTrayIcon m_icon;
    const bool m_qtSpeaksSni;
    bool m_watcherRunning;
    XEmbedTrayWatch* m_trayWatch = nullptr;
    uint32_t m_xembedTray = 0;
    bool m_shown = false;
    std::unique_ptr<StatusNotifierItem> m_ownItem;
    std::unique_ptr<XEmbedTrayIcon> m_ownEmbedded;
};

} // namespace

std::unique_ptr<TrayHost> makeSystemTrayHost()
{
    return std::make_unique<SystemTrayHost>();
}
