/*
 * Implements the real clock: calendar time from Qt, microsecond counts from the C++ system and
 * steady clocks, and sleeping through the platform layer.
 */
#include "clock.h"

#include <chrono>

#include "platform/timing.h"

QDateTime Clock::now_local() const {
    return QDateTime::currentDateTime();
}

int64_t Clock::wall_us() const {
    using namespace std::chrono;
    // Before "::" only types and namespaces are looked up, so this is the clock of std::chrono,
    // not the function system_clock().
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t Clock::monotonic_us() const {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void Clock::sleep_until_us(int64_t monotonic_deadline_us) {
    // The same steady clock as monotonic_us().
    platform::sleep_until_us(monotonic_deadline_us);
}

Clock& system_clock() {
    static Clock clock;
    return clock;
}
