#pragma once

#include <exception>
#include <functional>
#include <string>

// Where an error raised in a handler ends up. Without a sink (a command-line program, a test
// without an application) it goes to stderr with a full stop; the GUI application installs the
// error box as the sink.
using ErrorSink = std::function<void(const std::string& message)>;

// Replaces the sink; an empty one restores stderr. Returns the sink it replaced.
ErrorSink setErrorSink(ErrorSink sink);

// Hands the error's message to the sink.
void reportError(const std::exception& error);

// Runs a handler at once, the way a window's creation handler runs: an error it raises leaves it
// and reaches the sink, and the caller goes on. True when the handler ran to its end.
template <class F> bool callGuarded(F&& handler)
{
    try {
        handler();
        return true;
    } catch (const std::exception& error) {
        reportError(error);
        return false;
    }
}

// Wraps a handler so that an error it raises leaves it at once and reaches the sink.
// Use for every signal connection to a handler:
//   connect(button, &QPushButton::clicked, this, guarded([this] { Button1Click(this); }));
template <class F> auto guarded(F handler)
{
    return [handler](auto&&...) mutable { callGuarded(handler); };
}
