/*
 * Starts the whole program against a temporary settings folder, word lists and a recording tray,
 * and checks what the user would meet: windows, menu, lock, command line, session restart and
 * log-in entry. Settings are written before Scoffler is built, since its constructor reads them.
 * Forms other than Form1 are made when first reached through scoffler.forms(), so made() must be
 * asked before a form is touched. Tray clicks and menu entries are driven by direct calls, and
 * archive() counts the insults composed so far, beginning with one for the start itself. Errors
 * are read from recordedErrors() instead of a box.
 */
#include "engine/Composer.h"
#include "lock/LockSettings.h"
#include "lock/PasswordStore.h"
#include "lock/TOKBottomDlg.h"
#include "lock/TPasswordDlg1.h"
#include "lock/TPasswordDlg2.h"
#include "options/TPagesDlg.h"
#include "shell/Scoffler.h"
#include "shell/TAboutBox.h"
#include "shell/TForm2.h"
#include "shell/TForm4.h"
#include "shell/TTrayIcon.h"
#include "tests/shell/ShellFixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

using StartupTest = ShellTest;

TEST_F(StartupTest, StartsQuietlyWithoutASettingsFile)
{
    Scoffler scoffler(environment());
    const Forms& forms = scoffler.forms();

    EXPECT_TRUE(recordedErrors().empty());
    // Only the main window is made at start; the others wait until they are first asked for.
    EXPECT_FALSE(forms.Form2.made() || forms.AboutBox.made() || forms.PagesDlg.made() || forms.Form4.made() ||
                 forms.PasswordDlg1.made() || forms.OKBottomDlg.made() || forms.PasswordDlg2.made());
    EXPECT_EQ(QApplication::topLevelWidgets().size(), 2) << "the main window and the tray icon's menu";
    // The start's insult is archived all the same.
    EXPECT_EQ(archive().size(), 1u);
    // Reading a form here makes it, so the made() checks and the window count have to stand above
    // this line. From here on the test looks at windows that exist but were not shown.
    ASSERT_TRUE(forms.Form1 && forms.Form2 && forms.AboutBox && forms.PagesDlg && forms.Form4 && forms.PasswordDlg1 &&
                forms.OKBottomDlg && forms.PasswordDlg2);
    EXPECT_FALSE(forms.Form1->Timer2().Enabled());
    EXPECT_EQ(forms.Form1->Timer2().Interval(), 1000);
    const Composer& composer = forms.Form1->composer();
    EXPECT_EQ(composer.Looks, 2);
    EXPECT_EQ(composer.Weight, 0);
    EXPECT_EQ(composer.Intelligence, 2);
    EXPECT_EQ(forms.Form1->WordFolder(), wordFolder());
    // Made later, the insult box composes only as it shows.
    EXPECT_EQ(archive().size(), 1u);
    // Words are shown as stored: a "<b>" in a list is no markup.
    EXPECT_EQ(forms.Form2->Label1->textFormat(), Qt::PlainText);
    EXPECT_EQ(forms.Form4->Label1->textFormat(), Qt::PlainText);

    EXPECT_EQ(m_tray.adds, 1);
    EXPECT_EQ(m_tray.shownTip, QStringLiteral("Scoffle!!!"));
    EXPECT_EQ(forms.Form1->TrayIcon1().PopupMenu(), &forms.Form1->PopupMenu1());
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(window->isVisible()) << window->windowTitle().toStdString();
}

