// A StatusNotifierItem host on the session bus, standing in for the tray of KDE Plasma or of
// GNOME with the AppIndicator extension: it runs the watcher, lists the items that register,
// and plays the user's part on their menus. Commands, one a line on standard input:
//   activate          left-click the last item registered
//   menu              read its menu as hosts do and print what they would show, one line:
//                     "menu LABEL|-|LABEL (disabled)|..." ("-" a separator)
//   click LABEL       choose the menu entry with that label (Event)
//   group-click LABEL the same through EventGroup
//   props             print the item's title and icon name: "props TITLE|ICONNAME"
//   context X Y       ask the item for its context menu at X, Y (items without an exported menu)
// It prints "ready" once the watcher runs and "registered SERVICE" for each item. With --gnome it
// also owns org.gnome.Shell on the watcher's connection, as GNOME Shell's AppIndicator extension does.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QSocketNotifier>
#include <QStringList>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

// One event of EventGroup: (id, event, data, timestamp).
struct MenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using MenuEvents = QList<MenuEvent>;
Q_DECLARE_METATYPE(MenuEvent)

QDBusArgument& operator<<(QDBusArgument& out, const MenuEvent& event)
{
    out.beginStructure();
    out << event.id << event.eventId << event.data << event.timestamp;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, MenuEvent& event)
{
    in.beginStructure();
    in >> event.id >> event.eventId >> event.data >> event.timestamp;
    in.endStructure();
    return in;
}

class Watcher final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return m_items; }

    QString service, path;

public slots:
    void RegisterStatusNotifierItem(const QString& item, const QDBusMessage& message)
    {
        // An item names either its service (the object is then /StatusNotifierItem) or its path.
        service = item.startsWith(u'/') ? message.service() : item;
        path = item.startsWith(u'/') ? item : QStringLiteral("/StatusNotifierItem");
        m_items << service + path;
        emit StatusNotifierItemRegistered(service + path);
        say(QStringLiteral("registered ") + service);
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();

private:
    QStringList m_items;
};

namespace {

// One entry of a dbusmenu layout, with the defaults of the properties it leaves out.
struct Entry {
    int id = 0;
    QVariantMap properties;
    QString type() const { return properties.value(QStringLiteral("type"), QStringLiteral("standard")).toString(); }
    QString label() const { return properties.value(QStringLiteral("label")).toString(); }
    bool enabled() const { return properties.value(QStringLiteral("enabled"), true).toBool(); }
    bool visible() const { return properties.value(QStringLiteral("visible"), true).toBool(); }
};

// The layout (id, properties, children as variants of the same): the root's properties, and the
// entries below it in order (the tray menu has no submenus).
void walk(const QDBusArgument& node, QVariantMap& root, std::vector<Entry>& entries)
{
    Entry entry;
    node.beginStructure();
    node >> entry.id >> entry.properties;
    node.beginArray();
    while (!node.atEnd()) {
        QDBusVariant child;
        node >> child;
        walk(child.variant().value<QDBusArgument>(), root, entries);
    }
    node.endArray();
    node.endStructure();
    if (entry.id == 0)
        root = entry.properties;
    else
        entries.push_back(entry);
}

QDBusMessage menuCall(const QString& service, const QString& path, const QString& method, const QVariantList& args)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("com.canonical.dbusmenu"), method);
    call.setArguments(args);
    return QDBusConnection::sessionBus().call(call);
}

// The item's menu read as hosts read it, into entries; an error text when something is amiss.
// The Menu property must be an object path (GNOME's proxy drops anything else). The layout is
// read the way of libdbusmenu and Plasma (every property in GetLayout) and the way of GNOME's
// AppIndicator extension (types from GetLayout, the rest from GetGroupProperties), which must agree.
QString readMenu(const Watcher& watcher, QString& menuPath, std::vector<Entry>& entries)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        watcher.service, watcher.path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
    const QDBusMessage property = QDBusConnection::sessionBus().call(get);
    if (property.type() != QDBusMessage::ReplyMessage)
        return QStringLiteral("no Menu property: ") + property.errorMessage();
    const QVariant menu = property.arguments().value(0).value<QDBusVariant>().variant();
    if (menu.metaType() != QMetaType::fromType<QDBusObjectPath>())
        return QStringLiteral("the Menu property is a ") + QString::fromLatin1(menu.typeName());
    menuPath = menu.value<QDBusObjectPath>().path();

    const QDBusMessage shown = menuCall(watcher.service, menuPath, QStringLiteral("AboutToShow"), {0});
    if (shown.type() != QDBusMessage::ReplyMessage)
        return QStringLiteral("AboutToShow: ") + shown.errorMessage();

    const QDBusMessage full = menuCall(watcher.service, menuPath, QStringLiteral("GetLayout"), {0, -1, QStringList()});
    if (full.type() != QDBusMessage::ReplyMessage || full.signature() != QLatin1String("u(ia{sv}av)"))
        return QStringLiteral("GetLayout: ") + full.signature() + u' ' + full.errorMessage();
    QVariantMap root;
    walk(full.arguments().at(1).value<QDBusArgument>(), root, entries);
    if (root.value(QStringLiteral("children-display")).toString() != QLatin1String("submenu"))
        return QStringLiteral("the root is no submenu");

    const QDBusMessage types =
        menuCall(watcher.service, menuPath, QStringLiteral("GetLayout"),
                 {0, -1, QStringList{QStringLiteral("type"), QStringLiteral("children-display")}});
    if (types.type() != QDBusMessage::ReplyMessage)
        return QStringLiteral("GetLayout of the types: ") + types.errorMessage();
    QVariantMap typedRoot;
    std::vector<Entry> typed;
    walk(types.arguments().at(1).value<QDBusArgument>(), typedRoot, typed);
    QList<int> ids;
    for (const Entry& entry : typed)
        ids << entry.id;
    QDBusMessage group = QDBusMessage::createMethodCall(
        watcher.service, menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetGroupProperties"));
    group << QVariant::fromValue(ids) << QStringList();
    const QDBusMessage grouped = QDBusConnection::sessionBus().call(group);
    if (grouped.type() != QDBusMessage::ReplyMessage || grouped.signature() != QLatin1String("a(ia{sv})"))
        return QStringLiteral("GetGroupProperties: ") + grouped.signature() + u' ' + grouped.errorMessage();
    const QDBusArgument list = grouped.arguments().at(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        Entry entry;
        list.beginStructure();
        list >> entry.id >> entry.properties;
        list.endStructure();
        for (Entry& known : typed)
            if (known.id == entry.id)
                known.properties.insert(entry.properties);
    }
    list.endArray();
    if (typed.size() != entries.size())
        return QStringLiteral("GetLayout gave %1 entries with every property, %2 with their types")
            .arg(entries.size())
            .arg(typed.size());
    for (std::size_t i = 0; i < typed.size(); ++i) {
        const Entry& a = entries.at(i);
        const Entry& b = typed.at(i);
        if (a.id != b.id || a.type() != b.type() || a.label() != b.label() || a.enabled() != b.enabled() ||
            a.visible() != b.visible())
            return QStringLiteral("GetGroupProperties disagrees with GetLayout at entry %1").arg(i);
    }
    return {};
}

