#include "shell/Scoffler.h"

#include "lock/TOKBottomDlg.h"
#include "lock/TPasswordDlg1.h"
#include "lock/TPasswordDlg2.h"
#include "options/TPagesDlg.h"
#include "platform/Application.h"
#include "platform/Display.h"
#include "platform/FileIo.h"
#include "platform/Screen.h"
#include "shell/ProgramIcon.h"
#include "shell/TAboutBox.h"
#include "shell/TForm2.h"
#include "shell/TForm4.h"

#include <cstdio>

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
    create(m_form2, m_forms.Form2, [&] { return std::make_unique<TForm2>(form1); });
    create(m_aboutBox, m_forms.AboutBox, [] { return std::make_unique<TAboutBox>(); });
    create(m_pagesDlg, m_forms.PagesDlg,
           [&] { return std::make_unique<TPagesDlg>(form1.composer(), form1.Timer2(), form1.Lock()); });
    create(m_form4, m_forms.Form4, [&] { return std::make_unique<TForm4>(form1, screen); });
    create(m_passwordDlg1, m_forms.PasswordDlg1, [&] { return std::make_unique<TPasswordDlg1>(form1.Lock()); });
    create(m_okBottomDlg, m_forms.OKBottomDlg, [] { return std::make_unique<TOKBottomDlg>(); });
    create(m_passwordDlg2, m_forms.PasswordDlg2, [&] { return std::make_unique<TPasswordDlg2>(form1.Lock()); });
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
    choosePlatformForSession();
    if (const auto problem = missingDisplay()) {
        std::fprintf(stderr, "scoffler: %s\n", problem->c_str());
        return 1;
    }
    Application app(argc, argv);
    app.setDesktopFileName(QStringLiteral("scoffler"));
    app.setWindowIcon(programIcon());
    Scoffler scoffler;
    if (!scoffler.forms().Form1)
        return 1;
    return app.exec();
}
