/*
 * Gives the UTC time of day as now minus the start of its day, 0 to 86399999.
 */
#include "platform/Clock.h"

#include <chrono>

uint32_t SystemClock::millisecondsSinceMidnightUtc() const
{
    using namespace std::chrono;
    const auto now = time_point_cast<milliseconds>(system_clock::now());
    const auto sinceMidnight = now - floor<days>(now);
    return static_cast<uint32_t>(sinceMidnight.count());
}
