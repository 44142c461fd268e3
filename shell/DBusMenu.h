#pragma once

#include <QDBusContext>
#include <QDBusVariant>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QAction;
class QMenu;

// One entry of the exported menu and, to the depth asked for, the entries below it.
struct DBusMenuLayout {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayout> children;
};
struct DBusMenuItem {
    int id = 0;
    QVariantMap properties;
};
struct DBusMenuItemKeys {
    int id = 0;
    QStringList keys;
};
struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};

// A dbusmenu label from a Qt text: the mnemonic marked with "_" instead of "&", a literal "_"
// doubled, "&&" a plain "&".
QString dbusMenuLabel(const QString& text);

// A QMenu served over com.canonical.dbusmenu, for tray hosts that draw the item's menu themselves
// (xfce4-panel, GNOME Shell's AppIndicator extension, Plasma, lxqt-panel). The entries are the
// menu's own actions, after any `leading` ones; choosing one triggers that action, so it runs what
// the same entry of the Qt menu runs. Ids stay with their action for the whole run; the menu's
// changes are sent as LayoutUpdated and ItemsPropertiesUpdated. The D-Bus methods are the slots
// below; register the object with ExportAllContents.
class DBusMenu final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    explicit DBusMenu(QObject* parent = nullptr);
    ~DBusMenu() override;

    // Not owned; null exports an empty menu.
    void setMenu(QMenu* menu);
    // Not owned; shown before the menu's entries while visible.
    void setLeading(const QList<QAction*>& actions);

    uint version() const { return 3; }
    QString textDirection() const;
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }
    uint revision() const { return m_revision; }

public slots:
    // Qt D-Bus finds a parameter's type by the name written here: no aliases.
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames, DBusMenuLayout& layout);
    QList<DBusMenuItem> GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames);
    QDBusVariant GetProperty(int id, const QString& name);
    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
    QList<int> EventGroup(const QList<DBusMenuEvent>& events);
    bool AboutToShow(int id);
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

signals:
    void ItemsPropertiesUpdated(const QList<DBusMenuItem>& updatedProps, const QList<DBusMenuItemKeys>& removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QAction*> entries() const;
    QAction* actionOf(int id) const;
    int idOf(QAction* action);
    QVariantMap propertiesOf(QAction* action) const;
    QVariantMap rootProperties() const;
    void layoutChanged();
    void refuse(const QString& what);

    QPointer<QMenu> m_menu;
    QList<QPointer<QAction>> m_leading;
    QMap<QAction*, int> m_ids;
    QMap<int, QPointer<QAction>> m_actions;
    int m_nextId = 1;
    uint m_revision = 1;
};

Q_DECLARE_METATYPE(DBusMenuLayout)
Q_DECLARE_METATYPE(DBusMenuItem)
Q_DECLARE_METATYPE(DBusMenuItemKeys)
Q_DECLARE_METATYPE(DBusMenuEvent)
