/*
 * Times how long the progress count has stood still, starting afresh at each change.
 */
#include "cli/SendWatchdog.h"

#include <algorithm>

SendWatchdog::SendWatchdog(int seconds, int finalReplySeconds, Clock::time_point start)
    : m_seconds(seconds)
    , m_finalReplySeconds(finalReplySeconds)
    , m_moved(start)
{}

int SendWatchdog::limit(bool awaitingFinalReply) const
{
    if (m_seconds <= 0)
        return 0;
    // With 60 and 600 the wait for the final reply is 600 seconds; with 900 and 600 it stays 900.
    return awaitingFinalReply ? std::max(m_seconds, m_finalReplySeconds) : m_seconds;
}

bool SendWatchdog::stalled(uint64_t progress, bool awaitingFinalReply, Clock::time_point now)
{
    if (progress != m_progress) {
        m_progress = progress;
        m_moved = now;
        return false;
    }
    const int seconds = limit(awaitingFinalReply);
    return seconds > 0 && now - m_moved >= std::chrono::seconds(seconds);
}
