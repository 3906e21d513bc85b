#pragma once

#include <cstdint>

namespace platform {

// Sleeps for about `us` microseconds, precise to about a millisecond or better.
void precise_sleep_us(int64_t us);

}  // namespace platform
