#pragma once

#include "shell/Forms.h"
#include "shell/TForm1.h"

#include <memory>

class PointerScreen;

// The running program's windows. Creating it makes the main window, archives the start's insult
// and applies the stored lock; the other windows are made when first asked for. An error raised while a
// window is made reaches the error box, and the program goes on without that window. Destroying
// it removes the tray icon.
class Scoffler final {
public:
    explicit Scoffler(Environment environment = {});
    ~Scoffler();

    const Forms& forms() const { return m_forms; }

private:
    Forms m_forms;
    std::unique_ptr<PointerScreen> m_pointerScreen;
    std::unique_ptr<TForm1> m_form1;
};

// Said when the word folder chosen at start-up cannot be entered.
inline constexpr const char* kCannotEnterWordFolder = "Cannot use the word folder %s";

// The whole program: finds a display, starts, and runs the message loop until "&Close".
// Returns the process's exit status.
int runScoffler(int argc, char** argv);
