#pragma once

#include <chrono>
#include <cstdint>

// Gives a send up once nothing has moved for its limit. Anything that changes the progress
// count (a report of the send, bytes handed to the socket or leaving its send queue) is
// movement. Pure: the caller brings the clock.
class SendWatchdog final {
public:
    using Clock = std::chrono::steady_clock;

    // 0 seconds: no limit.
    SendWatchdog(int seconds, Clock::time_point start);

    // True once the limit has passed since the progress count last changed.
    bool stalled(uint64_t progress, Clock::time_point now);
    int seconds() const { return m_seconds; }

private:
    int m_seconds;
    uint64_t m_progress = 0;
    Clock::time_point m_moved;
};
