// Saving and loading a state file that holds one long recording, against writing and reading the
// same bytes with one plain call each (this machine's floor for the file system), with what a
// load takes from the system: its peak of resident memory above what was resident before, its
// page faults and its system time.

#include <sys/resource.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "core/storage.h"
#include "recording.h"

namespace {

double median_ms(int runs, const std::function<void()>& run) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Linux's figures of this process: resident and peak resident size in bytes.
struct Resident {
    double now = 0;
    double peak = 0;
};
Resident resident() {
    Resident r;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return r;
    for (const QByteArray& line : status.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 2) continue;
        if (f[0] == "VmRSS:") r.now = f[1].toDouble() * 1024;
        if (f[0] == "VmHWM:") r.peak = f[1].toDouble() * 1024;
    }
    return r;
}

// Starts the peak resident size afresh from the size now.
void reset_peak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

struct LoadCost {
    double peak_bytes = 0;  // above the resident size before
    long faults = 0;        // minor and major
    double system_ms = 0;
    double user_ms = 0;
};

// One load in this process, which has done nothing else yet.
LoadCost load_cost(const QString& path) {
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    rusage before{};
    rusage after{};
    reset_peak();
    const double base = resident().now;
    getrusage(RUSAGE_SELF, &before);
    {
        AppStorage loaded(path);
        loaded.load();
        getrusage(RUSAGE_SELF, &after);
    }
    return {resident().peak - base,
            after.ru_minflt + after.ru_majflt - before.ru_minflt - before.ru_majflt,
            ms(after.ru_stime) - ms(before.ru_stime), ms(after.ru_utime) - ms(before.ru_utime)};
}

constexpr char kOneLoad[] = "--one-load";

LoadCost load_cost_in_new_process(const QString& path) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kOneLoad), path});
    child.waitForFinished(-1);
    const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
    if (f.size() != 4) return {};
    return {f[0].toDouble(), f[1].toLong(), f[2].toDouble(), f[3].toDouble()};
}

// Mouse moves only.
Macro moves(int steps) {
    return recording(steps, [](int i) {
        return recorded_step(i, StepType::MOUSE_MOVE,
                             {{"x", 100 + i % 1700}, {"y", 900 - i % 800}});
    });
}

// `fixed`: the peak of loading a file of one step (time zones, the program's first allocations),
// which a file of any size costs.
void bench(const QTemporaryDir& dir, int steps, double fixed) {
    const int kRuns = steps >= 300000 ? 3 : 7;
    AppStorage storage(dir.filePath(QStringLiteral("state.json")));
    storage.macros = {moves(steps)};
    bool ok = true;
    const double save = median_ms(kRuns, [&] { ok = storage.save() && ok; });
    // What one more save takes beyond the memory the model already holds.
    reset_peak();
    const double before_save = resident().now;
    ok = storage.save() && ok;
    const double save_peak = resident().peak - before_save;

    QFile saved(storage.path);
    saved.open(QIODevice::ReadOnly);
    const QByteArray bytes = saved.readAll();
    saved.close();

    const QString plain_path = dir.filePath(QStringLiteral("plain.json"));
    const double plain_write = median_ms(kRuns, [&] {
        QFile f(plain_path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
        ok = f.write(bytes) == bytes.size() && ok;
    });
    const double plain_read = median_ms(kRuns, [&] {
        QFile f(plain_path);
        f.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        ok = f.readAll().size() == bytes.size() && ok;
    });
    const double load = median_ms(kRuns, [&] {
        AppStorage loaded(storage.path);
        loaded.load();
        ok = loaded.macros.size() == 1 && loaded.macros[0].steps.size() == steps && ok;
    });
    // The first load of a process, as the program's start makes it: in a new one, since memory
    // that the timed loads gave back stays with this process.
    const LoadCost cost = load_cost_in_new_process(storage.path);
    if (!ok) std::printf("ERROR: a save, write, read or load failed\n");

    std::printf("state file, %d mouse-move steps: %.1f MB\n", steps, bytes.size() / 1e6);
    std::printf("  save (with atomic replace): %.1f ms\n", save);
    std::printf("  plain write of the same bytes: %.1f ms\n", plain_write);
    std::printf("  save / plain write: %.2f (goal: at most 4)\n", save / plain_write);
    std::printf("  one save: peak memory above the model's %.1f MiB = %.2f x the file\n",
                save_peak / (1024.0 * 1024.0), save_peak / double(bytes.size()));
    std::printf("  load (read, parse, model): %.1f ms, %.2f us per step\n", load,
                load * 1000 / steps);
    std::printf("  plain read of the same bytes: %.1f ms\n", plain_read);
    std::printf("  load / plain read: %.2f (goal: at most 3)\n", load / plain_read);
    std::printf(
        "  one load: peak memory %.0f MiB = %.2f x the file (goal: at most 1.5), %ld page "
        "faults, system %.0f ms, user %.0f ms\n",
        cost.peak_bytes / (1024.0 * 1024.0), cost.peak_bytes / double(bytes.size()), cost.faults,
        cost.system_ms, cost.user_ms);
    std::printf("  peak above that of a one-step file: %.2f x the file\n",
                (cost.peak_bytes - fixed) / double(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], kOneLoad) == 0) {
        const LoadCost c = load_cost(QString::fromLocal8Bit(argv[2]));
        std::printf("%.0f %ld %.1f %.1f\n", c.peak_bytes, c.faults, c.system_ms, c.user_ms);
        return 0;
    }
    QTemporaryDir dir;
    AppStorage one(dir.filePath(QStringLiteral("state.json")));
    one.macros = {moves(1)};
    one.save();
    const double fixed = load_cost_in_new_process(one.path).peak_bytes;
    std::printf("one load of a one-step file: peak memory %.1f MiB\n", fixed / (1024.0 * 1024.0));
    for (int steps : {10000, 100000, 300000, 1000000}) bench(dir, steps, fixed);
    return 0;
}
