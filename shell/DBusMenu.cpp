/*
 * Serves a QMenu's actions, preceded by a list of leading ones, to a tray host over D-Bus in the
 * dbusmenu protocol. Node 0 is the root, and the actions are its flat children. An action gets its
 * number when it is first listed to the host, and the host sends that number back in its events,
 * which end in the action's trigger(). A change to the list raises the revision and announces a
 * new layout, while a change to one action sends just its properties.
 */
#include "shell/DBusMenu.h"

#include <QAction>
#include <QActionEvent>
#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMetaType>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>

// A D-Bus signature cannot contain itself, so each child travels inside a variant. The array names
// its element type up front because an entry without children must still have a complete
// signature.
QDBusArgument& operator<<(QDBusArgument& out, const DBusMenuLayout& item)
{
    out.beginStructure();
    out << item.id << item.properties;
    out.beginArray(qMetaTypeId<QDBusVariant>());
    for (const DBusMenuLayout& child : item.children)
        out << QDBusVariant(QVariant::fromValue(child));
    out.endArray();
    out.endStructure();
    return out;
}

// A structure inside a received variant arrives as a QDBusArgument still to be read, so each child
// is unwrapped and read by this same operator. Children the item held before are dropped.
const QDBusArgument& operator>>(const QDBusArgument& in, DBusMenuLayout& item)
{
    in.beginStructure();
    in >> item.id >> item.properties;
    in.beginArray();
    item.children.clear();
    while (!in.atEnd()) {
        QDBusVariant child;
        in >> child;
        DBusMenuLayout layout;
        child.variant().value<QDBusArgument>() >> layout;
        item.children << layout;
    }
    in.endArray();
    in.endStructure();
    return in;
}

// The order of the fields is the wire format, here and in the pairs below: a writer and its reader
// have to change together.
QDBusArgument& operator<<(QDBusArgument& out, const DBusMenuItem& item)
{
    out.beginStructure();
    out << item.id << item.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, DBusMenuItem& item)
{
    in.beginStructure();
    in >> item.id >> item.properties;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const DBusMenuItemKeys& item)
{
    out.beginStructure();
    out << item.id << item.keys;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, DBusMenuItemKeys& item)
{
    in.beginStructure();
    in >> item.id >> item.keys;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const DBusMenuEvent& event)
{
    out.beginStructure();
    out << event.id << event.eventId << event.data << event.timestamp;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, DBusMenuEvent& event)
{
    in.beginStructure();
    in >> event.id >> event.eventId >> event.data >> event.timestamp;
    in.endStructure();
    return in;
}

namespace {

// Names the map lacks are skipped without an error: asking a separator for "type" and "label"
// gives "type" alone.
QVariantMap only(const QVariantMap& properties, const QStringList& names)
{
    // No names asks for every property.
    if (names.isEmpty())
        return properties;
    QVariantMap kept;
    for (const QString& name : names) {
        const auto found = properties.find(name);
        if (found != properties.end())
            kept.insert(name, *found);
    }
    return kept;
}

} // namespace

// Translates Qt's mnemonic marks to dbusmenu's, where "_" marks the next letter and "__" is a
// plain underscore. "Cut && E&xit_now" becomes "Cut & E_xit__now". A lone "&" at the very end has
// nothing to mark and is kept as it is.
QString dbusMenuLabel(const QString& text)
{
    QString label;
    label.reserve(text.size() + 1);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'&' && i + 1 < text.size()) {
            // "&&" is a literal "&"; "&x" marks x, but an underscore cannot be marked in dbusmenu.
            const QChar next = text.at(++i);
            if (next == u'_')
                label += QStringLiteral("__");
            else if (next == u'&')
                label += next;
            else
                label += QStringLiteral("_") + next;
        } else if (c == u'_') {
            label += QStringLiteral("__");
        } else {
            label += c;
        }
    }
    return label;
}

DBusMenu::DBusMenu(QObject* parent)
    : QObject(parent)
{
    // Registering a type works out its signature through the operators above, and a list needs its
    // element's signature, so each element type comes before its list.
    qDBusRegisterMetaType<DBusMenuLayout>();
    qDBusRegisterMetaType<DBusMenuItem>();
    qDBusRegisterMetaType<QList<DBusMenuItem>>();
    qDBusRegisterMetaType<DBusMenuItemKeys>();
    qDBusRegisterMetaType<QList<DBusMenuItemKeys>>();
    qDBusRegisterMetaType<DBusMenuEvent>();
    qDBusRegisterMetaType<QList<DBusMenuEvent>>();
    qDBusRegisterMetaType<QList<int>>();
}