// What a host shows: the visible entries, "-" for a separator, a disabled one marked.
QString shown(const std::vector<Entry>& entries)
{
    QStringList labels;
    for (const Entry& entry : entries) {
        if (!entry.visible())
            continue;
        if (entry.type() == QLatin1String("separator"))
            labels << QStringLiteral("-");
        else
            labels << entry.label() + (entry.enabled() ? QString() : QStringLiteral(" (disabled)"));
    }
    return labels.join(u'|');
}

void run(Watcher& watcher, const QString& command)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (command == QLatin1String("activate")) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            watcher.service, watcher.path, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
        call << 600 << 12;
        const QDBusMessage reply = bus.call(call);
        say(reply.type() == QDBusMessage::ErrorMessage ? QStringLiteral("error ") + reply.errorMessage()
                                                       : QStringLiteral("activated"));
    } else if (command == QLatin1String("props")) {
        QDBusInterface item(watcher.service, watcher.path, QStringLiteral("org.kde.StatusNotifierItem"));
        say(QStringLiteral("props ") + item.property("Title").toString() + u'|' + item.property("IconName").toString());
    } else if (command.startsWith(QLatin1String("context "))) {
        const QStringList at = command.mid(8).split(u' ');
        QDBusMessage call = QDBusMessage::createMethodCall(
            watcher.service, watcher.path, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("ContextMenu"));
        call << at.value(0).toInt() << at.value(1).toInt();
        // The item opens its menu, which runs until it is closed: do not wait for the answer.
        bus.send(call);
        say(QStringLiteral("context asked"));
    } else if (command == QLatin1String("menu")) {
        QString menuPath;
        std::vector<Entry> entries;
        const QString error = readMenu(watcher, menuPath, entries);
        say(error.isEmpty() ? QStringLiteral("menu ") + shown(entries) : QStringLiteral("error ") + error);
    } else if (command.startsWith(QLatin1String("click ")) || command.startsWith(QLatin1String("group-click "))) {
        // As GNOME's extension does: "clicked" with an int32 0; libdbusmenu sends it in a group.
        const bool group = command.startsWith(QLatin1String("group-click "));
        const QString label = command.mid(command.indexOf(u' ') + 1);
        QString menuPath;
        std::vector<Entry> entries;
        const QString error = readMenu(watcher, menuPath, entries);
        if (!error.isEmpty()) {
            say(QStringLiteral("error ") + error);
            return;
        }
        for (const Entry& entry : entries) {
            if (entry.label() != label || !entry.visible())
                continue;
            QDBusMessage reply;
            if (group) {
                QDBusMessage call = QDBusMessage::createMethodCall(
                    watcher.service, menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("EventGroup"));
                call << QVariant::fromValue(MenuEvents{{entry.id, QStringLiteral("clicked"), QDBusVariant(0), 0u}});
                reply = bus.call(call);
            } else {
                reply = menuCall(watcher.service, menuPath, QStringLiteral("Event"),
                                 {entry.id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
            }
            say(reply.type() == QDBusMessage::ErrorMessage ? QStringLiteral("error ") + reply.errorMessage()
                                                           : QStringLiteral("clicked ") + label);
            return;
        }
        say(QStringLiteral("error no entry ") + label);
    } else {
        say(QStringLiteral("error unknown command ") + command);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<MenuEvent>();
    qDBusRegisterMetaType<MenuEvents>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // GNOME Shell runs the watcher of its AppIndicator extension on its own connection.
    if (app.arguments().contains(QStringLiteral("--gnome")) &&
        !bus.registerService(QStringLiteral("org.gnome.Shell"))) {
        std::fprintf(stderr, "sni-host: cannot own org.gnome.Shell: %s\n", qPrintable(bus.lastError().message()));
        return 2;
    }
    Watcher watcher;
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties) ||
        !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
        std::fprintf(stderr, "sni-host: cannot register the watcher: %s\n", qPrintable(bus.lastError().message()));
        return 2;
    }
    say(QStringLiteral("ready"));
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            app.quit();
            return;
        }
        run(watcher, QString::fromStdString(line));
    });
    return app.exec();
}

#include "sni_host.moc"
