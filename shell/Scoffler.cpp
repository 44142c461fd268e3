#include "shell/Scoffler.h"

#include "engine/EngineErrors.h"
#include "engine/SettingsFile.h"
#include "engine/WordFolder.h"
#include "lock/TOKBottomDlg.h"
#include "lock/TPasswordDlg1.h"
#include "lock/TPasswordDlg2.h"
#include "options/TPagesDlg.h"
#include "platform/Application.h"
#include "platform/Display.h"
#include "platform/Error.h"
#include "platform/FileIo.h"
#include "platform/Screen.h"
#include "platform/X11Desktop.h"
#include "shell/CommandLine.h"
#include "shell/ProgramIcon.h"
#include "shell/QuitOnSignal.h"
#include "shell/SessionRestart.h"
#include "shell/SingleInstance.h"
#include "shell/StatusNotifierItem.h"
#include "shell/TAboutBox.h"
#include "shell/TForm2.h"
#include "shell/TForm4.h"

#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Makes one window; when that fails the error is shown and the window stays missing.
template <class T, class Make> std::unique_ptr<T> create(Make make)
{
    std::unique_ptr<T> window;
    callGuarded([&] { window = make(); });
    return window;
}

// Without --word-folder: the current directory when it holds word lists, else the user's word
// folder, made from the shipped lists the first time. The program then runs in that folder, so
// the files it writes under bare names land beside the lists. Returns why none could be had.
std::string enterWordFolder()
{
    const std::string current = WordFolderFromCurrentDirectory();
    std::string folder = current;
    std::string problem;
    try {
        folder = chooseWordFolder(current, userWordFolder(), shippedWordFolder(runningProgram()));
    } catch (const Error& error) {
        problem = error.what();
    }
    if (folder != current && chdir(folder.c_str()) != 0)
        problem = formatMessage(kCannotEnterWordFolder, folder) + ": " + std::strerror(errno);
    return problem;
}

// A later start's request, in the running program. A plain start shows nothing: at a log-in the
// session and the autostart entry both start the program, and neither should pop anything up.
void handleRequest(const Forms& forms, SingleInstance::Request request)
{
    if (request == SingleInstance::Request::Options && forms.Form1)
        callGuarded([&] { forms.Form1->Configure1Click(nullptr); });
}

} // namespace

Scoffler::Scoffler(Environment environment)
    : m_pointerScreen(std::make_unique<PointerScreen>())
{
    if (!environment.screen)
        environment.screen = m_pointerScreen.get();
    const Screen& screen = *environment.screen;

    m_form1 = create<TForm1>([&] { return std::make_unique<TForm1>(m_forms, std::move(environment)); });
    m_forms.Form1 = m_form1.get();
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

    // The program has no taskbar button: the pop-ups keep off the taskbar and the pager.
    auto popup = [](auto window) {
        if (window)
            skipTaskbarAndPager(*window);
        return window;
    };
    m_forms.Form2.setMaker(
        [&form1, popup] { return popup(create<TForm2>([&] { return std::make_unique<TForm2>(form1, false); })); });
    m_forms.AboutBox.setMaker(
        [&screen, popup] { return popup(create<TAboutBox>([&] { return std::make_unique<TAboutBox>(&screen); })); });
    m_forms.PagesDlg.setMaker([&form1] {
        return create<TPagesDlg>(
            [&] { return std::make_unique<TPagesDlg>(form1.composer(), form1.Timer2(), form1.Lock()); });
    });
    m_forms.Form4.setMaker([&form1, &screen, popup] {
        return popup(create<TForm4>([&] { return std::make_unique<TForm4>(form1, screen); }));
    });
    m_forms.PasswordDlg1.setMaker(
        [&form1] { return create<TPasswordDlg1>([&] { return std::make_unique<TPasswordDlg1>(form1.Lock()); }); });
    m_forms.OKBottomDlg.setMaker([] { return create<TOKBottomDlg>([] { return std::make_unique<TOKBottomDlg>(); }); });
    m_forms.PasswordDlg2.setMaker(
        [&form1] { return create<TPasswordDlg2>([&] { return std::make_unique<TPasswordDlg2>(form1.Lock()); }); });

    // Every start archives one insult, the one the insult box would compose as it was made.
    callGuarded([&form1] { form1.InsultString(); });
    // What the Options window's lock box would do as the window is made: a lock stored as on
    // ticks it, which runs the lock's handler (the tray's tooltip, and a request for a password
    // when none was ever set). The window, made later, shows the state the lock keeps.
    PasswordLock& lock = form1.Lock();
    callGuarded([&lock] {
        if (lock.storedLockOn())
            lock.CheckBox2Click(true);
    });
    // The set-password window is made when it is first asked for; a request made during
    // start-up is answered once start-up is done.
    const auto askForPassword = [this] {
        if (TPasswordDlg1* dialog = m_forms.PasswordDlg1)
            dialog->showWindow();
    };
    if (!m_forms.PasswordDlg1.made() && lock.attachSetPasswordWindow(askForPassword))
        QTimer::singleShot(0, m_form1.get(), askForPassword);
}

