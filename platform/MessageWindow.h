#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>

// A window message record: number, two parameters and the result the procedure leaves.
struct TMessage {
    uint32_t Msg = 0;
    uintptr_t WParam = 0;
    intptr_t LParam = 0;
    intptr_t Result = 0;
};

inline constexpr uint32_t WM_TIMER = 0x0113;
inline constexpr uint32_t WM_QUERYENDSESSION = 0x0011;
inline constexpr uint32_t WM_USER = 0x0400;

// A hidden window: it receives posted messages and window timers (WM_TIMER with the timer's
// id in WParam) and hands each to its procedure, one at a time, on the UI thread. Messages
// still queued when the window is destroyed are dropped.
class MessageWindow final : public QObject {
public:
    using Procedure = std::function<void(TMessage& message)>;

    explicit MessageWindow(Procedure procedure);
    ~MessageWindow() override;

    // Queues the message; safe to call from any thread.
    void post(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
    // Calls the procedure at once.
    intptr_t send(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
    // Starts (or restarts) timer id with the interval; returns id, or 0 when the interval is
    // not positive.
    int setTimer(int id, int milliseconds);
    void killTimer(int id);

protected:
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    Procedure m_procedure;
    std::map<int, int> m_timers; // our id -> Qt's id
};

// Handles every pending message of the thread's queue and returns.
void processPendingMessages();
// Waits until at least one message arrives, then handles the pending ones.
void waitForMessages();
