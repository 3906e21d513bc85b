#pragma once

// Maps X server timestamps (milliseconds, wrapping at 2^32) onto the local monotonic clock.
//
// The server may hand recorded events over long after they happened, so their arrival says
// little about when they happened; their own server time does, to the millisecond. The offset
// between the two clocks is kept as an interval that every observation narrows: a reply stamped
// `t` that was asked for at local time `sent` and came back at `received` bounds it from both
// sides, and an event stamped `t` that arrived at `arrived` bounds it from above. The interval
// widens slowly with time, so that drift between the clocks is followed, and starts afresh when an
// observation contradicts it (a clock was set).

#include <cstdint>
#include <mutex>

namespace platform::x11 {

class ServerClock {
public:
    // Local times in microseconds of the monotonic clock.
    void add_probe(int64_t sent_us, int64_t received_us, uint32_t server_ms);
    // When an event stamped `server_ms` happened, on the local clock, given when it arrived.
    // Where the arrival narrows the event's millisecond it is used, else its middle is taken.
    int64_t event_time(uint32_t server_ms, int64_t arrived_us);

    // Forgets everything learnt, for a server that may be another one.
    void reset();

    bool calibrated() const;
    // Width of the offset interval in microseconds (for tests).
    int64_t uncertainty_us() const;

private:
    int64_t _unwrap(uint32_t server_ms);
    void _narrow(int64_t low, int64_t high, int64_t now_us);

    mutable std::mutex _mutex;
    bool _have_time = false;
    uint32_t _last_ms = 0;
    int64_t _last_ms64 = 0;
    bool _have_low = false;
    bool _have_high = false;
    // local_us = server_ms * 1000 + (part of that millisecond) + offset, offset in [_low, _high].
    int64_t _low = 0;
    int64_t _high = 0;
    int64_t _updated_us = 0;
};

}  // namespace platform::x11