Scoffler::~Scoffler()
{
    // The other windows refer to the main window, so it goes last.
    m_forms.PasswordDlg2.reset();
    m_forms.OKBottomDlg.reset();
    m_forms.PasswordDlg1.reset();
    m_forms.Form4.reset();
    m_forms.PagesDlg.reset();
    m_forms.AboutBox.reset();
    m_forms.Form2.reset();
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
    choosePlatformForSession();
    if (const auto problem = missingDisplay()) {
        std::fprintf(stderr, "%s%s\n", *problem == kNeedsXWayland ? "" : "scoffler: ", problem->c_str());
        return 1;
    }
    Application app(argc, argv);
    // One program a session: a later start hands over and ends. The running program keeps the
    // word folder it started with.
    SingleInstance instance;
    const auto request = line.options ? SingleInstance::Request::Options : SingleInstance::Request::Start;
    switch (instance.claimOrHandOver(request)) {
    case SingleInstance::Outcome::HandedOver:
        if (!line.options)
            std::fputs("scoffler: the Scoffler already runs in this session; its icon is in the tray\n", stderr);
        if (!line.wordFolder.empty())
            std::fputs("scoffler: the running Scoffler keeps its own word folder; --word-folder was not used\n",
                       stderr);
        return 0;
    case SingleInstance::Outcome::Unanswered:
        std::fprintf(stderr, "scoffler: %s\n", instance.why().c_str());
        return 1;
    case SingleInstance::Outcome::Failed:
        std::fprintf(stderr, "scoffler: cannot tell whether the Scoffler already runs (%s); starting anyway\n",
                     instance.why().c_str());
        break;
    case SingleInstance::Outcome::Claimed:
        break;
    }
    std::string folderProblem;
    if (line.wordFolder.empty()) {
        folderProblem = enterWordFolder();
    } else if (chdir(line.wordFolder.c_str()) != 0) {
        std::fprintf(stderr, "scoffler: cannot use the word folder %s: %s\n", line.wordFolder.c_str(),
                     std::strerror(errno));
        return 1;
    }
    app.setDesktopFileName(QStringLiteral("scoffler"));
    app.setWindowIcon(programIcon());
    Scoffler scoffler;
    if (!scoffler.forms().Form1)
        return 1;
    // Shown once the loop runs, with the icon in the tray.
    if (!folderProblem.empty())
        QTimer::singleShot(0, &app, [&app, folderProblem] { app.showError(folderProblem); });
    instance.setHandler([&scoffler](SingleInstance::Request r) { handleRequest(scoffler.forms(), r); });
    if (line.options)
        QTimer::singleShot(0, &app, [&scoffler] { handleRequest(scoffler.forms(), SingleInstance::Request::Options); });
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
