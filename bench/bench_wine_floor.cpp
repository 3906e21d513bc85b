// The noise floor of the playback benchmark under Wine (bench/wine_playback.sh): a bare loop
// sleeping to the same absolute deadlines as the player, with the player's clock, stamping each
// wake-up with QueryPerformanceCounter. Prints the per-step error (median, p99) and the drift.
// Usage: bench_wine_floor DELAYS-FILE (one delay in milliseconds a line)

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/clock.h"

namespace {

double now_us() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return double(f.QuadPart);
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) * 1e6 / frequency;
}

}  // namespace

int main(int argc, char** argv) {
    FILE* in = argc > 1 ? std::fopen(argv[1], "r") : nullptr;
    if (!in) {
        std::fprintf(stderr, "usage: bench_wine_floor DELAYS-FILE\n");
        return 2;
    }
    std::vector<long long> ideal_us{0};
    for (long long ms; std::fscanf(in, "%lld", &ms) == 1;)
        ideal_us.push_back(ideal_us.back() + ms * 1000);
    std::fclose(in);

    Clock& clock = system_clock();
    std::vector<double> stamps;
    const int64_t origin = clock.monotonic_us();
    for (long long t : ideal_us) {
        clock.sleep_until_us(origin + t);
        stamps.push_back(now_us());
    }
    std::vector<double> errors;
    for (size_t i = 1; i < stamps.size(); ++i)
        errors.push_back(std::abs(stamps[i] - stamps[0] - double(ideal_us[i])) / 1000.0);
    std::sort(errors.begin(), errors.end());
    const auto at = [&](double q) { return errors[size_t(std::ceil(q * errors.size())) - 1]; };
    const double drift =
        (stamps.back() - stamps[0] - double(ideal_us.back())) / double(ideal_us.back()) * 100.0;
    std::printf("%.3f %.3f %+.4f\n", at(0.5), at(0.99), drift);
    return 0;
}
