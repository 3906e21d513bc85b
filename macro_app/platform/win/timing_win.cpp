#include <windows.h>
// windows.h first
#include <timeapi.h>

#include <algorithm>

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

int64_t now_us() {
    static const int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart / frequency * 1000000 +
           counter.QuadPart % frequency * 1000000 / frequency;
}

}  // namespace

void precise_sleep_us(int64_t us) {
    if (us <= 0) return;
    thread_local ThreadTimer timer;
    TickResolution tick(!timer.high_resolution);
    const int64_t end = now_us() + us;
    // Waits again for whatever is left, so the sleep is never shorter than asked.
    for (int64_t left = us; left > 0; left = end - now_us()) {
        LARGE_INTEGER due;
        due.QuadPart = -left * 10;  // relative, in 100 ns units
        if (!timer.handle || !SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE) ||
            WaitForSingleObject(timer.handle, INFINITE) != WAIT_OBJECT_0)
            Sleep(static_cast<DWORD>(std::min<int64_t>((left + 999) / 1000, INFINITE - 1)));
    }
}

}  // namespace platform
