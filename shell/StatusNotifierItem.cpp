#include "shell/StatusNotifierItem.h"

#include "shell/DBusMenu.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QImage>
#include <QtEndian>
#include <unistd.h>

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
// Where Qt's own item serves its menu, so hosts find it at the same place whoever serves it.
const QString kMenuPath = QStringLiteral("/MenuBar");
// GNOME Shell's AppIndicator extension runs the watcher inside the shell, on the shell's own
// connection.
const QString kGnomeShellService = QStringLiteral("org.gnome.Shell");

} // namespace

// The item's picture as the protocol carries it: ARGB32 in network byte order, in a few sizes.
struct SniPixmap {
    int width = 0;
    int height = 0;
    QByteArray argb;
};
using SniPixmaps = QList<SniPixmap>;
// The order of the fields is their order on the bus: the icon name, the pictures, the title, then
// the text.
struct SniToolTip {
    QString iconName;
    SniPixmaps pixmaps;
    QString title;
    QString text;
};
// Lets the type travel inside a QVariant, which is how Qt reads a property before sending it.
Q_DECLARE_METATYPE(SniPixmap)
Q_DECLARE_METATYPE(SniToolTip)

QDBusArgument& operator<<(QDBusArgument& out, const SniPixmap& pixmap)
{
    // The two integers and the byte array form one D-Bus structure, (iiay); the reading operator
    // must take them in the same order.
    out.beginStructure();
    out << pixmap.width << pixmap.height << pixmap.argb;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, SniPixmap& pixmap)
{
    in.beginStructure();
    in >> pixmap.width >> pixmap.height >> pixmap.argb;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const SniToolTip& tip)
{
    out.beginStructure();
    out << tip.iconName << tip.pixmaps << tip.title << tip.text;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, SniToolTip& tip)
{
    in.beginStructure();
    in >> tip.iconName >> tip.pixmaps >> tip.title >> tip.text;
    in.endStructure();
    return in;
}

namespace {

// Renders the icon at each size for hosts that draw it themselves. An icon that yields no image
// gives an empty list.
SniPixmaps pixmapsOf(const QIcon& icon)
{
    SniPixmaps pixmaps;
    for (int size : {16, 22, 24, 32, 48}) {
        const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        SniPixmap pixmap{image.width(), image.height(), {}};
        // Four bytes for each pixel, so a 16 x 16 picture takes 1024 bytes. The real image size
        // counts here, since an icon may return a smaller pixmap than was asked for.
        pixmap.argb.resize(image.width() * image.height() * 4);
        auto* out = reinterpret_cast<quint32*>(pixmap.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            // In Format_ARGB32 a pixel is one 32-bit number in the machine's own byte order. The
            // swap puts alpha first on any machine: 0xFF102030 goes out as FF 10 20 30.
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        pixmaps << pixmap;
    }
    return pixmaps;
}

} // namespace

class Adaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(SniPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ empty)
    Q_PROPERTY(SniPixmaps OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ empty)
    Q_PROPERTY(SniPixmaps AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(QString IconThemePath READ empty)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
    explicit Adaptor(StatusNotifierItem& item)
        : QDBusAbstractAdaptor(&item)
        , m_item(item)
    {}

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QStringLiteral("scoffler"); }
    QString title() const { return QString::fromLatin1(kTrayTitle); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString iconName() const { return m_item.iconName(); }
    SniPixmaps iconPixmap() const { return pixmapsOf(m_item.icon()); }
    QString empty() const { return {}; }
    SniPixmaps noPixmaps() const { return {}; }
    SniToolTip toolTip() const { return {iconName(), {}, m_item.toolTip(), {}}; }
    // The item has a main job of its own (the left click): hosts that can, activate it.
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(kMenuPath); }

