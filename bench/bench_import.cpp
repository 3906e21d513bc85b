// Memory and time over repeated imports: a file of 300 000 steps whose identifiers are not the
// program's own form is imported through the window and the macro deleted again, five times. What
// a round takes must be given back, so the resident size after the last round stays within 10 %
// of that after the first; each import into the window (read, parse, insert, save, show) is
// timed, and so is the import of a file of 22 MB.

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/app_session.h"
#include "core/format/exchange_file.h"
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

struct Rounds {
    std::vector<double> import_ms;  // sorted
    double file_mb = 0;
    double first = 0;  // resident after the first round, MB
    double last = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("import.json"));
    platform::FakeBackend backend;
    AppSession session(AppStorage(dir.filePath(QStringLiteral("state.json"))), backend,
                       system_clock());
    AppStorage& storage = session.storage;
    storage.macros = {Macro()};
    storage.save();
    session.start();
    MainWindow w(session);
    modal::testing::answer_files([&](const modal::testing::FileRequest&) { return file; });
    modal::testing::answer_boxes([](const modal::testing::Box& box) {
        return box.icon == QMessageBox::Question ? QMessageBox::Yes : QMessageBox::Ok;
    });

    // Each round imports another file, as a user importing other people's recordings would.
    const auto rounds = [&](int steps, int count, bool print_resident) {
        Rounds r;
        for (int round = 1; round <= count; ++round) {
            const QByteArray bytes = exchange_file(steps, round);
            r.file_mb = bytes.size() / 1e6;
            if (!write_file_atomically(file, bytes, nullptr)) std::abort();
            const auto start = std::chrono::steady_clock::now();
            w.findChild<QPushButton*>(QStringLiteral("btn_import"))->click();
            QApplication::processEvents();
            r.import_ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
            w.findChild<QPushButton*>(QStringLiteral("btn_delete_macro"))->click();
            QApplication::processEvents();
            r.last = rss_mb();
            if (round == 1) r.first = r.last;
            if (print_resident)
                std::printf("  round %d: resident %.0f MB, heap in use %.0f MB\n", round, r.last,
                            heap_in_use_mb());
        }
        std::sort(r.import_ms.begin(), r.import_ms.end());
        return r;
    };
    // `goal` 0: none.
    const auto print_import = [](const Rounds& r, double goal) {
        const double median = r.import_ms[r.import_ms.size() / 2];
        std::printf("  import of the %.1f MB file into the window: median %.0f ms, worst %.0f ms",
                    r.file_mb, median, r.import_ms.back());
        if (goal > 0)
            std::printf(" (goal: at most %.0f ms)%s", goal, median <= goal ? "" : "  MISSED");
        std::printf("\n");
    };

    constexpr int kSteps = 300'000;
    std::printf("import of %d steps with identifiers of another form, then delete:\n", kSteps);
    const Rounds large = rounds(kSteps, 5, true);
    print_import(large, 0);
    const bool met = large.first > 0 && large.last <= large.first * 1.10;
    std::printf("  after the last round %+.1f %% of the first (goal: within 10 %%)%s\n",
                large.first > 0 ? (large.last / large.first - 1) * 100 : 0.0,
                met ? "" : "  MISSED");
    // The size of file the goal names.
    constexpr int k22Mb = 102'000;
    std::printf("import of %d steps, then delete:\n", k22Mb);
    print_import(rounds(k22Mb, 5, false), 300);
    std::fflush(stdout);
    return 0;
}
