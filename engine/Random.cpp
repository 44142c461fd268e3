/*
 * Steps a clock-seeded state and scales it to the range asked for.
 */
#include "engine/Random.h"

#include "platform/Clock.h"

void Random::seed(const Clock& clock)
{
    state = clock.millisecondsSinceMidnightUtc();
}

uint32_t Random::below(uint32_t n)
{
    state = state * 134775813u + 1u;
    // A stepped state of 0x80000000 with n = 10 gives 5.
    return static_cast<uint32_t>((static_cast<uint64_t>(state) * n) >> 32);
}