DBusMenu::~DBusMenu() = default;

void DBusMenu::setMenu(QMenu* menu)
{
    if (menu == m_menu)
        return;
    // The filter comes off the old menu first, so that just the menu being served reports added
    // and removed actions here.
    if (m_menu)
        m_menu->removeEventFilter(this);
    m_menu = menu;
    if (menu)
        menu->installEventFilter(this);
    layoutChanged();
}

void DBusMenu::setLeading(const QList<QAction*>& actions)
{
    m_leading.clear();
    for (QAction* action : actions)
        m_leading << action;
    layoutChanged();
}

QString DBusMenu::textDirection() const
{
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr");
}

// Built afresh on each call, in the order the host shows: leading actions first, skipping null
// ones, then the menu's own. Hidden actions are included and carry visible = false.
QList<QAction*> DBusMenu::entries() const
{
    QList<QAction*> all;
    for (QAction* action : m_leading)
        if (action)
            all << action;
    if (m_menu)
        all << m_menu->actions();
    return all;
}

QAction* DBusMenu::actionOf(int id) const
{
    QAction* action = m_actions.value(id);
    // Only what the menu holds now can be chosen, not an action it held once.
    return action && entries().contains(action) ? action : nullptr;
}

int DBusMenu::idOf(QAction* action)
{
    const auto found = m_ids.find(action);
    if (found != m_ids.end())
        return *found;
    // Numbers count upwards and are not given out again, so a late event for a destroyed action
    // cannot reach a newer one.
    const int id = m_nextId++;
    m_ids.insert(action, id);
    m_actions.insert(id, action);
    // By now the action is partly destroyed, so its pointer serves as a key and nothing more.
    // Clearing both maps matters because a new action may get the same address and would otherwise
    // inherit the old number.
    connect(action, &QObject::destroyed, this, [this, action] { m_actions.remove(m_ids.take(action)); });
    // The connection outlives the action's stay in the menu, hence the test that it is still
    // listed before the host is told.
    connect(action, &QAction::changed, this, [this, action, id] {
        if (entries().contains(action))
            emit ItemsPropertiesUpdated({{id, propertiesOf(action)}}, {});
    });
    return id;
}

QVariantMap DBusMenu::propertiesOf(QAction* action) const
{
    QVariantMap properties;
    properties.insert(QStringLiteral("visible"), action->isVisible());
    // A separator has no label or enabled state, so GetProperty refuses those names for it.
    if (action->isSeparator()) {
        properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
        return properties;
    }
    properties.insert(QStringLiteral("type"), QStringLiteral("standard"));
    properties.insert(QStringLiteral("label"), dbusMenuLabel(action->text()));
    properties.insert(QStringLiteral("enabled"), action->isEnabled());
    return properties;
}

QVariantMap DBusMenu::rootProperties() const
{
    return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
}

// The returned revision tells the host which LayoutUpdated this answer matches. A depth of 0 gives
// the root alone; any other depth, negative ones included, gives the root and all entries, since
// there is no deeper level.
uint DBusMenu::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames, DBusMenuLayout& layout)
{
    layout = {};
    layout.id = parentId;
    if (parentId != 0) {
        // The entries have no submenus: any other node is a leaf.
        QAction* action = actionOf(parentId);
        if (!action) {
            refuse(QStringLiteral("No menu entry %1").arg(parentId));
            return m_revision;
        }
        layout.properties = only(propertiesOf(action), propertyNames);
        return m_revision;
    }
    layout.properties = only(rootProperties(), propertyNames);
    if (recursionDepth == 0)
        return m_revision;
    for (QAction* action : entries())
        layout.children << DBusMenuLayout{idOf(action), only(propertiesOf(action), propertyNames), {}};
    return m_revision;
}

