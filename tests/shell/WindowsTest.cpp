// The windows as a user finds them: sizes that fit their text, feedback for every action.
#include "lock/TPasswordDlg1.h"
#include "lock/TPasswordDlg2.h"
#include "options/TPagesDlg.h"
#include "platform/Application.h"
#include "platform/Window.h"
#include "shell/Scoffler.h"
#include "shell/TAboutBox.h"
#include "shell/TForm2.h"
#include "shell/TForm4.h"
#include "shell/TTrayIcon.h"
#include "tests/shell/ShellFixture.h"

#include <cstdio>
#include <fstream>

#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QUrl>

namespace {

using WindowsTest = ShellTest;

// With word wrap off, a line that is too long would be cut instead of broken, so its measured
// width must fit the label, and the label must fit its parent. The text is trimmed first, since
// blanks at its ends need no room.
TEST_F(WindowsTest, TheAboutBoxKeepsTheMakersLineOnOneLine)
{
    Scoffler scoffler(environment());
    TAboutBox& about = *scoffler.forms().AboutBox;
    const QLabel& line = *about.Label3;
    EXPECT_FALSE(line.wordWrap());
    EXPECT_LE(line.fontMetrics().horizontalAdvance(line.text().trimmed()), line.width());
    EXPECT_LE(line.geometry().right(), line.parentWidget()->contentsRect().right());
    EXPECT_LE(about.Button1->geometry().right(), about.width());
}

// Clicks the link twice without a real browser: the first attempt fails and must be reported, the
// second succeeds and must add no report.
TEST_F(WindowsTest, TheAboutBoxsLinkSaysWhenNoBrowserStarts)
{
    Scoffler scoffler(environment());
    TAboutBox& about = *scoffler.forms().AboutBox;
    QLabel* link = nullptr;
    // The link is found by its markup, not by a member name; if several labels held one, the last
    // would be used.
    for (QLabel* label : about.findChildren<QLabel*>())
        if (label->text().contains(QLatin1String("href=")))
            link = label;
    ASSERT_TRUE(link);
    std::vector<QUrl> opened;
    bool starts = false;
    // The replacement opener notes each address and answers with the current value of starts. That
    // variable is captured by reference, so changing it below changes the outcome without setting
    // another opener.
    about.setUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return starts;
    });

    emit link->linkActivated(QString::fromLatin1(kWebAddress));
    EXPECT_EQ(recordedErrors(),
              std::vector<std::string>{"No web browser could be started for " + std::string(kWebAddress)});
    starts = true;
    emit link->linkActivated(QString::fromLatin1(kWebAddress));
    // Still one error, the one left by the first click; the list is not cleared in between.
    EXPECT_EQ(recordedErrors().size(), 1u);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened.back(), QUrl(QString::fromLatin1(kWebAddress)));
}

TEST_F(WindowsTest, TheSetPasswordWindowIsWideEnoughForItsCaption)
{
    Scoffler scoffler(environment());
    TPasswordDlg1& dialog = *scoffler.forms().PasswordDlg1;
    dialog.showWindow();
    QFont bold = dialog.font();
    bold.setBold(true);
    // The title is measured in bold and must leave more than 100 pixels over: a title 180 wide
    // needs a caption width of at least 281.
    EXPECT_GT(dialog.captionWidth(), QFontMetrics(bold).horizontalAdvance(dialog.windowTitle()) + 100);
    EXPECT_GE(dialog.width(), dialog.captionWidth());
    dialog.CancelBtnClick(&dialog);
}

// One damaged word list and the error it must lead to. The file is either deleted or cut to zero
// length, and settings can steer which list the insult needs.
struct FailedInsult {
    const char* name;
    const char* file;
    bool remove; // else emptied
    const char* settings;
    std::string message; // after the word folder when it starts with "/"
};

void PrintTo(const FailedInsult& c, std::ostream* os)
{
    *os << c.name;
}

class FailedInsultTest : public WindowsTest, public testing::WithParamInterface<FailedInsult> {};

