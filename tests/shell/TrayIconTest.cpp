/*
 * Tests the tray icon from both sides. TTrayIcon is run against a fake host that records adds,
 * modifies and removes, and is fed tray messages through TrayWindowProc. The real host is tested
 * for turning mouse events of Qt's tray widget into those messages, first on a widget that borrows
 * the name, then on a real tray where one is offered. DBusMenu is called as a tray host would call
 * it: ids come from GetLayout and go back in Event, and the chosen entry is triggered later from
 * the event loop, so these tests process events before they look.
 */
#include "platform/X11Desktop.h"
#include "shell/DBusMenu.h"
#include "shell/StatusNotifierItem.h"
#include "shell/TTrayIcon.h"
#include "tests/shell/ShellFixture.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

namespace {

class TrayIconTest : public testing::Test {
protected:
    // The icon owns its host, while the counts live in r, a member of the fixture: that way the
    // remove done by the icon's destructor can still be read afterwards.
    std::unique_ptr<TTrayIcon> makeIcon()
    {
        return std::make_unique<TTrayIcon>(nullptr, std::make_unique<FakeTrayHost>(r));
    }
    TrayRecord r;
};

TEST_F(TrayIconTest, KeepsTheFirst62CharactersOfATooltip)
{
    auto icon = makeIcon();
    icon->setActive(true);
    const QString seventy(70, QLatin1Char('x'));
    icon->setToolTip(seventy);
    // Both the stored tip and the one handed to the host are cut: of 70 characters, 62 remain.
    EXPECT_EQ(icon->ToolTip(), seventy.left(62));
    EXPECT_EQ(r.shownTip, seventy.left(62));
}

TEST_F(TrayIconTest, AddsAndRemovesOncePerChange)
{
    {
        auto icon = makeIcon();
        icon->setActive(true);
        // Asking for the state the icon already has must not reach the host, or a second icon
        // could be added.
        icon->setActive(true);
        EXPECT_EQ(r.adds, 1);
        icon->setActive(false);
        icon->setActive(false);
        EXPECT_EQ(r.removes, 1);
        // Changes while inactive wait for the next add.
        const int modifies = r.modifies;
        icon->setToolTip(QStringLiteral("later"));
        EXPECT_EQ(r.modifies, modifies);
        icon->setActive(true);
        EXPECT_EQ(r.shownTip, QStringLiteral("later"));
    }
    // Destroying an active icon removes it.
    EXPECT_EQ(r.removes, 2);
}

TEST_F(TrayIconTest, ATooltipSetAfterAddingIsSentAgainOnceTheLoopRuns)
{
    auto icon = makeIcon();
    icon->setActive(true);
    icon->setToolTip(QStringLiteral("Scoffle!!!"));
    // Counted after setToolTip has sent its own change, so a higher count below has to come from
    // the repeat that waits for the loop.
    const int modifies = r.modifies;
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_GT(r.modifies, modifies);
    EXPECT_EQ(r.shownTip, QStringLiteral("Scoffle!!!"));
}

TEST_F(TrayIconTest, ADoubleClickReportsClickDoubleClickClick)
{
    auto icon = makeIcon();
    std::string events;
    icon->OnClick = [&](QObject* sender) {
        EXPECT_EQ(sender, icon.get());
        events += "click ";
    };
    icon->OnDblClick = [&](QObject*) { events += "double "; };
    // One message for each release and one for the double-click, the way a tray reports two quick
    // clicks. Other calls neither handler and adds nothing.
    for (TrayMessage m :
         {TrayMessage::LeftButtonUp, TrayMessage::LeftButtonDoubleClick, TrayMessage::LeftButtonUp, TrayMessage::Other})
        icon->TrayWindowProc(m);
    EXPECT_EQ(events, "click double click ");
}

TEST_F(TrayIconTest, ARightClickShowsTheMenuAtTheCursorThenCallsTheHandler)
{
    auto icon = makeIcon();
    QMenu menu;
    menu.addAction(QStringLiteral("&Close"));
    icon->setPopupMenu(&menu);
    EXPECT_EQ(r.menu, &menu);
    std::string events;
    QPoint menuAt;
    // TrayWindowProc stays inside the open menu until it closes, so the closing has to be arranged
    // beforehand. The place is read before close(), while the menu is on the screen, and the
    // handler runs after the menu is done.
    QTimer::singleShot(50, [&] {
        events += "menu ";
        menuAt = menu.geometry().topRight();
        menu.close();
    });
    icon->OnRightClick = [&](QObject*, TMouseButton button, TShiftState shift, int x, int y) {
        EXPECT_EQ(button, mbRight);
        EXPECT_EQ(shift, 0u);
        EXPECT_EQ(QPoint(x, y), r.cursor);
        events += "handler";
    };
    icon->TrayWindowProc(TrayMessage::RightButtonUp);
    EXPECT_EQ(events, "menu handler");
    // The menu's right edge is at the cursor (QRect's right is one pixel inside).
    EXPECT_NEAR(menuAt.x() + 1, r.cursor.x(), 1);
    EXPECT_EQ(menuAt.y(), r.cursor.y());
}

TEST_F(TrayIconTest, ARightClickWithNeitherMenuNorHandlerDoesNothing)
{
    auto icon = makeIcon();
    icon->TrayWindowProc(TrayMessage::RightButtonUp);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

void sendMouse(QWidget& widget, QEvent::Type type, Qt::MouseButton button)
{
    const QPointF at(11, 11);
    // Qt lists in buttons() what is still held after the event, so a release of the one button
    // leaves none. The widget need not be shown: sendEvent delivers at once.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

// On an XEmbed tray the icon is a small widget of Qt's own; its mouse events become the
// notification area's messages: a click on the release, a double-click between two clicks, the
// menu on the right button's release.
TEST(SystemTrayHost, TranslatesTheEmbeddedIconsMouseEvents)
{
    auto host = makeSystemTrayHost();
    std::vector<TrayMessage> messages;
    host->callback = [&](TrayMessage m) { messages.push_back(m); };
    QWidget embedded;
    embedded.setObjectName(QStringLiteral("QSystemTrayIconSys"));
    QWidget other;

    const std::pair<QEvent::Type, Qt::MouseButton> events[] = {
        {QEvent::MouseButtonPress, Qt::LeftButton},    {QEvent::MouseButtonRelease, Qt::LeftButton},
        {QEvent::MouseButtonDblClick, Qt::LeftButton}, {QEvent::MouseButtonRelease, Qt::LeftButton},
        {QEvent::MouseButtonPress, Qt::RightButton},   {QEvent::MouseButtonRelease, Qt::RightButton},
        {QEvent::MouseButtonPress, Qt::MiddleButton},  {QEvent::MouseButtonRelease, Qt::MiddleButton},
    };
    for (const auto& [type, button] : events) {
        // The unnamed widget gets the same events. If the host took them too, each expected
        // message would appear twice, so the list below also proves that the name decides.
        sendMouse(embedded, type, button);
        sendMouse(other, type, button);
    }
    // Eight events give four messages: presses and the middle button are passed over.
    const std::vector<TrayMessage> expected{TrayMessage::LeftButtonUp, TrayMessage::LeftButtonDoubleClick,
                                            TrayMessage::LeftButtonUp, TrayMessage::RightButtonUp};
    EXPECT_EQ(messages, expected);
}

// What a host reads: the mnemonic as "_", a literal underscore doubled.
TEST(DBusMenuLabel, MarksTheMnemonicWithAnUnderscore)
{
    // A doubled ampersand is a literal one, and an ampersand at the end marks nothing and stays.
    // In &_x the marked character is itself an underscore: it comes out doubled, which a host
    // shows as a plain underscore without a mnemonic.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("&About"), QStringLiteral("_About")},
        {QStringLiteral("Options"), QStringLiteral("Options")},
        {QStringLiteral("Fish && Chips"), QStringLiteral("Fish & Chips")},
        {QStringLiteral("snake_case"), QStringLiteral("snake__case")},
        {QStringLiteral("Save &As_"), QStringLiteral("Save _As__")},
        {QStringLiteral("&_x"), QStringLiteral("__x")},
        {QStringLiteral("end&"), QStringLiteral("end&")},
    };
    for (const auto& [text, label] : cases)
        EXPECT_EQ(dbusMenuLabel(text), label) << text.toStdString();
}

// The tray's menu served over dbusmenu, called as a host calls it.
class DBusMenuTest : public testing::Test {
protected:
    // The clicks are recorded by text in chosen, so a test can tell which entries were triggered
    // and how often. The separator has no recorder.
    DBusMenuTest()
    {
        about = qmenu.addAction(QStringLiteral("&About"));
        options = qmenu.addAction(QStringLiteral("&Options"));
        qmenu.addSeparator();
        close = qmenu.addAction(QStringLiteral("&Close"));
        for (QAction* action : {about, options, close})
            QObject::connect(action, &QAction::triggered, [this, action] { chosen << action->text(); });
        menu.setMenu(&qmenu);
    }

    // Asks from id 0, the root. By default the empty name list means the full set of properties,
    // and depth -1 means no limit.
    DBusMenuLayout layout(const QStringList& names = {}, int depth = -1)
    {
        DBusMenuLayout root;
        menu.GetLayout(0, depth, names, root);
        return root;
    }
    // Looks up an id by the label as the host sees it, with _ for &, since ids are given out by
    // DBusMenu. The answer is -1 when no entry has the label.
    int idOf(const QString& label)
    {
        for (const DBusMenuLayout& entry : layout().children)
            if (entry.properties.value(QStringLiteral("label")) == label)
                return entry.id;
        return -1;
    }

    // qmenu stands before menu, so it is destroyed after the DBusMenu that serves it.
    QMenu qmenu;
    QAction* about;
    QAction* options;
    QAction* close;
    DBusMenu menu;
    QStringList chosen;
};

TEST_F(DBusMenuTest, LaysTheMenuOutUnderASubmenuRoot)
{
    options->setEnabled(false);
    const DBusMenuLayout root = layout();
    EXPECT_EQ(root.id, 0);
    EXPECT_EQ(root.properties.value(QStringLiteral("children-display")), QStringLiteral("submenu"));
    ASSERT_EQ(root.children.size(), 4);
    QStringList shown;
    QSet<int> ids;
    for (const DBusMenuLayout& entry : root.children) {
        ids.insert(entry.id);
        EXPECT_TRUE(entry.children.isEmpty());
        EXPECT_TRUE(entry.properties.value(QStringLiteral("visible")).toBool());
        if (entry.properties.value(QStringLiteral("type")) == QStringLiteral("separator"))
            shown << QStringLiteral("-");
        else
            shown << entry.properties.value(QStringLiteral("label")).toString() +
                         (entry.properties.value(QStringLiteral("enabled")).toBool() ? "" : " (disabled)");
    }
    EXPECT_EQ(shown.join(u'|'), QStringLiteral("_About|_Options (disabled)|-|_Close"));
    // Four distinct ids, the separator's included; 0 is taken by the root, so an entry with that
    // id could not be addressed.
    EXPECT_EQ(ids.size(), 4);
    EXPECT_FALSE(ids.contains(0));
    // The same ids on every call.
    EXPECT_EQ(layout().children.at(3).id, root.children.at(3).id);
}

TEST_F(DBusMenuTest, GivesOnlyThePropertiesAskedFor)
{
    // GNOME's AppIndicator extension asks GetLayout for the types, GetGroupProperties for the rest.
    const DBusMenuLayout typed = layout({QStringLiteral("type"), QStringLiteral("children-display")});
    EXPECT_EQ(typed.properties.keys(), QStringList{QStringLiteral("children-display")});
    // An ordinary entry reports its type too when asked, not just the separator; the root has none
    // to give.
    for (const DBusMenuLayout& entry : typed.children)
        EXPECT_EQ(entry.properties.keys(), QStringList{QStringLiteral("type")});
    EXPECT_TRUE(layout({}, 0).children.isEmpty());

    const int closeId = idOf(QStringLiteral("_Close"));
    // An unknown id is left out of the answer rather than failing the call. An empty id list below
    // means the whole menu: the root and four entries make 5.
    const QList<DBusMenuItem> items = menu.GetGroupProperties({closeId, 999}, {});
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].id, closeId);
    EXPECT_EQ(items[0].properties.value(QStringLiteral("label")), QStringLiteral("_Close"));
    EXPECT_EQ(menu.GetGroupProperties({}, {QStringLiteral("label")}).size(), 5);
    EXPECT_EQ(menu.GetProperty(closeId, QStringLiteral("enabled")).variant(), QVariant(true));
}

