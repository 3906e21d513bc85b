/*
 * Estimates when server-stamped events happened on the local clock. add_probe() and event_time()
 * both unwrap the stamp to 64 bits and pass their bounds to _narrow(), so events refine the offset
 * as well. The two helpers change shared state and expect the caller to hold _mutex.
 */
#include "server_clock.h"

#include <algorithm>

namespace platform::x11 {

namespace {
// Allowed drift between the two clocks: 20 parts per million.
constexpr int64_t kDriftDivisor = 50000;
}  // namespace

int64_t ServerClock::_unwrap(uint32_t server_ms) {
    if (!_have_time) {
        _have_time = true;
        _last_ms = server_ms;
        _last_ms64 = server_ms;
        return _last_ms64;
    }
    // The signed difference carries over a wrap: from 0xffffffff to 5 is +6. An older stamp gives
    // a negative step and leaves the reference alone; steps must stay below 2^31 ms.
    const int64_t value = _last_ms64 + static_cast<int32_t>(server_ms - _last_ms);
    if (value > _last_ms64) {
        _last_ms = server_ms;
        _last_ms64 = value;
    }
    return value;
}

void ServerClock::_narrow(int64_t low, int64_t high, int64_t now_us) {
    if (_have_low || _have_high) {
        // 100 ms since the last observation widen each side by 2 us.
        const int64_t widen = std::max<int64_t>(0, now_us - _updated_us) / kDriftDivisor;
        _low -= widen;
        _high += widen;
    }
    _updated_us = std::max(_updated_us, now_us);
    const bool bounded_low = low != INT64_MIN;
    const bool contradicts =
        (_have_low && high < _low) || (_have_high && bounded_low && low > _high);
    if (contradicts) {
        _have_low = bounded_low;
        _have_high = true;
        // Without a lower bound, one millisecond below the new upper bound is assumed.
        _low = bounded_low ? low : high - 1000;
        _high = high;
        return;
    }
    if (bounded_low) {
        _low = _have_low ? std::max(_low, low) : low;
        _have_low = true;
    }
    _high = _have_high ? std::min(_high, high) : high;
    _have_high = true;
}

void ServerClock::add_probe(int64_t sent_us, int64_t received_us, uint32_t server_ms) {
    std::lock_guard lock(_mutex);
    const int64_t server_us = _unwrap(server_ms) * 1000;
    // The server stamped the reply after it was sent and before it came back, somewhere in the
    // millisecond that its stamp truncates.
    _narrow(sent_us - server_us - 1000, received_us - server_us, received_us);
}

int64_t ServerClock::event_time(uint32_t server_ms, int64_t arrived_us) {
    std::lock_guard lock(_mutex);
    const int64_t server_us = _unwrap(server_ms) * 1000;
    _narrow(INT64_MIN, arrived_us - server_us, arrived_us);
    // _narrow() has just set _high, so it is valid even before any probe.
    const int64_t offset = _have_low ? (_low + _high) / 2 : _high;
    const int64_t begin = server_us + offset;
    // With begin 5100, an arrival at 5500 gives 5300; one at 7000 leaves the full millisecond and
    // gives 5600.
    const int64_t end = std::max(begin, std::min(begin + 1000, arrived_us));
    return (begin + end) / 2;
}

void ServerClock::reset() {
    // Clearing the flags is enough for the bounds, which are not read while their flags are false.
    std::lock_guard lock(_mutex);
    _have_time = false;
    _have_low = false;
    _have_high = false;
    _updated_us = 0;
}

bool ServerClock::calibrated() const {
    std::lock_guard lock(_mutex);
    return _have_low && _have_high;
}

int64_t ServerClock::uncertainty_us() const {
    std::lock_guard lock(_mutex);
    return _have_low && _have_high ? _high - _low : INT64_MAX;
}

}  // namespace platform::x11