TEST_F(StartupTest, WindowsCarryTheirCaptions)
{
    Scoffler scoffler(environment());
    const Forms& forms = scoffler.forms();
    const std::pair<QWidget*, const char*> captions[] = {
        {forms.Form1, "Scoffle Generator"},
        {forms.Form2, "Insult"},
        {forms.AboutBox, "About"},
        {forms.PagesDlg, "Options"},
        {forms.Form4, "Insult"},
        {forms.PasswordDlg1, "Password Dialog"},
        {forms.OKBottomDlg, "Dialog"},
        {forms.PasswordDlg2, "Password Dialog"},
    };
    for (const auto& [window, caption] : captions)
        EXPECT_EQ(window->windowTitle(), QString::fromLatin1(caption));
    EXPECT_EQ(forms.Form2->size(), QSize(337, 95));
    EXPECT_EQ(forms.Form4->size(), QSize(373, 21));
    // Wider when the font needs it, so the maker's line stays on one line.
    EXPECT_EQ(forms.AboutBox->height(), 302);
    EXPECT_GE(forms.AboutBox->width(), 315);
    EXPECT_TRUE(forms.Form2->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(forms.Form4->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(StartupTest, AMissingTraitListIsShownAndStartUpGoesOn)
{
    std::remove((wordFolder() + "fat.isl").c_str());
    // The traits are stored as 1 because the default for Looks is 2: finding 2 below proves that
    // the stored value was not taken over.
    writeSettings("[Config]\r\nPopups=1\r\nLooks=1\r\nWeight=1\r\nIntelligence=1\r\n");
    Scoffler scoffler(environment());
    const Forms& forms = scoffler.forms();

    ASSERT_FALSE(recordedErrors().empty());
    EXPECT_EQ(recordedErrors().front(), "Cannot open file " + wordFolder() + "fat.isl");
    // The lists before the missing one are loaded, the ones after it and the trait values are not.
    const Composer& composer = forms.Form1->composer();
    EXPECT_GT(composer.UglyList.count(), 0);
    EXPECT_GT(composer.GoodList.count(), 0);
    EXPECT_EQ(composer.SkinnyList.count(), 0);
    EXPECT_EQ(composer.SmartList.count(), 0);
    EXPECT_EQ(composer.Looks, 2);
    // The pop-up timer was switched on before the lists, and every window exists.
    EXPECT_TRUE(forms.Form1->Timer2().Enabled());
    EXPECT_TRUE(forms.Form2 && forms.AboutBox && forms.PagesDlg && forms.Form4 && forms.PasswordDlg2);
}

TEST_F(StartupTest, TheStripIsMadeAtThePopUpTimersFirstTick)
{
    writeSettings("[Config]\r\nPopups=1\r\n");
    Scoffler scoffler(environment());
    const Forms& forms = scoffler.forms();
    // Its own timer runs from the moment it is made; with pop-ups off it never is.
    EXPECT_FALSE(forms.Form4.made());
    // made() is asked first so that the polling does not itself make the strip: the arrow would
    // create it and start its timer before Timer2 has ticked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return forms.Form4.made() && forms.Form4->isVisible(); }, 3000));
    EXPECT_TRUE(forms.Form4->Timer1->Enabled());
    EXPECT_EQ(forms.Form4->Label1->text().toStdString(), archive().back());
    EXPECT_EQ(archive().size(), 2u);
    EXPECT_TRUE(recordedErrors().empty());
}

TEST_F(StartupTest, MenuHoldsItsItemsInOrder)
{
    Scoffler scoffler(environment());
    const QList<QAction*> items = scoffler.forms().Form1->PopupMenu1().actions();
    // Other tests reach Options as at(1) and Close as at(3), so a change of order here has to be
    // carried over to them.
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text(), QStringLiteral("&About"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("&Options"));
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3]->text(), QStringLiteral("&Close"));

    items[0]->trigger();
    EXPECT_TRUE(scoffler.forms().AboutBox->isVisible());
    items[1]->trigger();
    EXPECT_TRUE(scoffler.forms().PagesDlg->isVisible());
}

TEST_F(StartupTest, CloseEndsTheLoopAndRemovesTheIcon)
{
    {
        Scoffler scoffler(environment());
        QAction* close = scoffler.forms().Form1->PopupMenu1().actions().at(3);
        // Queued, so that Close is triggered once exec() is running; a quit asked for before the
        // loop starts would have no effect and the loop would run on.
        QTimer::singleShot(0, close, &QAction::trigger);
        // If Close fails to end the loop, this stops it after 10 s with exit code 1, so the test
        // fails instead of hanging.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        bool timedOut = false;
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        watchdog.start(10000);
        EXPECT_EQ(QCoreApplication::exec(), 0);
        EXPECT_FALSE(timedOut);
        // Ending the loop leaves the icon in place. It goes when Scoffler is destroyed at the end
        // of this block, and m_tray, which belongs to the fixture, is still there to record it.
        EXPECT_EQ(m_tray.removes, 0);
    }
    EXPECT_EQ(m_tray.removes, 1);
}

TEST_F(StartupTest, TrayClickComposesOnceWhileTheBoxIsOpen)
{
    Scoffler scoffler(environment());
    TForm2& box = *scoffler.forms().Form2;
    TTrayIcon& tray = scoffler.forms().Form1->TrayIcon1();

    tray.TrayWindowProc(TrayMessage::LeftButtonUp);
    ASSERT_TRUE(box.isVisible());
    auto lines = archive();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(box.Label1->text().toStdString(), lines.back());

    // A second click on the open box archives nothing, so the text on show stays the last archived
    // line. After Button1 hides the box, the next click composes the third.
    tray.TrayWindowProc(TrayMessage::LeftButtonUp);
    EXPECT_EQ(archive().size(), 2u);
    EXPECT_TRUE(box.isVisible());

    box.Button1->click();
    EXPECT_FALSE(box.isVisible());
    tray.TrayWindowProc(TrayMessage::LeftButtonUp);
    EXPECT_EQ(archive().size(), 3u);
    EXPECT_TRUE(recordedErrors().empty());
}

} // namespace

