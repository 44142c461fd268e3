#pragma once

#include "shell/Forms.h"
#include "shell/TForm1.h"

#include <memory>

class PointerScreen;

// The running program's windows. Creating it creates every window once, in the start-up order;
// an error raised while one is created reaches the error box and start-up goes on with the next.
// Destroying it removes the tray icon.
class Scoffler final {
public:
    explicit Scoffler(Environment environment = {});
    ~Scoffler();

    const Forms& forms() const { return m_forms; }

private:
    Forms m_forms;
    std::unique_ptr<PointerScreen> m_pointerScreen;
    std::unique_ptr<TForm1> m_form1;
    std::unique_ptr<TForm2> m_form2;
    std::unique_ptr<TAboutBox> m_aboutBox;
    std::unique_ptr<TPagesDlg> m_pagesDlg;
    std::unique_ptr<TForm4> m_form4;
    std::unique_ptr<TPasswordDlg1> m_passwordDlg1;
    std::unique_ptr<TOKBottomDlg> m_okBottomDlg;
    std::unique_ptr<TPasswordDlg2> m_passwordDlg2;
};

// Said when the word folder chosen at start-up cannot be entered.
inline constexpr const char* kCannotEnterWordFolder = "Cannot use the word folder %s";

// The whole program: finds a display, starts, and runs the message loop until "&Close".
// Returns the process's exit status.
int runScoffler(int argc, char** argv);
