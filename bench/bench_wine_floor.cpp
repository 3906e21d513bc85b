// The noise floor of the playback benchmark under Wine (bench/wine_playback.sh): a bare loop
// sleeping to the same absolute deadlines as the player, with the player's clock, stamping each
// wake-up with QueryPerformanceCounter. Prints the per-step error (median, 90th and 99th
// percentile, the share of steps more than 1 ms off) and the drift.
// With --send the same loop also sends a key at each deadline into the focused window, as the
// player's macro does (A down and up in turn, after a lead-in of B), with SendInput and nothing
// else, so that the key's way to the target can be measured there, as the player's keys are.
// With --busy it is the load instead: a busy thread per core until STOP-FILE appears.
// Usage: bench_wine_floor [--send] DELAYS-FILE (one delay in milliseconds a line)
//        bench_wine_floor --busy THREADS STOP-FILE

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "busy_threads.h"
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

INPUT key_input(WORD vk, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    return input;
}

void send(INPUT input) {
    SendInput(1, &input, sizeof input);
}

int busy(unsigned threads, const char* stop_file) {
    const BusyThreads load(threads);
    while (GetFileAttributesA(stop_file) == INVALID_FILE_ATTRIBUTES) Sleep(50);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--busy") == 0)
        return busy(unsigned(std::atoi(argv[2])), argv[3]);
    const bool sending = argc == 3 && std::strcmp(argv[1], "--send") == 0;
    FILE* in = argc == 2 || sending ? std::fopen(argv[argc - 1], "r") : nullptr;
    if (!in) {
        std::fprintf(stderr,
                     "usage: bench_wine_floor [--send] DELAYS-FILE\n"
                     "       bench_wine_floor --busy THREADS STOP-FILE\n");
        return 2;
    }
    std::vector<long long> ideal_us{0};
    for (long long ms; std::fscanf(in, "%lld", &ms) == 1;)
        ideal_us.push_back(ideal_us.back() + ms * 1000);
    std::fclose(in);

    Clock& clock = system_clock();
    // The player's lead-in: its first key reaches the target late once, and is not measured.
    const INPUT keys[2] = {key_input('A', true), key_input('A', false)};
    if (sending) {
        send(key_input('B', true));
        clock.sleep_until_us(clock.monotonic_us() + 20'000);
        send(key_input('B', false));
        clock.sleep_until_us(clock.monotonic_us() + 500'000);
    }
    std::vector<double> stamps;
    const int64_t origin = clock.monotonic_us();
    for (size_t i = 0; i < ideal_us.size(); ++i) {
        clock.sleep_until_us(origin + ideal_us[i]);
        stamps.push_back(now_us());
        if (sending) send(keys[i % 2]);
    }
    // Measured from the least late wake-up, as the player's keys are.
    std::vector<double> errors;
    for (size_t i = 1; i < stamps.size(); ++i)
        errors.push_back((stamps[i] - stamps[0] - double(ideal_us[i])) / 1000.0);
    const double least = std::min(0.0, *std::min_element(errors.begin(), errors.end()));
    for (double& e : errors) e -= least;
    std::sort(errors.begin(), errors.end());
    const auto at = [&](double q) { return errors[size_t(std::ceil(q * errors.size())) - 1]; };
    const auto late = std::count_if(errors.begin(), errors.end(), [](double e) { return e > 1.0; });
    const double drift =
        (stamps.back() - stamps[0] - double(ideal_us.back())) / double(ideal_us.back()) * 100.0;
    std::printf("%.3f %.3f %.3f %.1f %+.4f\n", at(0.5), at(0.9), at(0.99),
                100.0 * double(late) / double(errors.size()), drift);
    return 0;
}
