// Memory and time over repeated imports: a file of 300 000 steps whose identifiers are not the
// program's own form is imported through the window and the macro deleted again, five times. What
// a round takes must be given back, so the resident size after the last round stays within 10 %
// of that after the first; each import into the window (read, parse, insert, save, show) is
// timed.

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "core/storage.h"
#include "platform/fake/fake_backend.h"
#include "ui/main_window.h"
#include "ui/modal.h"

namespace {

// Resident set size in MB (Linux), or -1.
double rss_mb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096 / (1024.0 * 1024.0) : -1;
}

// Each round imports another file, as a user importing other people's recordings would.
QByteArray exchange_file(int steps, int round) {
    Macro macro;
    macro.name = QStringLiteral("Чужая запись");
    macro.steps.reserve(steps);
    for (int i = 0; i < steps; ++i) {
        Step step;
        step.id = Id(QStringLiteral("recorded-elsewhere-%1-step-%2").arg(round).arg(i));
        step.type = StepType::MOUSE_MOVE;
        step.delay_ms = 8 + i % 40;
        step.params = {{"x", 100 + i % 1700}, {"y", 900 - i % 800}};
        macro.steps.append(std::move(step));
    }
    return write_macro_text(macro);
}

// Heap in use in MB (glibc), or -1: what the allocator holds for live objects, whatever it has
// not yet given back to the system.
double heap_in_use_mb() {
#ifdef __GLIBC__
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
#else
    return -1;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    constexpr int kSteps = 300'000;
    constexpr int kRounds = 5;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("import.json"));
    platform::FakeBackend backend;
    AppStorage storage(dir.filePath(QStringLiteral("state.json")));
    storage.macros = {Macro()};
    storage.save();
    MainWindow w(storage, backend, system_clock());
    modal::testing::answer_files([&](const modal::testing::FileRequest&) { return file; });
    modal::testing::answer_boxes([](const modal::testing::Box& box) {
        return box.icon == QMessageBox::Question ? QMessageBox::Yes : QMessageBox::Ok;
    });

    std::printf("import of %d steps with identifiers of another form, then delete:\n", kSteps);
    double first = 0;
    double last = 0;
    std::vector<double> import_ms;
    double file_mb = 0;
    for (int round = 1; round <= kRounds; ++round) {
        const QByteArray bytes = exchange_file(kSteps, round);
        file_mb = bytes.size() / 1e6;
        if (!write_file_atomically(file, bytes, nullptr)) return 1;
        const auto start = std::chrono::steady_clock::now();
        w._import_macro();
        QApplication::processEvents();
        import_ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        w._delete_macro();
        QApplication::processEvents();
        last = rss_mb();
        if (round == 1) first = last;
        std::printf("  round %d: resident %.0f MB, heap in use %.0f MB\n", round, last,
                    heap_in_use_mb());
    }
    std::sort(import_ms.begin(), import_ms.end());
    std::printf(
        "  import of the %.1f MB file into the window: median %.0f ms, worst %.0f ms "
        "(goal: at most 300 ms)%s\n",
        file_mb, import_ms[import_ms.size() / 2], import_ms.back(),
        import_ms[import_ms.size() / 2] <= 300 ? "" : "  MISSED");
    const bool met = first > 0 && last <= first * 1.10;
    std::printf("  after the last round %+.1f %% of the first (goal: within 10 %%)%s\n",
                first > 0 ? (last / first - 1) * 100 : 0.0, met ? "" : "  MISSED");
    std::fflush(stdout);
    return 0;
}