// A failed insult must have no side effects: one error is recorded, the box stays hidden with its
// old text, and the archive does not grow.
TEST_P(FailedInsultTest, NamesTheCauseAndLeavesTheBoxHidden)
{
    const FailedInsult& c = GetParam();
    writeSettings(c.settings);
    // Plain string joining, so the word folder has to end with a slash.
    const std::string path = wordFolder() + c.file;
    // The unnamed stream opens the file with trunc and closes it at once, which leaves an existing
    // but empty file.
    if (c.remove)
        std::remove(path.c_str());
    else
        std::ofstream(path, std::ios::trunc);
    Scoffler scoffler(environment());
    TForm2& box = *scoffler.forms().Form2;
    const QString before = box.Label1->text();
    // Building Scoffler may already have recorded errors about the damaged list. They are dropped
    // here so that the comparison below sees just those of the click; the text and the archive
    // size are likewise taken as baselines after the start.
    recordedErrors().clear();
    const size_t archived = archive().size();

    callGuarded([&] { scoffler.forms().Form1->TrayIcon1().TrayWindowProc(TrayMessage::LeftButtonUp); });
    // The temporary folder is known only at run time, so the table holds "/" as a marker. For
    // fat.isl the expected text becomes "Cannot open file " followed by the word folder and
    // fat.isl. A message must not be empty, because front() is called on it.
    const std::string expected = c.message.front() == '/' ? "Cannot open file " + path : c.message;
    EXPECT_EQ(recordedErrors(), std::vector<std::string>{expected});
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.Label1->text(), before);
    EXPECT_EQ(archive().size(), archived);
}

// Emptied lists are reported by bare file name, missing ones by full path.
INSTANTIATE_TEST_SUITE_P(
    Lists, FailedInsultTest,
    testing::Values(FailedInsult{"EmptyLooks", "ugly.isl", false, "", "The word list ugly.isl is empty"},
                    FailedInsult{"EmptyNouns", "male.isl", false, "", "The word list male.isl is empty"},
                    FailedInsult{"MissingWeight", "fat.isl", true, "", "/"},
                    // Intelligence 0 takes the smart list, which a missing fat.isl left unloaded.
                    FailedInsult{"UnloadedAfterMissing", "fat.isl", true, "[Config]\r\nIntelligence=0\r\n", "/"},
                    FailedInsult{"MissingNouns", "male.isl", true, "", "/"}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks both states: no owner while no window is open, then the insult box once the tray click
// has shown it.
TEST_F(WindowsTest, AnErrorBoxBelongsToTheWindowOnTop)
{
    Scoffler scoffler(environment());
    EXPECT_EQ(errorBoxOwner(), nullptr);
    scoffler.forms().Form1->TrayIcon1().TrayWindowProc(TrayMessage::LeftButtonUp);
    ASSERT_TRUE(scoffler.forms().Form2->isVisible());
    EXPECT_EQ(errorBoxOwner(), scoffler.forms().Form2);
    scoffler.forms().Form2->Button1Click();
}

// Every window as it is shown, whatever the screen: within the screen's free area. Also run on
// 1280 x 800 at twice the size (shell.ScaledScreen).
struct Shown {
    const char* name;
    // Opens the window in its own way and returns it as a plain QWidget, so one test body can
    // measure windows of different classes.
    std::function<QWidget*(const Forms&)> show;
};

void PrintTo(const Shown& c, std::ostream* os)
{
    *os << c.name;
}

// Looks through the ancestors only, so a scroll area passed in does not count unless it lies
// inside another one. A button on a scrolling page may be out of view and still be reachable.
bool scrolls(const QWidget* widget)
{
    for (const QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget())
        if (qobject_cast<const QScrollArea*>(parent))
            return true;
    return false;
}

// The pop-ups' monitor is the display's own screen here.
class WindowsFitTest : public WindowsTest, public testing::WithParamInterface<Shown> {
protected:
    // Done in the constructor so that the values are in place before a test body builds Scoffler
    // from the environment.
    WindowsFitTest()
    {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        m_screen.origin = screen.topLeft();
        m_screen.fixed = screen.size();
    }
};

TEST_P(WindowsFitTest, FitsTheScreen)
{
    Scoffler scoffler(environment());
    QWidget* window = GetParam().show(scoffler.forms());
    ASSERT_TRUE(window && window->isVisible());
    // The screen is asked for after showing, from the window itself, because it need not be the
    // primary one. Both rectangles are in desktop coordinates, and frameGeometry includes the
    // title bar and borders where there are any.
    const QRect screen = window->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(window->frameGeometry()))
        << window->frameGeometry().width() << "x" << window->frameGeometry().height() << " on " << screen.width() << "x"
        << screen.height();
    // Buttons outside scrolling pages (OK, Cancel) are in view.
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        // Buttons on tab pages that are not selected count as not visible and are passed over too.
        if (!button->isVisible() || scrolls(button))
            continue;
        // A button's own position is relative to its direct parent, so it is mapped to the window
        // first: a button at (10, 5) in a panel at (100, 200) is checked at (110, 205).
        EXPECT_TRUE(window->rect().contains(QRect(button->mapTo(window, QPoint()), button->size())))
            << button->text().toStdString();
    }
    window->hide();
}

