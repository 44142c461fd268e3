#pragma once

#include "engine/Composer.h"
#include "engine/Random.h"
#include "lock/PasswordLock.h"
#include "lock/TENCRYPT.h"
#include "platform/Clock.h"
#include "platform/Timer.h"
#include "shell/TrayHost.h"

#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QMenu;
class SettingsFile;
class TTrayIcon;
struct Forms;
struct Screen;

// Where the program finds its words and settings, and what it reads the time from. The defaults
// are the running program's: the current directory, the user's settings folder, the system clock,
// screen and tray.
struct Environment {
    std::string wordFolder; // with a trailing "/"; empty: the current directory
    std::filesystem::path settingsFolder = defaultSettingsFolder();
    const Clock* clock = nullptr;   // null: the system clock
    const Screen* screen = nullptr; // null: the primary screen
    TrayHostFactory trayHost;       // empty: the desktop's tray
};

// The hidden main window: the tray icon with its menu, the pop-up timer, the composer and its
// trait state. It is never shown; closing it ends the program.
class TForm1 final : public QWidget {
public:
    TForm1(const Forms& forms, Environment environment);
    ~TForm1() override;

    // The composer's operations.
    std::string InsultString() { return composer().InsultStringToShow(); }
    std::string StupidString() { return composer().StupidString(); }
    std::string FatString() { return composer().FatString(); }
    std::string UglyString() { return composer().UglyString(); }
    std::string SexString(const SettingsFile& settings) { return composer().SexString(settings); }
    std::string SubjectString(const SettingsFile& settings) const { return m_composer->SubjectString(settings); }

    Composer& composer() { return *m_composer; }
    Random& random() { return m_random; }
    const Clock& clock() const { return *m_clock; }
    const Environment& environment() const { return m_environment; }
    const std::string& WordFolder() const { return m_composer->wordFolder(); }

    TTrayIcon& TrayIcon1() { return *m_trayIcon1; }
    TTimer& Timer2() { return m_timer2; }
    QMenu& PopupMenu1() { return *m_popupMenu1; }
    // The lock's text cipher, and the lock that guards the tray click and "Options".
    TENCRYPT ENCRYPT1;
    PasswordLock& Lock() { return m_lock; }

    void TrayIcon1Click(QObject* sender);
    void InsultMessage();
    void Configure1Click(QObject* sender);
    void Test11Click(QObject* sender);
    void Test31Click(QObject* sender);
    void Timer2Timer(QObject* sender);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    // The unlock window, which opens what the user asked for once the password is right.
    void showUnlockWindow(std::function<void()> thenOpen);
    QAction* addItem(const char* caption, void (TForm1::*handler)(QObject*));

    const Forms& m_forms;
    Environment m_environment;
    SystemClock m_systemClock;
    const Clock* m_clock;
    Random m_random;
    PasswordLock m_lock;
    std::optional<Composer> m_composer;
    QMenu* m_popupMenu1;
    std::unique_ptr<TTrayIcon> m_trayIcon1;
    TTimer m_timer2;
};