    void deliver(TrayMessage message)
    {
        if (m_item.callback)
            m_item.callback(message);
    }

public slots:
    void Activate(int, int) { deliver(TrayMessage::LeftButtonUp); }
    void SecondaryActivate(int, int) { deliver(TrayMessage::Other); }
    void ContextMenu(int x, int y)
    {
        // The position holds just while the message is delivered, so that the tray host can open
        // the menu there. It is then set back to null, and later menus fall back to the mouse
        // cursor. A host that sends 0, 0 counts as giving no position, because that point is null
        // too.
        m_item.setMenuPosition(QPoint(x, y));
        deliver(TrayMessage::RightButtonUp);
        m_item.setMenuPosition({});
    }
    void Scroll(int, const QString&) {}

signals:
    void NewIcon();
    void NewToolTip();
    void NewTitle();
    void NewStatus(const QString& status);

private:
    StatusNotifierItem& m_item;
};

StatusNotifierItem::StatusNotifierItem()
    : m_menu(new DBusMenu(this))
    , m_activateEntry(QString::fromLatin1(kActivateEntry))
    , m_adaptor(new Adaptor(*this))
{
    connect(&m_activateEntry, &QAction::triggered, this, [this] {
        if (callback)
            callback(TrayMessage::LeftButtonUp);
    });
    m_activateSeparator.setSeparator(true);
    qDBusRegisterMetaType<SniPixmap>();
    qDBusRegisterMetaType<SniPixmaps>();
    qDBusRegisterMetaType<SniToolTip>();
    // Qt's own item is named the same way, counting from 1: ours never takes its name, so a host
    // never mistakes the one ending for the other starting.
    static int count = 100;
    m_service = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(getpid()).arg(++count);
}

StatusNotifierItem::~StatusNotifierItem()
{
    hide();
}

QString StatusNotifierItem::iconName() const
{
    // A theme icon the host can scale itself; otherwise the host draws IconPixmap.
    return m_icon.name();
}

bool StatusNotifierItem::show()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    if (!m_shown) {
        // The objects first: a host asks for them as soon as the name appears.
        if (!bus.registerObject(kItemPath, this, QDBusConnection::ExportAdaptors) ||
            !bus.registerObject(kMenuPath, m_menu, QDBusConnection::ExportAllContents) ||
            !bus.registerService(m_service)) {
            bus.unregisterObject(kMenuPath);
            bus.unregisterObject(kItemPath);
            return false;
        }
        m_shown = true;
    }
    return registerWithWatcher();
}

bool StatusNotifierItem::registerWithWatcher()
{
    followHost();
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherService,
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << m_service;
    // Not waited for: a watcher that is slow to answer must not hold up the program.
    return QDBusConnection::sessionBus().send(call);
}

void StatusNotifierItem::hide()
{
    if (!m_shown)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(kMenuPath);
    bus.unregisterObject(kItemPath);
    // Dropping the name is what tells the watcher the item is gone.
    bus.unregisterService(m_service);
    m_shown = false;
}

// GNOME Shell opens the menu on every left click and activates the item only on a double click:
// there the menu's first entry does the left click's job. Other hosts activate on a left click
// and get the menu as it is.
bool StatusNotifierItem::hostOpensMenuOnLeftClick()
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    const QString watcher = bus ? bus->serviceOwner(kWatcherService).value() : QString();
    return !watcher.isEmpty() && bus->serviceOwner(kGnomeShellService).value() == watcher;
}

void StatusNotifierItem::followHost()
{
    const bool menuOnLeftClick = hostOpensMenuOnLeftClick();
    if (menuOnLeftClick == m_menuOnLeftClick)
        return;
    m_menuOnLeftClick = menuOnLeftClick;
    if (menuOnLeftClick)
        m_menu->setLeading({&m_activateEntry, &m_activateSeparator});
    else
        m_menu->setLeading({});
}

void StatusNotifierItem::setMenu(QMenu* menu)
{
    m_menu->setMenu(menu);
}

void StatusNotifierItem::setIcon(const QIcon& icon)
{
    // Stored before the signal goes out, because a host answers it by reading the icon again.
    m_icon = icon;
    if (m_shown)
        emit m_adaptor->NewIcon();
}

void StatusNotifierItem::setToolTip(const QString& toolTip)
{
    m_toolTip = toolTip;
    if (m_shown)
        emit m_adaptor->NewToolTip();
}

#include "StatusNotifierItem.moc"