namespace {

using LockTest = ShellTest;

TEST_F(LockTest, TheStoredLockGuardsTheClickAndTheOptionsEntry)
{
    // The password-set mark is stored with the lock. Without it the program would ask for a new
    // password soon after the start, as the last lock test shows.
    writeSettings(std::string("[Bork]\r\n") + kLockStateKey + "=11\r\n" + kPasswordSetKey + "=" + kPasswordWasSet +
                  "\r\n");
    Scoffler scoffler(environment());
    const Forms& forms = scoffler.forms();
    // The lock is on from the start, before anyone opens the window that holds its box.
    EXPECT_TRUE(forms.Form1->Lock().isLocked());
    EXPECT_EQ(m_tray.shownTip, QString::fromLatin1(kLockedToolTip));
    EXPECT_FALSE(forms.PagesDlg.made());
    // This read makes the options window. Its box has to come up ticked from the settings, and
    // setting it must not change the lock, which the next line checks.
    ASSERT_TRUE(forms.PagesDlg->CheckBox2->isChecked());
    EXPECT_TRUE(forms.Form1->Lock().isLocked());

    forms.Form1->TrayIcon1().TrayWindowProc(TrayMessage::LeftButtonUp);
    EXPECT_TRUE(forms.PasswordDlg2->isVisible());
    EXPECT_FALSE(forms.Form2->isVisible());
    EXPECT_EQ(archive().size(), 1u);
    // Hidden again so that the next visibility check can be met by the Options entry alone.
    forms.PasswordDlg2->hide();
    forms.Form1->PopupMenu1().actions().at(1)->trigger();
    EXPECT_TRUE(forms.PasswordDlg2->isVisible());
    EXPECT_FALSE(forms.PagesDlg->isVisible());

    // Unticking the box turns the lock off again.
    forms.PagesDlg->CheckBox2->setChecked(false);
    // The box works as soon as it is changed; no OK is needed.
    EXPECT_FALSE(forms.Form1->Lock().isLocked());
    forms.Form1->TrayIcon1().TrayWindowProc(TrayMessage::LeftButtonUp);
    EXPECT_TRUE(forms.Form2->isVisible());
    EXPECT_EQ(archive().size(), 2u);
}

TEST_F(LockTest, TheRightPasswordInTheUnlockWindowFreesTheTrayClick)
{
    writeSettings(std::string("[Bork]\r\n") + kLockStateKey + "=11\r\n" + kPasswordSetKey + "=" + kPasswordWasSet +
                  "\r\n" + kPasswordKey + "=" + PasswordStore::hashPassword("Radish") + "\r\n");
    // Collects the texts that would otherwise go to a message box. Declared before Scoffler, so it
    // outlives the handler that refers to it.
    std::vector<std::string> boxes;
    Scoffler scoffler(environment());
    const Forms& forms = scoffler.forms();
    forms.Form1->Lock().setMessageBox([&](const std::string& text, const std::string&) { boxes.push_back(text); });

    forms.Form1->TrayIcon1().TrayWindowProc(TrayMessage::LeftButtonUp);
    ASSERT_TRUE(forms.PasswordDlg2->isVisible());
    // The stored password is Radish, so radish tests that case counts.
    QTest::keyClicks(forms.PasswordDlg2->Password, QStringLiteral("radish"));
    QTest::mouseClick(forms.PasswordDlg2->OKBtn, Qt::LeftButton);
    EXPECT_EQ(boxes, std::vector<std::string>{kWrongPassword});
    EXPECT_TRUE(forms.PasswordDlg2->isVisible());
    EXPECT_TRUE(forms.Form1->Lock().isLocked());

    // keyClicks adds to what the field holds; uncleared, it could read radishRadish.
    forms.PasswordDlg2->Password->clear();
    QTest::keyClicks(forms.PasswordDlg2->Password, QStringLiteral("Radish"));
    QTest::mouseClick(forms.PasswordDlg2->OKBtn, Qt::LeftButton);
    EXPECT_FALSE(forms.PasswordDlg2->isVisible());
    EXPECT_FALSE(forms.PagesDlg->CheckBox2->isChecked());
    EXPECT_EQ(m_tray.shownTip, QString::fromLatin1(kUnlockedToolTip));
    forms.Form1->TrayIcon1().TrayWindowProc(TrayMessage::LeftButtonUp);
    EXPECT_TRUE(forms.Form2->isVisible());
    EXPECT_EQ(archive().size(), 2u);
}

TEST_F(LockTest, ALockStoredWithoutAPasswordAsksForOneOnceStartUpIsDone)
{
    writeSettings(std::string("[Bork]\r\n") + kLockStateKey + "=11\r\n");
    Scoffler scoffler(environment());
    // The constructor leaves the question for later; the window comes up once events run, which
    // happens inside qWaitFor.
    EXPECT_FALSE(scoffler.forms().PasswordDlg1->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return scoffler.forms().PasswordDlg1->isVisible(); }, 2000));
}

} // namespace

