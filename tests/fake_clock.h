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
        : local_origin_(local), wall_origin_us_(local.toMSecsSinceEpoch() * 1000) {}

    QDateTime now_local() const override {
        std::lock_guard lock(mutex_);
        return local_origin_.addMSecs((monotonic_ + wall_shift_) / 1000);
    }
    int64_t wall_us() const override {
        std::lock_guard lock(mutex_);
        return wall_origin_us_ + monotonic_ + wall_shift_;
    }
    int64_t monotonic_us() const override {
        std::lock_guard lock(mutex_);
        return monotonic_;
    }
    void sleep_until_us(int64_t deadline) override {
        {
            std::lock_guard lock(mutex_);
            if (deadline > monotonic_) monotonic_ = deadline;
            ++sleeps_;
        }
        if (on_sleep) on_sleep(*this);
    }

    // Moves time on (both clocks).
    void advance_us(int64_t us) {
        std::lock_guard lock(mutex_);
        monotonic_ += us;
    }
    void advance_ms(int64_t ms) { advance_us(ms * 1000); }
    // Sets the wall clock (and local time) forward or back without moving the monotonic clock.
    void shift_wall_us(int64_t us) {
        std::lock_guard lock(mutex_);
        wall_shift_ += us;
    }
    // Jumps the local time to a moment (moves the wall clock only).
    void set_local(const QDateTime& t) {
        std::lock_guard lock(mutex_);
        wall_shift_ =
            (t.toMSecsSinceEpoch() - local_origin_.toMSecsSinceEpoch()) * 1000 - monotonic_;
    }
    int sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

    // Runs on the sleeping thread after each sleep (e.g. to pause or stop at a virtual moment).
    std::function<void(FakeClock&)> on_sleep;

private:
    mutable std::mutex mutex_;
    QDateTime local_origin_;
    int64_t wall_origin_us_;
    int64_t monotonic_ = 0;
    int64_t wall_shift_ = 0;
    int sleeps_ = 0;
};
