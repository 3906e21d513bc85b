// `vadezaru --play` of a ten-step macro, from the command to its exit and to the first event it
// injects (the pointer leaving where the benchmark put it), with the program running and without
// it. Medians of repeated runs on the X display given by DISPLAY.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

// Xlib last: its macros break Qt's headers.
#include "platform/x11/connection.h"

namespace {

// Odd, so that with no failed run the median is a real middle sample: index 7 of 15 sorted values.
constexpr int kRuns = 15;
const QString kMacro = QStringLiteral("Десять шагов");

// Takes a copy, so sorting leaves the caller's samples in run order. The list must not be empty.
// With an even count the upper of the two middle values is returned: of 14, the eighth smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QPoint pointer(Display* display) {
    const platform::x11::PointerState state = platform::x11::query_pointer(display);
    return {state.x, state.y};
}

// The ten moves go from (200, 150) to (209, 150), none of them to the (5, 5) where measure() parks
// the pointer, so even the first one is seen. Their delays are 0, so the macro adds no waiting of
// its own to the times.
void write_state(const QString& path) {
    QJsonArray steps;
    for (int i = 0; i < 10; ++i)
        steps.append(QJsonObject{{"id", ""},
                                 {"type", "mouse_move"},
                                 {"delay_ms", 0},
                                 {"enabled", true},
                                 {"comment", ""},
                                 {"params", QJsonObject{{"x", 200 + i}, {"y", 150}}}});
    const QJsonObject macro{{"id", "be0c0000000000000000000000000001"},
                            {"name", kMacro},
                            {"created_at", ""},
                            {"updated_at", ""},
                            {"steps", steps}};
    // QFile creates the file but not the directories above it.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(QJsonObject{{"settings", QJsonObject{}},
                                         {"macros", QJsonArray{macro}},
                                         {"jobs", QJsonArray{}}})
                   .toJson());
}

// Both lists grow together, one entry per successful run, so report() need only test one for
// emptiness. Failed runs are counted but leave no sample.
struct Times {
    std::vector<double> first_event_ms;
    std::vector<double> exit_ms;
    int failures = 0;
};

Times measure(Display* display, const QProcessEnvironment& env) {
    Times times;
    for (int run = 0; run < kRuns; ++run) {
        XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 5, 5);
        // Waits until the server has carried out the warp. Otherwise it could still be pending
        // when the player starts and could undo or mimic the player's first move.
        XSync(display, False);
        QProcess p;
        p.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        p.start(QStringLiteral(VZ_PROGRAM), {QStringLiteral("--play"), kMacro});
        double first = -1;
        // A timeout of 0 returns at once, so the loop polls the pointer without sleeping and the
        // first move is timed to within about one pass.
        while (!p.waitForFinished(0)) {
            if (first < 0 && pointer(display) != QPoint(5, 5)) first = clock.nsecsElapsed() / 1e6;
        }
        const double exit_ms = clock.nsecsElapsed() / 1e6;
        // The move may fall between the last poll and the exit. It is then given the exit time,
        // which is an upper bound.
        if (first < 0 && pointer(display) != QPoint(5, 5)) first = exit_ms;
        // A run that exits with 0 but never moved the pointer also counts as failed.
        if (p.exitCode() != 0 || first < 0) {
            ++times.failures;
            std::fprintf(stderr, "run %d: code %d: %s\n", run, p.exitCode(),
                         p.readAllStandardError().constData());
            continue;
        }
        times.first_event_ms.push_back(first);
        times.exit_ms.push_back(exit_ms);
    }
    return times;
}

// Only the median time to the first event is held against the goal; the exit time is just printed.
void report(const char* title, const Times& times, double goal_ms) {
    if (times.exit_ms.empty()) {
        std::printf("%-34s every run failed\n", title);
        return;
    }
    const double first = median(times.first_event_ms);
    std::printf(
        "%-34s first event %6.1f ms, exit %6.1f ms (median of %zu; goal to first event "
        "under %.0f ms: %s)%s\n",
        title, first, median(times.exit_ms), times.exit_ms.size(), goal_ms,
        first < goal_ms ? "met" : "MISSED", times.failures ? ", some runs failed" : "");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::printf("no X display\n");
        return 1;
    }
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // By the XDG rules an inherited XDG_DATA_HOME would take the place of $HOME/.local/share,
    // under which the state is written below.
    for (const char* name : {"LOCALAPPDATA", "APPDATA", "DOVOZUVA_VUVUVUVE", "XDG_DATA_HOME"})
        env.remove(name);
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString data = home.path() + QStringLiteral("/.local/share/Vadezaru/data");
    write_state(data + QStringLiteral("/state.json"));

    // Has to come before the window is started, since both measurements share this home directory.
    report("--play, program not running:", measure(display, env), 500);

    QProcess window;
    window.setProcessEnvironment(env);
    window.start(QStringLiteral(VZ_PROGRAM), {});
    QElapsedTimer waited;
    waited.start();
    // The socket file appearing is taken as the sign that the program is up.
    while (!QFileInfo::exists(data + QStringLiteral("/instance.socket")) &&
           waited.elapsed() < 10000)
        QThread::msleep(20);
    if (QFileInfo::exists(data + QStringLiteral("/instance.socket")))
        report("--play, program running:", measure(display, env), 150);
    else
        std::printf("the program did not start within 10 s\n");
    window.terminate();
    // Gives the program time to quit before its home is removed. If it is still running after 5 s,
    // the QProcess destructor kills it, and that runs before the one of the earlier declared
    // directory.
    window.waitForFinished(5000);
    XCloseDisplay(display);
    return 0;
}
