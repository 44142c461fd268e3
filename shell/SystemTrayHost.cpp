#include "shell/TrayHost.h"

#include "platform/Application.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace {

// On an XEmbed tray Qt draws the icon in a small widget of its own by this name, reports a click
// at the button press and opens the menu there. We take that widget's mouse events instead, so a
// click is a release, a double-click comes between two clicks, and the menu opens on the release.
const QString kEmbeddedIconName = QStringLiteral("QSystemTrayIconSys");

class SystemTrayHost final : public QObject, public TrayHost {
public:
    SystemTrayHost()
    {
        hosts().push_back(this);
        qApp->installEventFilter(this);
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
        m_icon.setIcon(icon);
        m_icon.setToolTip(toolTip);
        m_icon.show();
        return QSystemTrayIcon::isSystemTrayAvailable();
    }

    bool modify(const QIcon& icon, const QString& toolTip) override
    {
        m_icon.setIcon(icon);
        m_icon.setToolTip(toolTip);
        return true;
    }

    bool remove() override
    {
        m_icon.hide();
        return true;
    }

    void setMenu(QMenu* menu) override { m_icon.setContextMenu(menu); }

    QPoint cursorPos() const override { return QCursor::pos(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto type = event->type();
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
            guarded([this, message] { callback(message); })();
    }

    QSystemTrayIcon m_icon;
};

} // namespace

std::unique_ptr<TrayHost> makeSystemTrayHost()
{
    return std::make_unique<SystemTrayHost>();
}
