// Playback timing on the real clock: how far each step lands from the ideal timeline, against bare
// loops sleeping to the same absolute deadlines at the same time on threads of their own (this
// machine's noise floor).

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "busy_threads.h"
#include "core/clock.h"
#include "core/player.h"
#include "stamp_backend.h"

namespace {

constexpr int kSteps = 1000;
constexpr int kRounds = 3;
constexpr int kLoadRounds = 2;

struct Figures {
    double median_ms;
    double p90_ms;
    double p99_ms;
    double late_percent;   // of the steps more than 1 ms off
    double drift_percent;  // the worst round's
};

// Pools the rounds: one round's 99th percentile is only its tenth-worst step, which a couple of
// stalls of a shared machine move by more than the player could.
class Errors {
public:
    // stamps[0] is the origin (a step with no delay); ideal_ns[i] is step i's moment after it.
    void add(const std::vector<int64_t>& stamps, const std::vector<double>& ideal_ns) {
        for (size_t i = 1; i < stamps.size(); ++i)
            _errors.push_back(std::abs(static_cast<double>(stamps[i] - stamps[0]) - ideal_ns[i]));
        const double drift =
            (static_cast<double>(stamps.back() - stamps[0]) - ideal_ns.back()) / ideal_ns.back();
        if (std::abs(drift * 100.0) > std::abs(_worst_drift_percent))
            _worst_drift_percent = drift * 100.0;
    }

    Figures figures() {
        std::sort(_errors.begin(), _errors.end());
        const auto at = [&](double q) {
            return _errors[static_cast<size_t>(std::ceil(q * _errors.size())) - 1] / 1e6;
        };
        const auto late =
            std::count_if(_errors.begin(), _errors.end(), [](double e) { return e > 1e6; });
        return {at(0.5), at(0.9), at(0.99), 100.0 * double(late) / double(_errors.size()),
                _worst_drift_percent};
    }

private:
    std::vector<double> _errors;
    double _worst_drift_percent = 0;
};

std::vector<int64_t> play(const QList<Macro>& macros, double speed) {
    StampBackend backend;
    backend.stamps.reserve(kSteps + 1);
    Player player(backend, system_clock());
    QEventLoop loop;
    QString message;
    QObject::connect(&player, &Player::finished, &loop, [&](bool, const QString& m) {
        message = m;
        loop.quit();
    });
    player.start(macros, speed, 1, 0);
    loop.exec();
    if (message != QStringLiteral("Готово"))
        std::printf("playback ended with: %s\n", qPrintable(message));
    return backend.stamps;
}

std::vector<int64_t> bare_loop(const std::vector<double>& ideal_ns) {
    Clock& clock = system_clock();
    std::vector<int64_t> stamps;
    stamps.reserve(ideal_ns.size());
    const int64_t origin_us = clock.monotonic_us();
    for (double t : ideal_ns) {
        clock.sleep_until_us(origin_us + std::llround(t / 1000.0));
        stamps.push_back(now_ns());
    }
    return stamps;
}

// The player and a bare loop to the same absolute deadlines, each with a busy thread per core
// beside it: how far the machine's load moves each of them.
bool under_load(const Macro& macro, const std::vector<double>& ideal_ns) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    Errors player_errors, floor_errors;
    for (int round = 0; round < kLoadRounds; ++round) {
        {
            const BusyThreads busy(cores);
            floor_errors.add(bare_loop(ideal_ns), ideal_ns);
        }
        const BusyThreads busy(cores);
        const std::vector<int64_t> stamps = play({macro}, 1.0);
        if (stamps.size() != ideal_ns.size()) return false;
        player_errors.add(stamps, ideal_ns);
    }
    const Figures got = player_errors.figures();
    const Figures floor = floor_errors.figures();
    std::printf("under load (%u busy threads beside each), speed 1:\n", cores);
    const auto line = [](const char* who, const Figures& f) {
        std::printf("  %-32s median %.3f ms, p90 %.3f ms, p99 %.3f ms, over 1 ms off %.1f %%\n",
                    who, f.median_ms, f.p90_ms, f.p99_ms, f.late_percent);
    };
    line("bare absolute-deadline loop:", floor);
    line("player:", got);
    const bool p90_ok = got.p90_ms <= 1.5 * floor.p90_ms;
    const bool late_ok = got.late_percent <= 1.5 * floor.late_percent;
    std::printf("  player p90 / bare loop's: %.2f (goal: at most 1.5)%s\n",
                got.p90_ms / floor.p90_ms, p90_ok ? "" : "  MISSED");
    std::printf("  player share over 1 ms / bare loop's: %.2f (goal: at most 1.5)%s\n",
                floor.late_percent > 0 ? got.late_percent / floor.late_percent : 0.0,
                late_ok ? "" : "  MISSED");
    return p90_ok && late_ok;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    std::mt19937 rng(20250301);
    std::uniform_int_distribution<int> delay(1, 50);
    QList<Step> steps;
    std::vector<qint64> cumulative_ms{0};
    Step origin;
    origin.type = StepType::MOUSE_MOVE;
    steps.append(origin);
    for (int i = 0; i < kSteps; ++i) {
        Step s;
        s.type = StepType::MOUSE_MOVE;
        s.delay_ms = delay(rng);
        s.params = Json{{"x", i}, {"y", 0}};
        steps.append(s);
        cumulative_ms.push_back(cumulative_ms.back() + s.delay_ms);
    }
    Macro macro;
    macro.steps = steps;

