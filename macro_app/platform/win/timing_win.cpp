#include <windows.h>
// windows.h first
#include <avrt.h>
#include <timeapi.h>

#include <algorithm>
#include <chrono>

#include "platform/timing.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace platform {

namespace {

// One timer per thread for the thread's life: creating one per sleep would cost more than the
// precision it buys. A high-resolution timer (Windows 10 1803+) wakes within about half a
// millisecond; a plain one only at the system tick.
struct ThreadTimer {
    HANDLE handle = nullptr;
    bool high_resolution = false;

    ThreadTimer() {
        handle = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                        TIMER_ALL_ACCESS);
        high_resolution = handle != nullptr;
        if (!handle) handle = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
    ~ThreadTimer() {
        if (handle) CloseHandle(handle);
    }
};

// Where the timer is coarse, the system tick is raised to 1 ms (instead of 15.6 ms) for the time
// of the sleep.
class TickResolution {
public:
    explicit TickResolution(bool raise) : _raised(raise && timeBeginPeriod(1) == TIMERR_NOERROR) {}
    ~TickResolution() {
        if (_raised) timeEndPeriod(1);
    }
    TickResolution(const TickResolution&) = delete;
    TickResolution& operator=(const TickResolution&) = delete;

private:
    bool _raised;
};

int64_t steady_now_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void sleep_until_us(int64_t monotonic_deadline_us) {
    if (monotonic_deadline_us <= steady_now_us()) return;
    thread_local ThreadTimer timer;
    TickResolution tick(!timer.high_resolution);
    // Waits again for whatever is left, so the sleep never ends before the deadline. The timer
    // takes relative times: its absolute ones follow the wall clock.
    for (int64_t left = monotonic_deadline_us - steady_now_us(); left > 0;
         left = monotonic_deadline_us - steady_now_us()) {
        LARGE_INTEGER due;
        due.QuadPart = -left * 10;  // relative, in 100 ns units
        if (!timer.handle || !SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE) ||
            WaitForSingleObject(timer.handle, INFINITE) != WAIT_OBJECT_0)
            Sleep(static_cast<DWORD>(std::min<int64_t>((left + 999) / 1000, INFINITE - 1)));
    }
}

void precise_sleep_us(int64_t us) {
    if (us > 0) sleep_until_us(steady_now_us() + us);
}

TimeCriticalThread::TimeCriticalThread() : _priority(GetThreadPriority(GetCurrentThread())) {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    // The multimedia class scheduler lifts the thread above the rest of the system for its
    // deadlines; it may be missing or off (a service), and the priority above still holds.
    DWORD task_index = 0;
    _task = AvSetMmThreadCharacteristicsW(L"Pro Audio", &task_index);
}

TimeCriticalThread::~TimeCriticalThread() {
    if (_task) AvRevertMmThreadCharacteristics(_task);
    SetThreadPriority(GetCurrentThread(), _priority);
}

}  // namespace platform
