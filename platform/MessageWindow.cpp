/*
 * Turns Qt events into calls of one procedure. A posted message waits in Qt's queue until event()
 * unpacks it, while send() bypasses the queue and returns the Result the procedure left. Timer
 * ticks reach timerEvent(), which maps Qt's id back to the caller's and uses send().
 */
#include "platform/MessageWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimerEvent>

namespace {

const QEvent::Type kPostedMessage = static_cast<QEvent::Type>(QEvent::registerEventType());

class PostedMessage final : public QEvent {
public:
    PostedMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam)
        : QEvent(kPostedMessage)
        , message{msg, wParam, lParam, 0}
    {}
    TMessage message;
};

} // namespace

MessageWindow::MessageWindow(Procedure procedure)
    : m_procedure(std::move(procedure))
{}

MessageWindow::~MessageWindow() = default;

void MessageWindow::post(uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    // Qt owns the event from here and deletes it after delivery, so it must come from the heap.
    QCoreApplication::postEvent(this, new PostedMessage(msg, wParam, lParam));
}

intptr_t MessageWindow::send(uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    TMessage message{msg, wParam, lParam, 0};
    if (m_procedure)
        m_procedure(message);
    return message.Result;
}

int MessageWindow::setTimer(int id, int milliseconds)
{
    // Without this a restart would leave the old Qt timer ticking under an id the map has lost.
    killTimer(id);
    if (milliseconds <= 0)
        return 0;
    m_timers[id] = startTimer(milliseconds);
    return id;
}

void MessageWindow::killTimer(int id)
{
    auto found = m_timers.find(id);
    if (found == m_timers.end())
        return;
    QObject::killTimer(found->second);
    m_timers.erase(found);
}

bool MessageWindow::event(QEvent* event)
{
    if (event->type() == kPostedMessage) {
        auto* posted = static_cast<PostedMessage*>(event);
        if (m_procedure)
            m_procedure(posted->message);
        return true;
    }
    return QObject::event(event);
}

void MessageWindow::timerEvent(QTimerEvent* event)
{
    for (const auto& [id, qtId] : m_timers) {
        if (qtId == event->timerId()) {
            // The procedure may set or kill timers and so change the map: leave the loop right
            // after the call.
            send(WM_TIMER, static_cast<uintptr_t>(id));
            return;
        }
    }
}

void processPendingMessages()
{
    QCoreApplication::processEvents();
}

void waitForMessages()
{
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