// A named function because both the table below and the scrolling test need it.
QWidget* showOptions(const Forms& forms)
{
    forms.PagesDlg->Show();
    return forms.PagesDlg;
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowsFitTest,
                         testing::Values(Shown{"Insult",
                                               [](const Forms& f) {
                                                   f.Form2->Show();
                                                   return static_cast<QWidget*>(f.Form2);
                                               }},
                                         Shown{"About",
                                               [](const Forms& f) {
                                                   bringToFront(*f.AboutBox);
                                                   return static_cast<QWidget*>(f.AboutBox);
                                               }},
                                         Shown{"Options", showOptions},
                                         Shown{"Strip",
                                               [](const Forms& f) {
                                                   f.Form4->Show();
                                                   return static_cast<QWidget*>(f.Form4);
                                               }},
                                         Shown{"SetPassword",
                                               [](const Forms& f) {
                                                   f.PasswordDlg1->showWindow();
                                                   return static_cast<QWidget*>(f.PasswordDlg1);
                                               }},
                                         Shown{"Unlock",
                                               [](const Forms& f) {
                                                   f.PasswordDlg2->showWindow();
                                                   return static_cast<QWidget*>(f.PasswordDlg2);
                                               }}),
                         [](const auto& info) { return std::string(info.param.name); });

// Uses the parameterized fixture just for the screen set in its constructor. As a TEST_F it runs
// once and has no parameter, so GetParam must not be called here.
TEST_F(WindowsFitTest, EveryOptionsPageCanBeScrolledWhole)
{
    Scoffler scoffler(environment());
    TPagesDlg& dialog = *static_cast<TPagesDlg*>(showOptions(scoffler.forms()));
    for (int i = 0; i < dialog.PageControl1->count(); ++i) {
        // Each page is made current before it is measured, since the layout and scroll ranges of a
        // hidden page may be out of date.
        dialog.PageControl1->setCurrentIndex(i);
        // The cast is unchecked: every tab has to hold a QScrollArea directly, with a widget set
        // in it.
        auto* area = static_cast<QScrollArea*>(dialog.PageControl1->widget(i));
        const QSize page = area->widget()->minimumSizeHint();
        const QSize view = area->viewport()->size();
        // What is visible plus how far the bar can travel must cover the page: 700 pixels of
        // content in a view of 500 need a maximum of at least 200. When everything fits, the
        // maximum may be 0. The index is printed to tell which page failed.
        EXPECT_GE(view.height() + area->verticalScrollBar()->maximum(), page.height()) << i;
        EXPECT_GE(view.width() + area->horizontalScrollBar()->maximum(), page.width()) << i;
    }
    // Checked after going through all the pages, so none of them may hide the OK button.
    EXPECT_TRUE(dialog.OKBtn->isVisible());
    dialog.hide();
}

} // namespace