#include "shell/CommandLine.h"
#include "shell/SessionRestart.h"

#include <QSessionManager>

namespace {

// One command line and what parsing it should give. The fields are filled by position, so the
// order help, version, options matters to the table below, where trailing flags left out are
// false.
struct Arguments {
    std::vector<std::string> args;
    std::string wordFolder;
    std::string error; // empty: none
    bool help = false;
    bool version = false;
    bool options = false;
};

class CommandLineTest : public testing::TestWithParam<Arguments> {};

TEST_P(CommandLineTest, TakesItsOwnOptionsAndLeavesTheToolkitsAlone)
{
    const Arguments& a = GetParam();
    const CommandLine line = parseCommandLine(a.args);
    EXPECT_EQ(line.wordFolder, a.wordFolder);
    EXPECT_EQ(line.error, a.error);
    EXPECT_EQ(line.help, a.help);
    EXPECT_EQ(line.version, a.version);
    EXPECT_EQ(line.options, a.options);
}

// A name with one dash belongs to the toolkit and is passed over, while an unknown one with two
// dashes is an error. -session takes the next argument along: otherwise 1a2b_3c would be refused
// as words is. --word-folder takes the next argument whatever it looks like, even -dashed, and an
// empty value counts as none.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    testing::Values(Arguments{{}, "", ""}, Arguments{{"--word-folder", "/srv/my words"}, "/srv/my words", ""},
                    Arguments{{"--word-folder=/w"}, "/w", ""},
                    Arguments{{"--word-folder", "/w", "-session", "1a2b_3c"}, "/w", ""},
                    Arguments{{"-session", "1a2b_3c", "--word-folder", "/w"}, "/w", ""},
                    Arguments{{"-reverse", "--word-folder", "-dashed"}, "-dashed", ""},
                    Arguments{{"--word-folder"}, "", "--word-folder needs a folder"},
                    Arguments{{"--word-folder="}, "", "--word-folder needs a folder"},
                    Arguments{{"--help"}, "", "", true}, Arguments{{"--version"}, "", "", false, true},
                    Arguments{{"--options", "-session", "7_1"}, "", "", false, false, true},
                    Arguments{{"--word-folder", "/w", "--options"}, "/w", "", false, false, true},
                    Arguments{{"--colour"}, "", "unknown option '--colour' (see scoffler --help)"},
                    Arguments{{"words"}, "", "unexpected argument 'words' (see scoffler --help)"}));

