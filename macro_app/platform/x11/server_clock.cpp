#include "server_clock.h"

#include <algorithm>

namespace platform::x11 {

namespace {
// Allowed drift between the two clocks: 20 parts per million.
constexpr int64_t kDriftDivisor = 50000;
}  // namespace

int64_t ServerClock::unwrap(uint32_t server_ms) {
    if (!have_time_) {
        have_time_ = true;
        last_ms_ = server_ms;
        last_ms64_ = server_ms;
        return last_ms64_;
    }
    const int64_t value = last_ms64_ + static_cast<int32_t>(server_ms - last_ms_);
    if (value > last_ms64_) {
        last_ms_ = server_ms;
        last_ms64_ = value;
    }
    return value;
}

void ServerClock::narrow(int64_t low, int64_t high, int64_t now_us) {
    if (have_low_ || have_high_) {
        const int64_t widen = std::max<int64_t>(0, now_us - updated_us_) / kDriftDivisor;
        low_ -= widen;
        high_ += widen;
    }
    updated_us_ = std::max(updated_us_, now_us);
    const bool bounded_low = low != INT64_MIN;
    const bool contradicts =
        (have_low_ && high < low_) || (have_high_ && bounded_low && low > high_);
    if (contradicts) {
        have_low_ = bounded_low;
        have_high_ = true;
        low_ = bounded_low ? low : high - 1000;
        high_ = high;
        return;
    }
    if (bounded_low) {
        low_ = have_low_ ? std::max(low_, low) : low;
        have_low_ = true;
    }
    high_ = have_high_ ? std::min(high_, high) : high;
    have_high_ = true;
}

void ServerClock::add_probe(int64_t sent_us, int64_t received_us, uint32_t server_ms) {
    std::lock_guard lock(mutex_);
    const int64_t server_us = unwrap(server_ms) * 1000;
    // The server stamped the reply after it was sent and before it came back, somewhere in the
    // millisecond that its stamp truncates.
    narrow(sent_us - server_us - 1000, received_us - server_us, received_us);
}

int64_t ServerClock::event_time(uint32_t server_ms, int64_t arrived_us) {
    std::lock_guard lock(mutex_);
    const int64_t server_us = unwrap(server_ms) * 1000;
    narrow(INT64_MIN, arrived_us - server_us, arrived_us);
    const int64_t offset = have_low_ ? (low_ + high_) / 2 : high_;
    const int64_t begin = server_us + offset;
    const int64_t end = std::max(begin, std::min(begin + 1000, arrived_us));
    return (begin + end) / 2;
}

void ServerClock::reset() {
    std::lock_guard lock(mutex_);
    have_time_ = false;
    have_low_ = false;
    have_high_ = false;
    updated_us_ = 0;
}

bool ServerClock::calibrated() const {
    std::lock_guard lock(mutex_);
    return have_low_ && have_high_;
}

int64_t ServerClock::uncertainty_us() const {
    std::lock_guard lock(mutex_);
    return have_low_ && have_high_ ? high_ - low_ : INT64_MAX;
}

}  // namespace platform::x11
