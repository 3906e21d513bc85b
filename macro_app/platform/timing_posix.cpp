/*
 * Sleeps for a relative time, going on with the remainder whenever a signal interrupts the sleep.
 */
#include <time.h>

#include <cerrno>

#include "timing.h"

namespace platform {

void precise_sleep_us(int64_t us) {
    if (us <= 0) return;
    timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>((us % 1000000) * 1000)};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace platform
