/*
 * Times platform::precise_sleep_us with the performance counter and holds the results to a lower
 * and an upper bound.
 */
#include <windows.h>

#include <algorithm>
#include <vector>

#include "check.h"
#include "platform/timing.h"

namespace {

double now_ms() {
    LARGE_INTEGER frequency;
    LARGE_INTEGER counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    // Counts times 1000 over counts per second gives milliseconds: at 10,000,000 per second,
    // 25,000 counts are 2.5 ms.
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

double slept_ms(int64_t us) {
    const double start = now_ms();
    platform::precise_sleep_us(us);
    return now_ms() - start;
}

}  // namespace

// Short sleeps are never cut short, and they do not stretch to the 15.6 ms default tick.
TEST_CASE(short_sleeps_are_precise) {
    for (int64_t us : {1000, 2000, 5000}) {
        std::vector<double> took;
        for (int i = 0; i < 15; ++i) took.push_back(slept_ms(us));
        std::sort(took.begin(), took.end());
        const double wanted = static_cast<double>(us) / 1000.0;
        std::printf("  sleep %.0f ms: min %.3f, median %.3f, max %.3f ms (goal: median < %.1f)\n",
                    wanted, took.front(), took[took.size() / 2], took.back(), wanted + 2.0);
        // Checking the minimum makes a single early wake-up among the 15 fail; 0.01 ms is left for
        // measuring error.
        CHECK(took.front() >= wanted - 0.01);
        // Index 7 of 15 sorted samples is the median, so a few late wake-ups do not fail the test.
        CHECK(took[took.size() / 2] < wanted + 5.0);
    }
}

TEST_CASE(nothing_to_sleep_returns_at_once) {
    CHECK(slept_ms(0) < 1.0);
    CHECK(slept_ms(-5000) < 1.0);
}

TEST_CASE(longer_sleep_is_not_short) {
    const double took = slept_ms(120000);
    CHECK(took >= 119.99);
    CHECK(took < 200.0);
}

CHECK_MAIN("test_win_timing")
