#pragma once

#include <cstdint>

namespace platform {

// Sleeps until the monotonic clock (std::chrono::steady_clock, in microseconds) reaches the
// deadline, precise to about a millisecond or better; returns at once when it has passed.
void sleep_until_us(int64_t monotonic_deadline_us);
// Sleeps for about `us` microseconds, as precisely.
void precise_sleep_us(int64_t us);

// Raises the calling thread's scheduling for as long as this lives, so that it wakes on time on
// a busy machine: real-time where the user's limits allow it, a raised priority where only that
// is allowed, as it was otherwise. For a thread that sleeps nearly all the time.
class TimeCriticalThread {
public:
    TimeCriticalThread();
    ~TimeCriticalThread();
    TimeCriticalThread(const TimeCriticalThread&) = delete;
    TimeCriticalThread& operator=(const TimeCriticalThread&) = delete;

private:
    // What it was, to put back.
    int _policy = 0;
    int _priority = 0;
    int _nice = 0;
    void* _task = nullptr;  // Windows: the multimedia class scheduler's registration
};

}  // namespace platform
