// A StatusNotifierItem host on the session bus, standing in for the tray of KDE Plasma or of
// GNOME with the AppIndicator extension: it runs the watcher, lists the items that register,
// and plays the user's part on their menus. Commands, one a line on standard input:
//   activate          left-click the last item registered
//   menu              print its menu's labels, one line: "menu LABEL|LABEL|..."
//   click LABEL       choose the menu entry with that label
//   props             print the item's title and icon name: "props TITLE|ICONNAME"
//   context X Y       ask the item for its context menu at X, Y (items without an exported menu)
// It prints "ready" once the watcher runs and "registered SERVICE" for each item.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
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

// The dbusmenu layout: (id, properties, children as variants of the same).
void walk(const QDBusArgument& node, std::vector<std::pair<int, QString>>& entries)
{
    int id = 0;
    QVariantMap properties;
    node.beginStructure();
    node >> id >> properties;
    node.beginArray();
    while (!node.atEnd()) {
        QDBusVariant child;
        node >> child;
        walk(child.variant().value<QDBusArgument>(), entries);
    }
    node.endArray();
    node.endStructure();
    if (id != 0)
        entries.emplace_back(id, properties.value(QStringLiteral("label")).toString());
}

std::vector<std::pair<int, QString>> menuEntries(const Watcher& watcher, QString& menuPath)
{
    QDBusInterface item(watcher.service, watcher.path, QStringLiteral("org.kde.StatusNotifierItem"));
    menuPath = item.property("Menu").value<QDBusObjectPath>().path();
    QDBusMessage call = QDBusMessage::createMethodCall(
        watcher.service, menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
    call << 0 << -1 << QStringList();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    std::vector<std::pair<int, QString>> entries;
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2)
        walk(reply.arguments().at(1).value<QDBusArgument>(), entries);
    return entries;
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
        QStringList labels;
        for (const auto& entry : menuEntries(watcher, menuPath))
            labels << entry.second;
        say(QStringLiteral("menu ") + labels.join(u'|'));
    } else if (command.startsWith(QLatin1String("click "))) {
        const QString label = command.mid(6);
        QString menuPath;
        for (const auto& [id, text] : menuEntries(watcher, menuPath)) {
            if (text != label)
                continue;
            QDBusMessage call = QDBusMessage::createMethodCall(
                watcher.service, menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
            call << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
            bus.call(call);
            say(QStringLiteral("clicked ") + label);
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
    QDBusConnection bus = QDBusConnection::sessionBus();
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
