#include "shell/Scoffler.h"

#include "engine/EngineErrors.h"
#include "engine/SettingsFile.h"
#include "lock/TOKBottomDlg.h"
#include "lock/TPasswordDlg1.h"
#include "lock/TPasswordDlg2.h"
#include "options/TPagesDlg.h"
#include "platform/Application.h"
#include "platform/Display.h"
#include "platform/FileIo.h"
#include "platform/Screen.h"
#include "platform/X11Desktop.h"
#include "shell/CommandLine.h"
#include "shell/ProgramIcon.h"
#include "shell/QuitOnSignal.h"
#include "shell/SessionRestart.h"
#include "shell/StatusNotifierItem.h"
#include "shell/TAboutBox.h"
#include "shell/TForm2.h"
#include "shell/TForm4.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Creates one window; when that fails the error is shown and the window stays missing.
template <class T, class Make> void create(std::unique_ptr<T>& window, T*& slot, Make make)
{
    callGuarded([&] { window = make(); });
    slot = window.get();
}

} // namespace

Scoffler::Scoffler(Environment environment)
    : m_primaryScreen(std::make_unique<PrimaryScreen>())
{
    if (!environment.screen)
        environment.screen = m_primaryScreen.get();
    const Screen& screen = *environment.screen;

    create(m_form1, m_forms.Form1, [&] { return std::make_unique<TForm1>(m_forms, std::move(environment)); });
    if (!m_form1)
        return;
    TForm1& form1 = *m_form1;
    removeStaleTemporaryFiles({form1.WordFolder(), form1.environment().settingsFolder});
    // Said once; the program goes on with the defaults and leaves the file alone.
    callGuarded([&] {
        if (const auto problem =
                SettingsFile(kSettingsFileName, form1.environment().settingsFolder).unreadableProblem())
            throw ESettingsError(*problem);
    });
    create(m_form2, m_forms.Form2, [&] { return std::make_unique<TForm2>(form1); });
    create(m_aboutBox, m_forms.AboutBox, [] { return std::make_unique<TAboutBox>(); });
    create(m_pagesDlg, m_forms.PagesDlg,
           [&] { return std::make_unique<TPagesDlg>(form1.composer(), form1.Timer2(), form1.Lock()); });
    create(m_form4, m_forms.Form4, [&] { return std::make_unique<TForm4>(form1, screen); });
    create(m_passwordDlg1, m_forms.PasswordDlg1, [&] { return std::make_unique<TPasswordDlg1>(form1.Lock()); });
    create(m_okBottomDlg, m_forms.OKBottomDlg, [] { return std::make_unique<TOKBottomDlg>(); });
    create(m_passwordDlg2, m_forms.PasswordDlg2, [&] { return std::make_unique<TPasswordDlg2>(form1.Lock()); });

    // The program has no taskbar button: the pop-ups keep off the taskbar and the pager.
    for (QWidget* popup : std::initializer_list<QWidget*>{m_forms.Form2, m_forms.Form4, m_forms.AboutBox})
        if (popup)
            skipTaskbarAndPager(*popup);
}

Scoffler::~Scoffler()
{
    // The other windows refer to the main window, so it goes last.
    m_passwordDlg2.reset();
    m_okBottomDlg.reset();
    m_passwordDlg1.reset();
    m_form4.reset();
    m_pagesDlg.reset();
    m_aboutBox.reset();
    m_form2.reset();
    m_form1.reset();
}

int runScoffler(int argc, char** argv)
{
    // Help, version and the word folder need no display; everything after them does.
    const CommandLine line = parseCommandLine({argv + 1, argv + argc});
    if (!line.error.empty()) {
        std::fprintf(stderr, "scoffler: %s\n", line.error.c_str());
        return 2;
    }
    if (line.help) {
        std::fputs(kScofflerHelp, stdout);
        return 0;
    }
    if (line.version) {
        std::printf("scoffler %s\n", SCOFFLER_VERSION);
        return 0;
    }
    if (!line.wordFolder.empty() && chdir(line.wordFolder.c_str()) != 0) {
        std::fprintf(stderr, "scoffler: cannot use the word folder %s: %s\n", line.wordFolder.c_str(),
                     std::strerror(errno));
        return 1;
    }
    choosePlatformForSession();
    if (const auto problem = missingDisplay()) {
        std::fprintf(stderr, "%s%s\n", *problem == kNeedsXWayland ? "" : "scoffler: ", problem->c_str());
        return 1;
    }
    Application app(argc, argv);
    app.setDesktopFileName(QStringLiteral("scoffler"));
    app.setWindowIcon(programIcon());
    Scoffler scoffler;
    if (!scoffler.forms().Form1)
        return 1;
    QString folder = QString::fromStdString(scoffler.forms().Form1->WordFolder());
    if (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    keepWordFolderAcrossSessions(app, folder);
    // A StatusNotifierItem made by Qt takes the application's name as its title. The X11 window
    // class is read from that name once, at the first native window: made first, it keeps
    // "scoffler". Window captions stay as given (a display name would add a suffix to each).
    scoffler.forms().Form1->winId();
    app.setApplicationName(QString::fromLatin1(kTrayTitle));
    quitOnStopSignals();
    return app.exec();
}
