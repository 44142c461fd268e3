#pragma once

#include <cstdint>

// The time of day that seeds the random generator. Tests pass a frozen or stepping clock.
struct Clock {
    virtual ~Clock() = default;
    // ((hour * 60 + minute) * 60 + second) * 1000 + millisecond of the current time in UTC.
    virtual uint32_t millisecondsSinceMidnightUtc() const = 0;
};

// The system clock, read in UTC.
class SystemClock final : public Clock {
public:
    uint32_t millisecondsSinceMidnightUtc() const override;
};