QList<DBusMenuItem> DBusMenu::GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames)
{
    QList<DBusMenuItem> items;
    // An empty list asks for everything, the root included.
    if (ids.isEmpty()) {
        items << DBusMenuItem{0, only(rootProperties(), propertyNames)};
        for (QAction* action : entries())
            items << DBusMenuItem{idOf(action), only(propertiesOf(action), propertyNames)};
        return items;
    }
    // Ids the menu does not hold (any more) are left out, as hosts expect.
    for (int id : ids) {
        if (id == 0)
            items << DBusMenuItem{0, only(rootProperties(), propertyNames)};
        else if (QAction* action = actionOf(id))
            items << DBusMenuItem{id, only(propertiesOf(action), propertyNames)};
    }
    return items;
}

QDBusVariant DBusMenu::GetProperty(int id, const QString& name)
{
    // An unknown id yields an empty map, so it ends in the same refusal as an unknown name.
    QAction* action = id == 0 ? nullptr : actionOf(id);
    const QVariantMap properties = id == 0 ? rootProperties() : action ? propertiesOf(action) : QVariantMap();
    const auto found = properties.find(name);
    if (found == properties.end()) {
        refuse(QStringLiteral("No property %1 of menu entry %2").arg(name).arg(id));
        // Something the bus can carry; the error reply above replaces it.
        return QDBusVariant(QString());
    }
    return QDBusVariant(*found);
}

void DBusMenu::Event(int id, const QString& eventId, const QDBusVariant&, uint)
{
    if (id == 0)
        return;
    QAction* action = actionOf(id);
    if (!action) {
        refuse(QStringLiteral("No menu entry %1").arg(id));
        return;
    }
    // Other events, and clicks on an entry that cannot be chosen at present, are accepted without
    // an error and have no effect.
    if (eventId != QLatin1String("clicked") || action->isSeparator() || !action->isEnabled() || !action->isVisible())
        return;
    // After the reply: the entry's handler may open a modal box, which must not keep the host
    // waiting for its answer.
    QTimer::singleShot(0, action, [action] {
        if (action->isEnabled())
            action->trigger();
    });
}

// Unknown ids are returned while the other events are still handled; the whole call fails when no
// event had a known id. With entry 5 listed and 99 not, events for 5 and 99 return 99, but an
// event for 99 alone gets an error reply.
QList<int> DBusMenu::EventGroup(const QList<DBusMenuEvent>& events)
{
    QList<int> idErrors;
    for (const DBusMenuEvent& event : events) {
        if (event.id != 0 && !actionOf(event.id))
            idErrors << event.id;
        else
            Event(event.id, event.eventId, event.data, event.timestamp);
    }
    if (!events.isEmpty() && idErrors.size() == events.size())
        refuse(QStringLiteral("No menu entry of the events"));
    return idErrors;
}

bool DBusMenu::AboutToShow(int id)
{
    if (id == 0) {
        // Handlers that fill or refresh the menu just before it opens run here as they would for a
        // menu Qt shows itself. Actions they add or remove come back through eventFilter as a new
        // layout.
        if (m_menu)
            emit m_menu->aboutToShow();
        return false;
    }
    if (!actionOf(id))
        refuse(QStringLiteral("No menu entry %1").arg(id));
    // The layout is sent whole whenever it changes, so it never needs an update here.
    return false;
}

// Unlike AboutToShow, an unknown id is reported in idErrors and not as an error reply. The
// returned list of menus needing an update is always empty.
QList<int> DBusMenu::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors)
{
    idErrors.clear();
    for (int id : ids) {
        if (id != 0 && !actionOf(id))
            idErrors << id;
        else if (id == 0 && m_menu)
            emit m_menu->aboutToShow();
    }
    return {};
}

bool DBusMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_menu && (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionRemoved))
        layoutChanged();
    // The event is observed, not consumed, so the menu still handles it.
    return false;
}

// The revision rises before the signal, so a host that answers with GetLayout gets back at least
// the number announced. Parent 0 means the whole tree is to be read again.
void DBusMenu::layoutChanged()
{
    ++m_revision;
    emit LayoutUpdated(m_revision, 0);
}

// The error reply takes the place of the method's return value, so callers may return anything
// afterwards. Calls from within the program have no message to answer, hence the test.
void DBusMenu::refuse(const QString& what)
{
    if (calledFromDBus())
        sendErrorReply(QDBusError::InvalidArgs, what);
}
