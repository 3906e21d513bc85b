// Recording with the window shown, into a macro that already holds many steps: how long the GUI
// thread works per recorded step, and how long an event takes to become a row of the step table,
// at 1 000 events per second (every event a step). A 1 000 Hz mouse with moves recorded is
// measured too. The lag includes the recorder's hand-over delay and the table's 40 ms bunching.

#include <time.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "app/app_session.h"
#include "core/recorder.h"
#include "core/storage.h"
#include "find_widget.h"
#include "platform/fake/fake_backend.h"
#include "ui/main_window.h"
#include "ui/step_table_pane.h"

namespace {

using platform::FakeBackend;
using std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr int kRate = 1000;  // events per second
constexpr int kSeconds = 5;  // of recording per run

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

double mean(const std::vector<double>& v, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += v[i];
    return to > from ? sum / double(to - from) : 0;
}

Step move_step(int i) {
    Step s;
    s.type = StepType::MOUSE_MOVE;
    s.delay_ms = 1;
    s.params = Json{{"x", i % 1920}, {"y", i % 1080}};
    return s;
}

// A shown window recording into a macro whose first `base` steps are already there.
struct Session {
    explicit Session(int base)
        : session(AppStorage(dir.filePath(QStringLiteral("state.json"))), backend, system_clock()) {
        session.storage.macros = {Macro{}};
        session.start();
        w = std::make_unique<MainWindow>(session);
        w->show();
        expose();
        widget<QPushButton>(*w, "btn_record")->click();
        // Recording minimises the window; the user watching the table is the costly case.
        w->showNormal();
        expose();
        macro = session.storage.find_macro(session.recorder->macro_id());
        macro->steps.reserve(base + kRate * kSeconds);
        for (int i = 0; i < base; ++i) macro->steps.append(move_step(i));
        // Shown anew: the other macro chosen and the recording's again.
        auto* list = widget<QListWidget>(*w, "macros_list");
        list->setCurrentRow(1);
        list->setCurrentRow(0);
        widget<QTableView>(*w, "steps_table")->scrollToBottom();
        QTest::qWait(100);
    }
    ~Session() { session.recorder->stop(); }

    void expose() {
        if (!QTest::qWaitForWindowExposed(w.get())) std::fprintf(stderr, "window not exposed\n");
    }

    QTemporaryDir dir;
    FakeBackend backend;
    AppSession session;
    std::unique_ptr<MainWindow> w;
    Macro* macro = nullptr;
};

struct Live {
    double cpu_ms_per_step = 0;
    double lag_median_ms = 0, lag_p99_ms = 0, lag_max_ms = 0;
    double lag_first_ms = 0, lag_last_ms = 0;  // mean lag of the first and the last tenth
    int rows = 0;
};

// Button presses and releases at kRate per second from a thread of their own: every event
// becomes a step, and the time from its push to its row is taken.
Live live_clicks(int base) {
    Session s(base);
    const int events = kRate * kSeconds;
    std::vector<steady_clock::time_point> pushed(events), shown(events);
    int rows = 0;
    QObject::connect(widget<QTableView>(*s.w, "steps_table")->model(),
                     &QAbstractItemModel::rowsInserted, s.w.get(),
                     [&](const QModelIndex&, int first, int last) {
                         const auto now = steady_clock::now();
                         for (int r = first; r <= last; ++r) {
                             const int i = r - base;
                             if (i >= 0 && i < events) shown[i] = now, ++rows;
                         }
                         if (rows == events) QCoreApplication::exit(0);
                     });
    // Bound to the window, so that it cannot end a later run.
    QTimer::singleShot((kSeconds + 10) * 1000, s.w.get(), [] { QCoreApplication::exit(0); });

    std::atomic<bool> go{false};
    std::thread feeder([&] {
        while (!go) std::this_thread::yield();
        const auto start = steady_clock::now();
        for (int i = 0; i < events; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1'000'000 / kRate));
            pushed[i] = steady_clock::now();
            s.backend.mouse_button(100 + i % 50, 200, "left", i % 2 == 0);
        }
    });
    const double cpu0 = thread_cpu_ms();
    QTimer::singleShot(0, [&] { go = true; });
    QApplication::exec();
    const double cpu = thread_cpu_ms() - cpu0;
    feeder.join();

    Live out;
    out.rows = rows;
    out.cpu_ms_per_step = cpu / std::max(rows, 1);
    std::vector<double> lag;
    for (int i = 0; i < rows; ++i) lag.push_back(Ms(shown[i] - pushed[i]).count());
    out.lag_median_ms = percentile(lag, 0.5);
    out.lag_p99_ms = percentile(lag, 0.99);
    out.lag_max_ms = lag.empty() ? 0 : *std::max_element(lag.begin(), lag.end());
    out.lag_first_ms = mean(lag, 0, lag.size() / 10);
    out.lag_last_ms = mean(lag, lag.size() - lag.size() / 10, lag.size());
    return out;
}

