#pragma once

#include <QDateTime>
#include <cstdint>

// Every component that reads time or sleeps takes a Clock, so tests can run on virtual time.
class Clock {
public:
    virtual ~Clock() = default;
    // Local wall-clock date and time, with milliseconds.
    virtual QDateTime now_local() const;
    // Wall clock, microseconds since the Unix epoch; may jump when the system clock is set.
    virtual int64_t wall_us() const;
    // Monotonic clock, microseconds from an arbitrary origin.
    virtual int64_t monotonic_us() const;
    // Sleeps until monotonic_us() reaches the deadline (returns at once when it has passed).
    virtual void sleep_until_us(int64_t monotonic_deadline_us);
};

// The process-wide real clock.
Clock& system_clock();