    std::printf("bench_player: %d steps, delays 1-50 ms (%lld ms in all), %d rounds per speed\n",
                kSteps, static_cast<long long>(cumulative_ms.back()), kRounds);
    bool all_met = true;
    for (double speed : {1.0, 3.0}) {
        std::vector<double> ideal_ns;
        for (qint64 ms : cumulative_ms) ideal_ns.push_back(ms * 1e6 / speed);
        // Two bare loops: the floor pools both, and how far they differ from each other shows how
        // far this machine moves a 99th percentile with no difference in the code at all.
        Errors player_errors, floor_errors, floor_a, floor_b;
        for (int round = 0; round < kRounds; ++round) {
            // Side by side, so that both meet the same stalls of this shared machine.
            std::vector<int64_t> stamps_a, stamps_b;
            std::thread thread_a([&] { stamps_a = bare_loop(ideal_ns); });
            std::thread thread_b([&] { stamps_b = bare_loop(ideal_ns); });
            const std::vector<int64_t> stamps = play({macro}, speed);
            thread_a.join();
            thread_b.join();
            if (stamps.size() != ideal_ns.size()) {
                std::printf("speed %.0f: %zu steps stamped of %zu\n", speed, stamps.size(),
                            ideal_ns.size());
                return 1;
            }
            player_errors.add(stamps, ideal_ns);
            for (const auto* floor : {&stamps_a, &stamps_b}) floor_errors.add(*floor, ideal_ns);
            floor_a.add(stamps_a, ideal_ns);
            floor_b.add(stamps_b, ideal_ns);
        }
        const Figures got = player_errors.figures();
        const Figures floor = floor_errors.figures();
        const bool median_ok = got.median_ms < 0.2;
        const bool p99_ok = got.p99_ms <= 1.2 * floor.p99_ms;
        const bool drift_ok = std::abs(got.drift_percent) < 0.05;
        all_met = all_met && median_ok && p99_ok && drift_ok;
        const char* verdict[] = {"MISSED", "met"};
        std::printf("speed %.0f noise floor (bare absolute-deadline loop): median %.3f ms\n", speed,
                    floor.median_ms);
        std::printf("speed %.0f noise floor (bare absolute-deadline loop): p99 %.3f ms\n", speed,
                    floor.p99_ms);
        std::printf("speed %.0f noise floor (bare absolute-deadline loop): worst drift %+.4f %%\n",
                    speed, floor.drift_percent);
        std::printf("speed %.0f noise floor spread: p99 of one bare loop / the other %.2f\n", speed,
                    floor_b.figures().p99_ms / floor_a.figures().p99_ms);
        std::printf("speed %.0f per-step timing error: median %.3f ms (goal < 0.2 ms) %s\n", speed,
                    got.median_ms, verdict[median_ok]);
        std::printf(
            "speed %.0f per-step timing error: p99 %.3f ms (goal <= 1.2 x noise floor = %.3f ms) "
            "%s\n",
            speed, got.p99_ms, 1.2 * floor.p99_ms, verdict[p99_ok]);
        std::printf("speed %.0f total drift, worst round: %+.4f %% (goal < 0.05 %%) %s\n", speed,
                    got.drift_percent, verdict[drift_ok]);
    }
    std::vector<double> ideal_ns;
    for (qint64 ms : cumulative_ms) ideal_ns.push_back(ms * 1e6);
    all_met = under_load(macro, ideal_ns) && all_met;
    std::printf("bench_player goals: %s\n", all_met ? "all met" : "MISSED");
    return 0;
}
