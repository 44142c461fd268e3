#pragma once

#include "platform/ErrorSink.h"

#include <QApplication>
#include <functional>
#include <string>

// The application object. While it exists it is the error sink: errors raised in any handler
// end up in showError(), the one place that shows them: a message box with the message and a full
// stop, caption "the Scoffler", an error icon and OK. Tests install a recorder in place of the box.
class Application final : public QApplication {
public:
    Application(int& argc, char** argv);
    ~Application() override;

    bool notify(QObject* receiver, QEvent* event) override;

    using ErrorRecorder = std::function<void(const std::string& message)>;
    // Replaces the message box; an empty recorder restores it.
    void setErrorRecorder(ErrorRecorder recorder) { m_recorder = std::move(recorder); }
    void showError(const std::string& message);

private:
    ErrorRecorder m_recorder;
    ErrorSink m_previousSink;
};

inline constexpr const char* kApplicationTitle = "the Scoffler";
// The maker's web address, in the About window and in the footer of every mail.
inline constexpr const char* kWebAddress = "https://scoffler.example.org";

// The window an error box belongs to: the modal or active dialog, else the program's shown dialog
// that is on top of the others; null when none is shown.
QWidget* errorBoxOwner();
