// Saving and loading a state file that holds one long recording, against writing and reading the
// same bytes with one plain call each (this machine's floor for the file system).

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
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

// Mouse moves only.
Macro moves(int steps) {
    return recording(steps, [](int i) {
        return recorded_step(i, StepType::MOUSE_MOVE,
                             {{"x", 100 + i % 1700}, {"y", 900 - i % 800}});
    });
}

void bench(const QTemporaryDir& dir, int steps) {
    constexpr int kRuns = 7;
    AppStorage storage(dir.filePath(QStringLiteral("state.json")));
    storage.macros = {moves(steps)};
    bool ok = true;
    const double save = median_ms(kRuns, [&] { ok = storage.save() && ok; });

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
    if (!ok) std::printf("ERROR: a save, write, read or load failed\n");

    std::printf("state file, %d mouse-move steps: %.1f MB\n", steps, bytes.size() / 1e6);
    std::printf("  save (with atomic replace): %.1f ms\n", save);
    std::printf("  plain write of the same bytes: %.1f ms\n", plain_write);
    std::printf("  save / plain write: %.2f (goal: at most 4)\n", save / plain_write);
    std::printf("  load (read, parse, model): %.1f ms%s\n", load,
                steps == 100000 ? " (goal: at most 200 ms)" : "");
    std::printf("  plain read of the same bytes: %.1f ms\n", plain_read);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    for (int steps : {10000, 100000}) bench(dir, steps);
    return 0;
}
