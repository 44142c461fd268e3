#include "shell/TTrayIcon.h"
#include "tests/shell/ShellFixture.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace {

class TrayIconTest : public testing::Test {
protected:
    std::unique_ptr<TTrayIcon> makeIcon() { return std::make_unique<TTrayIcon>(nullptr, std::make_unique<FakeTrayHost>(r)); }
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
    for (TrayMessage m : {TrayMessage::LeftButtonUp, TrayMessage::LeftButtonDoubleClick, TrayMessage::LeftButtonUp,
                          TrayMessage::Other})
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

// On an XEmbed tray the icon is a small widget of Qt's own; its mouse events are translated to
// the notification area's messages: a click on the release, a double-click between two clicks.
TEST(SystemTrayHost, TranslatesTheEmbeddedIconsMouseEvents)
{
    auto host = makeSystemTrayHost();
    std::vector<TrayMessage> messages;
    host->callback = [&](TrayMessage m) { messages.push_back(m); };
    QWidget embedded;
    embedded.setObjectName(QStringLiteral("QSystemTrayIconSys"));
    embedded.resize(22, 22);
    embedded.show();
    QTest::mouseDClick(&embedded, Qt::LeftButton); // press, release, double-click, release
    QTest::mousePress(&embedded, Qt::RightButton);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    QTest::mouseRelease(&embedded, Qt::RightButton);
    QTest::mouseClick(&embedded, Qt::MiddleButton);
    const std::vector<TrayMessage> expected{TrayMessage::LeftButtonUp, TrayMessage::LeftButtonDoubleClick,
                                            TrayMessage::LeftButtonUp, TrayMessage::RightButtonUp};
    EXPECT_EQ(messages, expected);

    QWidget other;
    other.show();
    QTest::mouseClick(&other, Qt::LeftButton);
    EXPECT_EQ(messages.size(), expected.size());
}

} // namespace
