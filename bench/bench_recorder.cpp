// Recorder throughput: 100 000 events pushed through the fake listeners as fast as they go, with
// the GUI thread appending them to the macro, three runs of each stream in turns; the memory a
// recorded mouse-move step takes; and, where the X11 backend is built, the recorded delays of a
// played schedule against its real times.
//
// The memory is counted in a second process of this program on a single heap, so that mallinfo2
// sees what every thread allocates. The throughput is measured on the heaps the program itself
// runs with: with one heap for all threads, the listeners, the pusher and the GUI thread take
// turns at its lock, and the figure said more about how those turns fell than about recording.

#include <malloc.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/clock.h"
#include "core/recorder.h"
#include "platform/fake/fake_backend.h"

namespace {

using platform::FakeBackend;
using Seconds = std::chrono::duration<double>;
using std::chrono::steady_clock;

constexpr int kEvents = 100'000;

struct Run {
    double events_per_s = 0;
    double last_pushed_to_last_step_ms = 0;
    double last_delivered_to_last_step_ms = 0;
    qsizetype recorded = 0;
    double bytes_per_step_recording = 0;
    double bytes_per_step_stopped = 0;
};

// Bytes in use on the heap, large blocks (mapped on their own) included.
double heap_in_use() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd);
}

// Pushes kEvents events of the given mix from a thread of its own while the event loop appends.
Run run(bool moves_only) {
    FakeBackend fake;
    QList<Macro> macros{Macro{}};
    Recorder recorder(fake, system_clock(), [&](const Id& id) -> Macro* {
        for (Macro& m : macros)
            if (m.id == id) return &m;
        return nullptr;
    });
    recorder.set_ignore_keys({});
    recorder.set_include_mouse_move(true);
    recorder.set_move_threshold_px(0);
    recorder.set_move_min_interval_ms(0);

    qsizetype appended = 0;
    steady_clock::time_point done;
    QObject::connect(&recorder, &Recorder::step_recorded, &recorder, [&] {
        if (++appended == kEvents) {
            done = steady_clock::now();
            QCoreApplication::quit();
        }
    });

    recorder.start_new(macros.first());
    const double heap_before = heap_in_use();
    const steady_clock::time_point begin = steady_clock::now();
    steady_clock::time_point last_pushed, last_delivered;
    std::thread pusher([&] {
        const platform::Key a = FakeBackend::character("a");
        for (int i = 0; i < kEvents; ++i) {
            const int x = i % 1920, y = (i / 1920) % 1080;
            switch (moves_only ? 0 : i % 4) {
                case 0:
                    fake.mouse_move(x, y);
                    break;
                case 1:
                    fake.mouse_button(x, y, "left", i % 8 == 1);
                    break;
                case 2:
                    fake.key_down(a);
                    break;
                default:
                    fake.key_up(a);
                    break;
            }
        }
        last_pushed = steady_clock::now();
        fake.wait_delivered();
        last_delivered = steady_clock::now();
    });
    // Steps lost would leave the loop waiting: give up after a minute and report the count.
    QTimer::singleShot(60'000, [&] {
        done = steady_clock::now();
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    pusher.join();
    const double heap_recording = heap_in_use();
    recorder.stop();
    const double heap_stopped = heap_in_use();

    Run r;
    r.recorded = macros.first().steps.size();
    r.events_per_s = kEvents / Seconds(done - begin).count();
    r.last_pushed_to_last_step_ms = Seconds(done - last_pushed).count() * 1000.0;
    r.last_delivered_to_last_step_ms = Seconds(done - last_delivered).count() * 1000.0;
    r.bytes_per_step_recording = (heap_recording - heap_before) / double(r.recorded);
    r.bytes_per_step_stopped = (heap_stopped - heap_before) / double(r.recorded);
    return r;
}

void print_latency(const char* what, const Run& r) {
    // The fake listener falls behind the pushing thread; the recorder's own part is the time
    // from the last callback, which includes the hand-over delay.
    std::printf("%s: last event pushed to last step in the macro: %.1f ms\n", what,
                r.last_pushed_to_last_step_ms);
    std::printf(
        "%s: last event delivered to last step in the macro: %.1f ms "
        "(hand-over delay %d ms)\n",
        what, r.last_delivered_to_last_step_ms, Recorder::kDefaultHandoverDelayMs);
}

}  // namespace

#ifdef VZ_BENCH_X11
void print_x11_schedule_figures();
#endif

int main(int argc, char** argv) {
    constexpr const char* kMemoryRun = "--memory";
    const bool memory_run = argc > 1 && std::strcmp(argv[1], kMemoryRun) == 0;
    // One heap for every thread, so that mallinfo2 also counts what the listener threads allocate.
    if (memory_run) mallopt(M_ARENA_MAX, 1);
    QCoreApplication app(argc, argv);

    if (memory_run) {
        const Run moves = run(true);
        std::printf(
            "mouse moves: bytes per mouse-move step, recording stopped: %.0f (goal < 300)\n",
            moves.bytes_per_step_stopped);
        std::printf("mouse moves: bytes per mouse-move step while recording: %.0f\n",
                    moves.bytes_per_step_recording);
        return 0;
    }

    constexpr int kRuns = 3;
    std::vector<Run> moves, mixed;
    for (int i = 0; i < kRuns; ++i) {
        moves.push_back(run(true));
        mixed.push_back(run(false));
    }
    const auto report = [&](const char* what, std::vector<Run>& runs) {
        std::sort(runs.begin(), runs.end(),
                  [](const Run& a, const Run& b) { return a.events_per_s < b.events_per_s; });
        std::printf("%s: events per second: %.0f (goal >= 100000), median of %d runs:", what,
                    runs[runs.size() / 2].events_per_s, kRuns);
        for (const Run& r : runs) std::printf(" %.0f", r.events_per_s);
        std::printf("\n");
        const auto fewest =
            std::min_element(runs.begin(), runs.end(),
                             [](const Run& a, const Run& b) { return a.recorded < b.recorded; });
        std::printf("%s: steps recorded: %lld of %d in the run that kept the fewest (goal: all)\n",
                    what, static_cast<long long>(fewest->recorded), kEvents);
        print_latency(what, runs[runs.size() / 2]);
    };
    report("mouse moves", moves);
    report("mixed keys, clicks and moves", mixed);

    std::fflush(stdout);  // before the second process writes its lines
    QProcess memory;
    memory.setProcessChannelMode(QProcess::ForwardedChannels);
    memory.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kMemoryRun)});
    if (!memory.waitForFinished(120'000) || memory.exitCode() != 0)
        std::printf("mouse moves: bytes per step not measured (the memory run failed)\n");
#ifdef VZ_BENCH_X11
    print_x11_schedule_figures();
#endif
    return 0;
}
