#pragma once

#include <chrono>
#include <cstdint>

// Gives a send up once nothing has moved for its limit. Anything that changes the progress
// count (a report of the send, bytes handed to the socket or leaving its send queue) is
// movement. While the server's reply to the end of the message is awaited, the limit is at
// least finalReplySeconds: the server may take that long to accept. Pure: the caller brings
// the clock.
class SendWatchdog final {
public:
    using Clock = std::chrono::steady_clock;

    // 0 seconds: no limit at all.
    SendWatchdog(int seconds, int finalReplySeconds, Clock::time_point start);

    // True once the limit has passed since the progress count last changed.
    bool stalled(uint64_t progress, bool awaitingFinalReply, Clock::time_point now);
    // The limit that applies.
    int limit(bool awaitingFinalReply) const;

private:
    int m_seconds;
    int m_finalReplySeconds;
    uint64_t m_progress = 0;
    Clock::time_point m_moved;
};