// A session manager restarts the program with the command it was handed at the last save; Qt's
// own would be the bare program, started in the home folder.
TEST(SessionRestartTest, TheRestartCommandNamesTheWordFolder)
{
    // Qt keeps its session manager as a child of the application, which lets the test find it and
    // emit the save signal by hand instead of waiting for a real session.
    auto* manager = qApp->findChild<QSessionManager*>();
    ASSERT_TRUE(manager);
    const auto connection = keepWordFolderAcrossSessions(*qApp, QStringLiteral("/home/u/my words"));
    emit qApp->saveStateRequest(*manager);
    // qApp is shared with the other tests, so the handler is taken off before the next one runs.
    QObject::disconnect(connection);
    const QStringList command = manager->restartCommand();
    ASSERT_GE(command.size(), 3);
    EXPECT_EQ(command[0], QCoreApplication::applicationFilePath());
    EXPECT_EQ(command.mid(1, 2), (QStringList{QStringLiteral("--word-folder"), QStringLiteral("/home/u/my words")}));

    const QStringList withSession =
        restartCommand(QStringLiteral("/usr/bin/scoffler"), QStringLiteral("/w"), QStringLiteral("10abc_2"));
    EXPECT_EQ(withSession.join(u' '), QStringLiteral("/usr/bin/scoffler --word-folder /w -session 10abc_2"));
    // Feeds the command back through the parser without the program name, as a restarted program
    // would get it, to show that the two agree.
    std::vector<std::string> args;
    for (const QString& arg : withSession.mid(1))
        args.push_back(arg.toStdString());
    EXPECT_EQ(parseCommandLine(args).wordFolder, "/w");
}

} // namespace

#include "options/AutostartCheckBox.h"
#include "platform/Autostart.h"
#include "platform/Error.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using AutostartTest = ShellTest;

