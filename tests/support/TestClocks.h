#pragma once

#include "platform/Clock.h"

#include <cstdint>

// 12:34:56.789, the time of the worked examples.
inline constexpr uint32_t kTestNoon = ((12 * 60 + 34) * 60 + 56) * 1000 + 789;
inline constexpr uint32_t kMillisecondsPerDay = 86400000;

// A clock that stands still at one reading.
struct FrozenClock final : Clock {
    explicit FrozenClock(uint32_t value)
        : value(value)
    {}
    uint32_t millisecondsSinceMidnightUtc() const override { return value; }
    uint32_t value;
};

// A clock that moves on by one millisecond at every reading, from start on and past midnight to
// 0 as the real one does, so compositions never wait.
struct SteppingClock final : Clock {
    explicit SteppingClock(uint32_t start = kTestNoon)
        : next(start)
    {}
    uint32_t millisecondsSinceMidnightUtc() const override
    {
        const uint32_t reading = next;
        next = (next + 1) % kMillisecondsPerDay;
        return reading;
    }
    mutable uint32_t next;
};
