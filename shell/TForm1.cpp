/*
 * Builds the hidden main window and routes tray clicks, menu choices and timer ticks to the
 * program's other windows. The constructor wires the tray and timer first, then runs the creation
 * handler, which reads the settings and sets up the composer. Handlers look up their target window
 * through the shared forms record at the moment of use and do nothing when it is null. The tray
 * click and the options item first pass the lock; the About box and the timed strip do not.
 */
#include "shell/TForm1.h"

#include "engine/SettingKeys.h"
#include "engine/SettingsFile.h"
#include "engine/WordFolder.h"
#include "lock/TPasswordDlg2.h"
#include "options/TPagesDlg.h"
#include "platform/Application.h"
#include "platform/Text.h"
#include "platform/Window.h"
#include "shell/Forms.h"
#include "shell/ProgramIcon.h"
#include "shell/TAboutBox.h"
#include "shell/TForm2.h"
#include "shell/TForm4.h"
#include "shell/TTrayIcon.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>

namespace {

std::string currentWordFolder()
{
    // A failed lookup must not escape, since the constructor calls this outside any guard. The
    // fallback keeps the trailing slash that word folders carry.
    try {
        return WordFolderFromCurrentDirectory();
    } catch (const std::exception&) {
        return "./";
    }
}

} // namespace

// Initialisers read m_environment, not the parameter, which has been moved from by then. The forms
// record is held by reference, so it must outlive this window.
TForm1::TForm1(const Forms& forms, Environment environment)
    : m_forms(forms)
    , m_environment(std::move(environment))
    , m_clock(m_environment.clock ? m_environment.clock : &m_systemClock)
    , m_lock(ENCRYPT1, m_environment.settingsFolder)
    , m_popupMenu1(new QMenu(this))
    , m_trayIcon1(
          std::make_unique<TTrayIcon>(this, m_environment.trayHost ? m_environment.trayHost() : makeSystemTrayHost()))
    , m_timer2(this, false)
{
    setWindowTitle(QStringLiteral("Scoffle Generator"));
    resize(214, 97);
    setWindowIcon(programIcon());

    addItem("&About", &TForm1::Test11Click);
    addItem("&Options", &TForm1::Configure1Click);
    m_popupMenu1->addSeparator();
    addItem("&Close", &TForm1::Test31Click);

    TTrayIcon& tray = *m_trayIcon1;
    // Icon and tooltip are set while the tray icon is inactive, so they are only stored;
    // activation then adds both at once.
    tray.setIcon(programIcon());
    tray.setToolTip(QStringLiteral("Scoffle!!!"));
    tray.setPopupMenu(m_popupMenu1);
    tray.OnClick = [this](QObject* sender) { TrayIcon1Click(sender); };
    tray.setActive(true);

    m_timer2.OnTimer = [this] { Timer2Timer(&m_timer2); };
    m_lock.setToolTipSetter([this](const std::string& toolTip) { m_trayIcon1->setToolTip(toQString(toolTip)); });

    callGuarded([this] { FormCreate(); });
    // The other windows need a composer even when the creation handler gave up before it.
    if (!m_composer)
        m_composer.emplace(currentWordFolder(), *m_clock, m_random, m_environment.settingsFolder);
}

TForm1::~TForm1() = default;

QAction* TForm1::addItem(const char* caption, void (TForm1::*handler)(QObject*))
{
    QAction* item = m_popupMenu1->addAction(QString::fromLatin1(caption));
    connect(item, &QAction::triggered, this, guarded([this, item, handler] { (this->*handler)(item); }));
    return item;
}

void TForm1::FormCreate()
{
    move(-5000, y());
    hide();
    SettingsFile settings(kSettingsFileName, m_environment.settingsFolder);
    // Enabled before the word folder is looked up, so pop-ups still run if that lookup throws; the
    // constructor then supplies a composer without trait lists.
    if (settings.ReadNumber(kConfigSection, kPopupsKey, kDefaultPopups) == kPopupsOn)
        m_timer2.setEnabled(true);
    const std::string folder =
        m_environment.wordFolder.empty() ? WordFolderFromCurrentDirectory() : m_environment.wordFolder;
    m_composer.emplace(folder, *m_clock, m_random, m_environment.settingsFolder);
    m_composer->loadTraitLists();
    m_composer->readTraitValues(settings);
}

void TForm1::TrayIcon1Click(QObject*)
{
    if (m_lock.isLocked())
        showUnlockWindow([this] { InsultMessage(); });
    else
        InsultMessage();
}

void TForm1::showUnlockWindow(std::function<void()> thenOpen)
{
    // Without an unlock window the request is dropped and the lock holds.
    if (m_forms.PasswordDlg2)
        m_forms.PasswordDlg2->unlockThen(std::move(thenOpen));
}

void TForm1::InsultMessage()
{
    if (m_forms.Form2)
        m_forms.Form2->Show();
}

void TForm1::Configure1Click(QObject*)
{
    if (m_lock.isLocked())
        showUnlockWindow([this] {
            // Tested when the unlock completes, not when the menu item was chosen.
            if (m_forms.PagesDlg)
                m_forms.PagesDlg->Show();
        });
    else if (m_forms.PagesDlg)
        m_forms.PagesDlg->Show();
}

void TForm1::Test11Click(QObject*)
{
    if (m_forms.AboutBox)
        bringToFront(*m_forms.AboutBox);
}

void TForm1::Test31Click(QObject*)
{
    close();
}

void TForm1::Timer2Timer(QObject*)
{
    if (m_forms.Form4)
        m_forms.Form4->Show();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Closing the main window ends the program; the windows and the icon go with it.
    event->accept();
    QCoreApplication::quit();
}