TEST_F(DBusMenuTest, AClickedEventTriggersTheEntryOnceTheLoopRuns)
{
    EXPECT_FALSE(menu.AboutToShow(0));
    menu.Event(idOf(QStringLiteral("_Options")), QStringLiteral("clicked"), QDBusVariant(0), 0);
    // Not inside the host's call: a modal box the entry opens must not hold its answer.
    EXPECT_TRUE(chosen.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(chosen, QStringList{QStringLiteral("&Options")});

    // Events other than a click, on the root, on a separator, on unknown or disabled entries choose nothing.
    chosen.clear();
    about->setEnabled(false);
    // Read from the layout by position, as a separator has no label for idOf to find.
    const int separator = layout().children.at(2).id;
    for (const auto& [id, event] :
         std::initializer_list<std::pair<int, const char*>>{{idOf(QStringLiteral("_Close")), "hovered"},
                                                            {0, "clicked"},
                                                            {separator, "clicked"},
                                                            {999, "clicked"},
                                                            {idOf(QStringLiteral("_About")), "clicked"}})
        menu.Event(id, QString::fromLatin1(event), QDBusVariant(0), 0);
    // One bad id does not stop the group: 999 is reported back, and Close is still clicked. It is
    // the one entry chosen below, so the five events above left nothing queued.
    EXPECT_EQ(menu.EventGroup({{999, QStringLiteral("clicked"), QDBusVariant(0), 0},
                               {idOf(QStringLiteral("_Close")), QStringLiteral("clicked"), QDBusVariant(0), 0}}),
              QList<int>{999});
    QCoreApplication::processEvents();
    EXPECT_EQ(chosen, QStringList{QStringLiteral("&Close")});
}

TEST_F(DBusMenuTest, TellsTheHostWhatChanged)
{
    QSignalSpy layouts(&menu, &DBusMenu::LayoutUpdated);
    QSignalSpy properties(&menu, &DBusMenu::ItemsPropertiesUpdated);
    const int aboutId = idOf(QStringLiteral("_About"));

    about->setEnabled(false);
    ASSERT_EQ(properties.size(), 1);
    const auto updated = properties.at(0).at(0).value<QList<DBusMenuItem>>();
    ASSERT_EQ(updated.size(), 1);
    EXPECT_EQ(updated[0].id, aboutId);
    EXPECT_EQ(updated[0].properties.value(QStringLiteral("enabled")), QVariant(false));

    const uint revision = menu.revision();
    qmenu.removeAction(about);
    ASSERT_EQ(layouts.size(), 1);
    EXPECT_GT(layouts.at(0).at(0).toUInt(), revision);
    EXPECT_EQ(layout().children.size(), 3);
    // An entry the menu no longer holds cannot be chosen by its old id.
    about->setEnabled(true);
    // The action still lives, as removeAction does not delete it, and it is enabled again so that
    // being disabled cannot be the reason the click is refused.
    menu.Event(aboutId, QStringLiteral("clicked"), QDBusVariant(0), 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(chosen.isEmpty());
}

// Entries put before the menu's own: GNOME Shell's first entry that does the left click's job.
TEST_F(DBusMenuTest, ShowsLeadingEntriesFirst)
{
    QAction insult(QStringLiteral("&Insult"));
    QAction line;
    line.setSeparator(true);
    menu.setLeading({&insult, &line});
    ASSERT_EQ(layout().children.size(), 6);
    EXPECT_EQ(layout().children.at(0).properties.value(QStringLiteral("label")), QStringLiteral("_Insult"));
    int insulted = 0;
    QObject::connect(&insult, &QAction::triggered, [&] { ++insulted; });
    menu.Event(idOf(QStringLiteral("_Insult")), QStringLiteral("clicked"), QDBusVariant(0), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(insulted, 1);
    // The two actions are locals and go before the fixture's menu does, so they are taken out of
    // it first.
    menu.setLeading({});
    EXPECT_EQ(layout().children.size(), 4);
}

// The host takes the mouse of Qt's own icon by the widget's name, which Qt may change in any
// release; without the match a click would come at the press. So this runs against the Qt at hand
// on a real XEmbed tray (shell.QtEmbeddedIconOnATray starts one), where Qt makes that widget.
TEST(SystemTrayHost, FindsQtsOwnIconOnARealTray)
{
    if (!std::getenv("SCOFFLER_TEST_XEMBED_TRAY"))
        GTEST_SKIP() << "needs an XEmbed tray on an X display (shell.QtEmbeddedIconOnATray)";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // The tray may still be starting, and without an owner of its selection there is nothing for
    // Qt's icon to be embedded in.
    ASSERT_TRUE(QTest::qWaitFor([] { return xembedTrayOwner() != 0; }, 10000)) << "no tray owns its selection";

    auto host = makeSystemTrayHost();
    std::vector<TrayMessage> messages;
    host->callback = [&](TrayMessage m) { messages.push_back(m); };
    QPixmap picture(22, 22);
    picture.fill(Qt::red);
    host->add(QIcon(picture), QStringLiteral("tip"));
    // Qt's icon is the one window the tray takes in.
    QWidget* icon = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // internalWinId gives 0 for a widget without a native window, where winId would create
            // one and change what is being looked at.
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->internalWinId() && isEmbedded(*window))
                    icon = window;
            return icon != nullptr;
        },
        10000));

    sendMouse(*icon, QEvent::MouseButtonPress, Qt::LeftButton);
    EXPECT_TRUE(messages.empty()) << "Qt's icon widget is no longer named as the host expects";
    sendMouse(*icon, QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_EQ(messages, std::vector<TrayMessage>{TrayMessage::LeftButtonUp});
    EXPECT_EQ(icon->windowTitle(), QString::fromLatin1(kTrayTitle));
}

} // namespace