std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(AutostartTest, TheBoxWritesAndRemovesTheLogInEntry)
{
    // A word folder whose name needs the entry's quoting: a blank, a quote, a dollar and a percent.
    const std::filesystem::path folder = m_dir.path().toStdString() + "/my \"words\" $5 %";
    std::filesystem::create_directory(folder);
    // The entry names the current folder as the word folder, so the test moves into the oddly
    // named one. The old folder is restored at the end, because the current folder is shared by
    // the whole test process and m_dir is deleted.
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(folder);

    Scoffler scoffler(environment());
    auto* box = scoffler.forms().PagesDlg->findChild<AutostartCheckBox*>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Start when I lo&g in"));
    const auto entry = std::filesystem::path(m_dir.path().toStdString()) / "config/autostart/scoffler.desktop";
    EXPECT_EQ(autostartEntryPath(), entry);
    EXPECT_FALSE(box->isChecked());

    box->click();
    EXPECT_TRUE(box->isChecked());
    const std::string launcher = QCoreApplication::applicationFilePath().toStdString();
    const std::string text = readText(entry);
    // Two rounds of escaping meet here. Quoting puts a backslash before the quote and the dollar,
    // then the entry file's string rules double each backslash, so $5 becomes \\$5 in the file. A
    // percent starts a field code in Exec and is written as %%. TryExec takes the bare path,
    // without quotes.
    EXPECT_NE(text.find("\nExec=\"" + launcher + "\" --word-folder \"" + m_dir.path().toStdString() +
                        "/my \\\\\"words\\\\\" \\\\$5 %%\"\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nTryExec=" + launcher + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\n", 0), 0u);

    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_TRUE(recordedErrors().empty());

    // A file where the autostart folder should be: the error is shown and the box stays clear.
    std::ofstream(entry.parent_path().parent_path() / "autostart.tmp") << "x";
    // A plain file with the folder's name makes creating the folder fail even for a user whom
    // permissions would not stop.
    std::filesystem::remove_all(entry.parent_path());
    std::filesystem::rename(entry.parent_path().parent_path() / "autostart.tmp", entry.parent_path());
    box->click();
    EXPECT_FALSE(box->isChecked());
    ASSERT_EQ(recordedErrors().size(), 1u);
    EXPECT_EQ(recordedErrors().front().rfind("Cannot write the log-in entry " + entry.string() + ": ", 0), 0u)
        << recordedErrors().front();

    std::filesystem::current_path(before);
}

TEST_F(AutostartTest, OnlyAnEntryThatCanStartIsWritten)
{
    // A build tree's launcher made by configure_file was mode 0644: the session skipped it.
    const std::string folder = m_dir.path().toStdString();
    const std::string script = folder + "/scoffler-launch";
    std::ofstream(script) << "#!/bin/sh\n";
    std::filesystem::permissions(script, std::filesystem::perms(0644));
    // A file without the execute bit, a folder, and a path where nothing is: each has to be
    // refused with an exception before an entry is written.
    for (const std::string& program : {script, folder, folder + "/missing"}) {
        try {
            setAutostart(true, program, folder);
            ADD_FAILURE() << program;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), formatMessage(kCannotStart, program)) << program;
        }
        EXPECT_FALSE(autostartEnabled()) << program;
    }
    std::filesystem::permissions(script, std::filesystem::perms(0755));
    setAutostart(true, script, folder);
    EXPECT_TRUE(autostartEnabled());
    setAutostart(false, script, folder);
}

TEST_F(StartupTest, AnUnreadableSettingsFileIsToldOfOnceAndKept)
{
    // The length is given because a C string would end at the first zero byte: 8 bytes for the
    // section line, 10 for Leeks and 3 zeros make 21. The zeros are what makes this no text file.
    const std::string content("[Bork]\r\nLeeks=11\r\n\0\0\0", 21);
    writeSettings(content);
    const std::string path = m_dir.path().toStdString() + "/config/scoffler/Scoffler.ini";
    {
        Scoffler scoffler(environment());
        ASSERT_TRUE(scoffler.forms().PagesDlg);
        TPagesDlg& options = *scoffler.forms().PagesDlg;
        options.Show();
        QTest::mouseClick(options.OKBtn, Qt::LeftButton);
        EXPECT_FALSE(options.CheckBox2->isChecked());
    }
    // Comparing the whole list proves the message came once, although the start, the window and OK
    // each had a chance to repeat it. Scoffler is gone by now, so a save at its end would show in
    // the file too.
    EXPECT_EQ(recordedErrors(), std::vector<std::string>{"Cannot read the settings file " + path +
                                                         " (not a text file); the defaults are used and the "
                                                         "file is left as it is"});
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
}

} // namespace
