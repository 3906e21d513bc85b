#pragma once

// Virtual time for tests. Sleeping advances the clock at once, so a test of a long macro or a
// day-long schedule runs in microseconds. Thread-safe: the player sleeps on its worker thread.

#include <QDateTime>
#include <functional>
#include <mutex>

#include "core/clock.h"

class FakeClock : public Clock {
public:
    explicit FakeClock(QDateTime local = QDateTime(QDate(2025, 3, 1), QTime(14, 5, 0)))
        : _local_origin(local), _wall_origin_us(local.toMSecsSinceEpoch() * 1000) {}

    QDateTime now_local() const override {
        std::lock_guard lock(_mutex);
        return _local_origin.addMSecs((_monotonic + _wall_shift) / 1000);
    }
    int64_t wall_us() const override {
        std::lock_guard lock(_mutex);
        return _wall_origin_us + _monotonic + _wall_shift;
    }
    int64_t monotonic_us() const override {
        std::lock_guard lock(_mutex);
        return _monotonic;
    }
    void sleep_until_us(int64_t deadline) override {
        {
            std::lock_guard lock(_mutex);
            if (deadline > _monotonic) _monotonic = deadline;
            ++_sleeps;
        }
        if (on_sleep) on_sleep(*this);
    }

    // Moves time on (both clocks).
    void advance_us(int64_t us) {
        std::lock_guard lock(_mutex);
        _monotonic += us;
    }
    void advance_ms(int64_t ms) { advance_us(ms * 1000); }
    // Sets the wall clock (and local time) forward or back without moving the monotonic clock.
    void shift_wall_us(int64_t us) {
        std::lock_guard lock(_mutex);
        _wall_shift += us;
    }
    // Jumps the local time to a moment (moves the wall clock only).
    void set_local(const QDateTime& t) {
        std::lock_guard lock(_mutex);
        _wall_shift =
            (t.toMSecsSinceEpoch() - _local_origin.toMSecsSinceEpoch()) * 1000 - _monotonic;
    }
    int sleeps() const {
        std::lock_guard lock(_mutex);
        return _sleeps;
    }

    // Runs on the sleeping thread after each sleep (e.g. to pause or stop at a virtual moment).
    std::function<void(FakeClock&)> on_sleep;

private:
    mutable std::mutex _mutex;
    QDateTime _local_origin;
    int64_t _wall_origin_us;
    int64_t _monotonic = 0;
    int64_t _wall_shift = 0;
    int _sleeps = 0;
};