// A 1 000 Hz mouse moving in circles with moves recorded (default filter): GUI-thread time per
// second of recording.
double mouse_1000hz_cpu_ms_per_s(int base, int* recorded) {
    Session s(base);
    const int before = int(s.macro->steps.size());
    QTimer::singleShot(kSeconds * 1000 + 200, s.w.get(), [] { QCoreApplication::exit(0); });
    std::atomic<bool> go{false};
    std::thread feeder([&] {
        while (!go) std::this_thread::yield();
        const auto start = steady_clock::now();
        for (int i = 0; i < kRate * kSeconds; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1'000'000 / kRate));
            const double a = i * 0.01;
            s.backend.mouse_move(int(600 + 300 * std::cos(a)), int(400 + 300 * std::sin(a)));
        }
    });
    const double cpu0 = thread_cpu_ms();
    QTimer::singleShot(0, [&] { go = true; });
    QApplication::exec();
    const double cpu = thread_cpu_ms() - cpu0;
    feeder.join();
    QApplication::processEvents();
    *recorded = int(s.macro->steps.size()) - before;
    return cpu / kSeconds;
}

// What a rebuild of the whole table per step would cost instead: the step table's pane over the
// recording's steps, at the size it has in the window.
double rebuild_ms(int base) {
    Session s(base);
    StepTablePane pane([&s]() -> const QList<Step>* { return &s.macro->steps; });
    pane.resize(widget<QTableView>(*s.w, "steps_table")->parentWidget()->size());
    pane.show();
    pane.show_steps();
    QApplication::processEvents();
    const auto start = steady_clock::now();
    constexpr int kRuns = 20;
    for (int i = 0; i < kRuns; ++i) {
        pane.show_steps();
        QApplication::processEvents();
    }
    return Ms(steady_clock::now() - start).count() / kRuns;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));

    std::printf("recorder hand-over delay (part of every lag below): %d ms\n",
                Recorder::kDefaultHandoverDelayMs);

    for (int base : {10, 100'000}) {
        const Live r = live_clicks(base);
        std::printf("1000 clicks/s for %d s into %d steps: rows shown %d of %d\n", kSeconds, base,
                    r.rows, kRate * kSeconds);
        std::printf("  GUI-thread CPU per recorded step: %.3f ms (goal < 1 ms)\n",
                    r.cpu_ms_per_step);
        std::printf("  event to row, median: %.2f ms\n", r.lag_median_ms);
        std::printf("  event to row, p99: %.2f ms\n", r.lag_p99_ms);
        std::printf("  event to row, max: %.2f ms\n", r.lag_max_ms);
        std::printf(
            "  event to row, first tenth mean: %.2f ms, last tenth mean: %.2f ms (goal: "
            "last within 10 ms of first, no growing lag)\n",
            r.lag_first_ms, r.lag_last_ms);
    }

    std::printf(
        "for comparison, a full table rebuild with 100000 steps (not done per step): "
        "%.2f ms\n",
        rebuild_ms(100'000));

    int recorded = 0;
    const double cpu = mouse_1000hz_cpu_ms_per_s(100'000, &recorded);
    std::printf(
        "1000 Hz mouse, moves recorded, into 100000 steps: GUI-thread CPU %.2f ms per "
        "second (goal < 1000 ms: no lag), %d moves recorded in %d s\n",
        cpu, recorded, kSeconds);
    return 0;
}
