#include "shell/TTrayIcon.h"

#include "platform/Application.h"

#include <QCoreApplication>
#include <QMenu>
#include <QMetaObject>

TTrayIcon::TTrayIcon(QObject* owner, std::unique_ptr<TrayHost> host)
    : QObject(owner)
    , m_host(std::move(host))
{
    m_host->callback = [this](TrayMessage message) { TrayWindowProc(message); };
}

TTrayIcon::~TTrayIcon()
{
    if (m_active)
        DeleteIcon();
    m_host->callback = nullptr;
}

void TTrayIcon::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (active)
        AddIcon();
    else
        DeleteIcon();
}

void TTrayIcon::setIcon(const QIcon& icon)
{
    m_icon = icon;
    ModifyIcon();
}

void TTrayIcon::setToolTip(const QString& toolTip)
{
    QString text = toolTip.left(kMaxToolTip);
    // Never keep half of a character that needs two UTF-16 units.
    if (text.size() == kMaxToolTip && text.back().isHighSurrogate())
        text.chop(1);
    m_toolTip = text;
    ModifyIcon();
}

void TTrayIcon::setPopupMenu(QMenu* menu)
{
    m_popupMenu = menu;
    m_host->setMenu(menu);
}

void TTrayIcon::TrayWindowProc(TrayMessage message)
{
    switch (message) {
    case TrayMessage::LeftButtonUp:
        if (OnClick)
            OnClick(this);
        break;
    case TrayMessage::LeftButtonDoubleClick:
        if (OnDblClick)
            OnDblClick(this);
        break;
    case TrayMessage::RightButtonUp:
        PopupAtCursor();
        break;
    case TrayMessage::Other:
        break;
    }
}

bool TTrayIcon::AddIcon()
{
    const bool accepted = m_host->add(m_icon, m_toolTip);
    // An icon added before its tooltip was set gets icon and tooltip again once the loop runs.
    if (m_toolTip.isEmpty())
        QMetaObject::invokeMethod(this, guarded([this] { setToolTip(m_toolTip); }), Qt::QueuedConnection);
    return accepted;
}

void TTrayIcon::ModifyIcon()
{
    if (m_active)
        m_host->modify(m_icon, m_toolTip);
}

void TTrayIcon::DeleteIcon()
{
    m_host->remove();
}

void TTrayIcon::PopupAtCursor()
{
    const QPoint cursor = m_host->cursorPos();
    if (QMenu* menu = m_popupMenu) {
        QCoreApplication::processEvents();
        // The menu opens with its right edge at the cursor; Qt keeps it on the screen.
        menu->exec(QPoint(cursor.x() - menu->sizeHint().width(), cursor.y()));
    }
    if (OnRightClick)
        OnRightClick(this, mbRight, 0, cursor.x(), cursor.y());
}
