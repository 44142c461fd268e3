#pragma once

#include <cstdint>

struct Clock;

// The program's one random generator: a 32-bit linear congruential state seeded from the clock.
class Random final {
public:
    // state = milliseconds since midnight UTC.
    void seed(const Clock& clock);
    // state = state * 134775813 + 1 (mod 2^32); returns the upper 32 bits of state * n.
    // The result lies in 0 .. n-1, and is 0 for n = 0.
    uint32_t below(uint32_t n);

    uint32_t state = 0;
};
