#pragma once

#include <QApplication>
#include <exception>
#include <functional>
#include <string>

// The application object. Errors raised in any handler end up in reportError(), the one place
// that shows them: a message box with the message and a full stop, caption "the Scoffler", an
// error icon and OK. Tests install a recorder in place of the box.
class Application final : public QApplication {
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    using ErrorRecorder = std::function<void(const std::string& message)>;
    // Replaces the message box; an empty recorder restores it.
    void setErrorRecorder(ErrorRecorder recorder) { m_recorder = std::move(recorder); }
    void showError(const std::string& message);

private:
    ErrorRecorder m_recorder;
};

inline constexpr const char* kApplicationTitle = "the Scoffler";

// The window an error box belongs to: the modal or active dialog, else the program's shown dialog
// that is on top of the others; null when none is shown.
QWidget* errorBoxOwner();

// Shows an error through the running Application, or on stderr when there is none.
void reportError(const std::exception& error);

// Wraps a handler so that an error it raises leaves it at once and reaches the error box.
// Use for every signal connection to a handler:
//   connect(button, &QPushButton::clicked, this, guarded([this] { Button1Click(this); }));
template <class F> auto guarded(F handler)
{
    return [handler](auto&&...) mutable {
        try {
            handler();
        } catch (const std::exception& error) {
            reportError(error);
        }
    };
}

// Runs a handler at once, the way a window's creation handler runs: an error it raises leaves it
// and reaches the error box, and the caller goes on.
template <class F> void callGuarded(F handler)
{
    guarded(std::move(handler))();
}
