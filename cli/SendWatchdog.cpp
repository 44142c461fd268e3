#include "cli/SendWatchdog.h"

SendWatchdog::SendWatchdog(int seconds, Clock::time_point start)
    : m_seconds(seconds)
    , m_moved(start)
{}

bool SendWatchdog::stalled(uint64_t progress, Clock::time_point now)
{
    if (progress != m_progress) {
        m_progress = progress;
        m_moved = now;
        return false;
    }
    return m_seconds > 0 && now - m_moved >= std::chrono::seconds(m_seconds);
}
