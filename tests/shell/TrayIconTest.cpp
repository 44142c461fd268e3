#include "platform/X11Desktop.h"
#include "shell/StatusNotifierItem.h"
#include "shell/TTrayIcon.h"
#include "tests/shell/ShellFixture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

namespace {

class TrayIconTest : public testing::Test {
protected:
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
    EXPECT_EQ(icon->ToolTip(), seventy.left(62));
    EXPECT_EQ(r.shownTip, seventy.left(62));
}

TEST_F(TrayIconTest, AddsAndRemovesOncePerChange)
{
    {
        auto icon = makeIcon();
        icon->setActive(true);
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
        sendMouse(embedded, type, button);
        sendMouse(other, type, button);
    }
    const std::vector<TrayMessage> expected{TrayMessage::LeftButtonUp, TrayMessage::LeftButtonDoubleClick,
                                            TrayMessage::LeftButtonUp, TrayMessage::RightButtonUp};
    EXPECT_EQ(messages, expected);
}

// The host takes the mouse of Qt's own icon by the widget's name, which Qt may change in any
// release; without the match a click would come at the press. So this runs against the Qt at hand
// on a real XEmbed tray (shell.QtEmbeddedIconOnATray starts one), where Qt makes that widget.
TEST(SystemTrayHost, FindsQtsOwnIconOnARealTray)
{
    if (!std::getenv("SCOFFLER_TEST_XEMBED_TRAY"))
        GTEST_SKIP() << "needs an XEmbed tray on an X display (shell.QtEmbeddedIconOnATray)";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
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
