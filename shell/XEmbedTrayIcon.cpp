#include "shell/XEmbedTrayIcon.h"

#include "platform/X11Desktop.h"
#include "shell/StatusNotifierItem.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

XEmbedTrayIcon::XEmbedTrayIcon(uint32_t tray, const QIcon& icon, const QString& toolTip)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint)
    , m_tray(tray)
    , m_icon(icon)
{
    // The tray (or a proxy that turns XEmbed icons into StatusNotifierItems) shows the window's
    // title as the icon's name.
    setWindowTitle(QString::fromLatin1(kTrayTitle));
    setToolTip(toolTip);
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setAttribute(Qt::WA_QuitOnClose, false);
    setAutoFillBackground(true);
    resize(22, 22);
    setMinimumSize(16, 16);
    winId();
    // The tray maps the window as it takes it in, as XEmbed has it; the widget is shown only then.
    // A window already mapped on the root is unmapped by the reparenting, and an embedder such as
    // GtkSocket takes that for the icon hiding itself: it gives it one pixel of width and never
    // learns otherwise, as the server maps an override-redirect window again without asking it.
    // Back on the root (the tray ended), the icon hides instead of showing there.
    watchEmbedding(*this, [this](bool embedded) {
        m_embedded = embedded;
        if (embedded)
            m_retry.stop();
        setVisible(embedded);
        if (!embedded && trayEnded)
            trayEnded();
    });
    requestTrayDock(tray, *this);
    // A tray may own its selection a moment before it handles requests: ask again until it has
    // taken the window in, for a few seconds at most.
    m_retry.setInterval(250);
    connect(&m_retry, &QTimer::timeout, this, [this, tries = 0]() mutable {
        if (m_embedded || ++tries > 20)
            m_retry.stop();
        else
            requestTrayDock(m_tray, *this);
    });
    m_retry.start();
}

void XEmbedTrayIcon::setIcon(const QIcon& icon)
{
    m_icon = icon;
    update();
}

void XEmbedTrayIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int side = std::min(width(), height());
    m_icon.paint(&painter, QRect((width() - side) / 2, (height() - side) / 2, side, side));
}

void XEmbedTrayIcon::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        deliver(TrayMessage::LeftButtonUp);
    else if (event->button() == Qt::RightButton)
        deliver(TrayMessage::RightButtonUp);
}

void XEmbedTrayIcon::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        deliver(TrayMessage::LeftButtonDoubleClick);
}

void XEmbedTrayIcon::deliver(TrayMessage message)
{
    if (callback)
        callback(message);
}
