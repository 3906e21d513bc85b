#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <cerrno>
#include <chrono>

#include "platform/timing.h"

namespace platform {

namespace {

// Low in the real-time range: above every ordinary thread, below the system's own.
constexpr int kRealTimePriority = 10;
// Where only niceness can be raised: as far as the user's limit allows, down to this.
constexpr int kRaisedNice = -10;

int64_t steady_now_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void sleep_until_us(int64_t monotonic_deadline_us) {
    // steady_clock is CLOCK_MONOTONIC here; an absolute deadline neither drifts by the time the
    // call takes nor restarts after a signal.
    static_assert(std::chrono::steady_clock::is_steady);
    if (monotonic_deadline_us <= steady_now_us()) return;
    const timespec ts{static_cast<time_t>(monotonic_deadline_us / 1000000),
                      static_cast<long>((monotonic_deadline_us % 1000000) * 1000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void precise_sleep_us(int64_t us) {
    if (us > 0) sleep_until_us(steady_now_us() + us);
}

TimeCriticalThread::TimeCriticalThread() {
    sched_param param{};
    pthread_getschedparam(pthread_self(), &_policy, &param);
    _priority = param.sched_priority;
    _nice = getpriority(PRIO_PROCESS, 0);  // the thread's own on Linux
    sched_param raised{};
    raised.sched_priority = kRealTimePriority;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &raised) == 0) return;
    // RLIMIT_NICE says how low the niceness may go: to 20 - limit.
    rlimit limit{};
    const int lowest = getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                           ? 20 - static_cast<int>(limit.rlim_cur)
                           : kRaisedNice;
    if (lowest < _nice) setpriority(PRIO_PROCESS, 0, lowest > kRaisedNice ? lowest : kRaisedNice);
}

TimeCriticalThread::~TimeCriticalThread() {
    sched_param param{};
    param.sched_priority = _priority;
    pthread_setschedparam(pthread_self(), _policy, &param);
    setpriority(PRIO_PROCESS, 0, _nice);
}

}  // namespace platform
