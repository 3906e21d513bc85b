// Memory over repeated imports: a file of 300 000 steps whose identifiers are not the program's own
// form is imported through the window and the macro deleted again, five times. What a round
// takes must be given back, so the resident size after the last round stays within 10 % of that
// after the first.

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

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
    for (int round = 1; round <= kRounds; ++round) {
        if (!write_file_atomically(file, exchange_file(kSteps, round), nullptr)) return 1;
        w._import_macro();
        QApplication::processEvents();
        w._delete_macro();
        QApplication::processEvents();
        last = rss_mb();
        if (round == 1) first = last;
        std::printf("  round %d: resident %.0f MB, heap in use %.0f MB\n", round, last,
                    heap_in_use_mb());
    }
    const bool met = first > 0 && last <= first * 1.10;
    std::printf("  after the last round %+.1f %% of the first (goal: within 10 %%)%s\n",
                first > 0 ? (last / first - 1) * 100 : 0.0, met ? "" : "  MISSED");
    std::fflush(stdout);
    return 0;
}
