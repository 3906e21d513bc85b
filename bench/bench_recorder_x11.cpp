// Recorder timing over the real X11 listeners: an XTEST driver plays a schedule of key, click and
// move events to absolute deadlines on a display of its own, where no client receives the input
// (so the server hands the recorded events over late and in bunches), and the recorded delays are
// compared with the times the driver really sent each event.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/recorder.h"
#include "platform/input.h"

// Xlib last: its macros (Bool, Status) break Qt's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

constexpr int kScheduleEvents = 300;

int64_t monotonic_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1'000'000 + ts.tv_nsec / 1000;
}

void sleep_until_us(int64_t deadline_us) {
    const timespec ts{static_cast<time_t>(deadline_us / 1'000'000),
                      static_cast<long>(deadline_us % 1'000'000 * 1000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
}

// Xvfb without a window manager or any other client; -noreset, as the server would otherwise
// start afresh whenever its last client leaves. Display numbers well above the ones the test
// scripts' servers take, tried until one is free.
class BareDisplay {
public:
    bool start() {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const int number = 300 + (QCoreApplication::applicationPid() * 13 + attempt * 37) % 600;
            _name = ":" + QByteArray::number(number);
            _xvfb.start("Xvfb", {QString::fromLatin1(_name), "-screen", "0", "1280x800x24",
                                 "-nolisten", "tcp", "-noreset"});
            if (_wait_until_served()) return true;
            _stop();
        }
        return false;
    }
    ~BareDisplay() { _stop(); }
    QByteArray name() const { return _name; }

private:
    // Ours once a client can connect and our server is still running (a server that found the
    // display taken ends at once).
    bool _wait_until_served() {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10'000) {
            if (_xvfb.state() == QProcess::NotRunning) return false;
            if (Display* display = XOpenDisplay(_name.constData())) {
                XCloseDisplay(display);
                return !_xvfb.waitForFinished(300);
            }
            _xvfb.waitForFinished(50);
        }
        return false;
    }
    void _stop() {
        if (_xvfb.state() == QProcess::NotRunning) return;
        _xvfb.terminate();
        _xvfb.waitForFinished(5000);
    }

    QProcess _xvfb;
    QByteArray _name;
};

enum class Kind { move, key_down, key_up, button_down, button_up };

struct Event {
    Kind kind;
    int x = 0;
    int y = 0;
    int64_t deadline_us = 0;
    int64_t sent_us = 0;
};

StepType step_type(Kind kind) {
    switch (kind) {
        case Kind::move:
            return StepType::MOUSE_MOVE;
        case Kind::key_down:
            return StepType::KEY_PRESS;
        case Kind::key_up:
            return StepType::KEY_RELEASE;
        case Kind::button_down:
            return StepType::MOUSE_PRESS;
        case Kind::button_up:
            return StepType::MOUSE_RELEASE;
    }
    return StepType::MOUSE_CLICK;
}

// Moves, keys and clicks mixed, 5 to 40 ms apart.
std::vector<Event> make_schedule() {
    static constexpr Kind kCycle[] = {Kind::move,     Kind::key_down,    Kind::move,
                                      Kind::key_up,   Kind::button_down, Kind::move,
                                      Kind::button_up};
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> gap_us(5'000, 40'000);
    std::vector<Event> events;
    int64_t at = 0;
    for (int i = 0; i < kScheduleEvents; ++i) {
        at += gap_us(random);
        events.push_back({kCycle[i % std::size(kCycle)], 100 + (i * 37) % 900, 100 + i % 600, at});
    }
    return events;
}

// Plays the schedule on its own connection, each event flushed at its deadline, and notes when
// it was sent. Only flushes: a round trip would make the server hand the recorded data over.
bool play(const QByteArray& display_name, std::vector<Event>& events) {
    Display* display = XOpenDisplay(display_name.constData());
    if (!display) return false;
    const KeyCode key = XKeysymToKeycode(display, XK_a);
    const int64_t origin = monotonic_us() + 200'000;
    for (Event& e : events) {
        sleep_until_us(origin + e.deadline_us);
        switch (e.kind) {
            case Kind::move:
                XTestFakeMotionEvent(display, 0, e.x, e.y, CurrentTime);
                break;
            case Kind::key_down:
            case Kind::key_up:
                XTestFakeKeyEvent(display, key, e.kind == Kind::key_down, CurrentTime);
                break;
            case Kind::button_down:
            case Kind::button_up:
                XTestFakeButtonEvent(display, 1, e.kind == Kind::button_down, CurrentTime);
                break;
        }
        XFlush(display);
        e.sent_us = monotonic_us();
    }
    XCloseDisplay(display);
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

void print_x11_schedule_figures() {
    BareDisplay display;
    if (!display.start()) {
        std::printf("x11 schedule: not measured (Xvfb did not start)\n");
        return;
    }
    qputenv("DISPLAY", display.name());
    const std::unique_ptr<platform::InputBackend> backend = platform::create_input_backend();
    if (const std::string reason = backend->unavailable_reason(); !reason.empty()) {
        std::printf("x11 schedule: not measured (%s)\n", reason.c_str());
        return;
    }

    QList<Macro> macros{Macro{}};
    Recorder recorder(*backend, system_clock(), [&](const Id& id) -> Macro* {
        for (Macro& m : macros)
            if (m.id == id) return &m;
        return nullptr;
    });
    recorder.set_ignore_keys({});
    recorder.set_include_mouse_move(true);
    recorder.set_move_threshold_px(1);
    recorder.set_move_min_interval_ms(0);
    if (!recorder.start_new(macros.first())) {
        std::printf("x11 schedule: not measured (%s)\n", qPrintable(recorder.last_error()));
        return;
    }

    std::vector<Event> events = make_schedule();
    bool played = false;
    std::thread driver([&] { played = play(display.name(), events); });
    // Until every event is in the macro, or long after the schedule's end.
    QEventLoop loop;
    QObject::connect(&recorder, &Recorder::step_recorded, &loop, [&] {
        if (macros.first().steps.size() == kScheduleEvents) loop.quit();
    });
    QTimer::singleShot(30'000, &loop, &QEventLoop::quit);
    loop.exec();
    driver.join();
    recorder.stop();
    if (!played) {
        std::printf("x11 schedule: not measured (the driver could not open the display)\n");
        return;
    }

    const QList<Step>& steps = macros.first().steps;
    std::printf("x11 schedule: events recorded: %lld of %d (goal: all)\n",
                static_cast<long long>(steps.size()), kScheduleEvents);
    if (steps.size() != kScheduleEvents) return;
    int out_of_order = 0;
    for (int i = 0; i < kScheduleEvents; ++i)
        if (steps[i].type != step_type(events[i].kind)) ++out_of_order;
    std::printf("x11 schedule: steps out of the schedule's order: %d (goal: 0)\n", out_of_order);

    // The first step counts from the start of the recording; every later one from the event
    // before it.
    std::vector<double> errors;
    // Recorded minus real time since the first event, event by event; drift shows as a change of
    // it from the start of the schedule to its end (averaged over a tenth at each end, as single
    // events are off by their time stamps' own error).
    std::vector<double> lag_ms;
    double recorded_ms = 0;
    for (int i = 1; i < kScheduleEvents; ++i) {
        const double actual_ms = (events[i].sent_us - events[i - 1].sent_us) / 1000.0;
        errors.push_back(std::abs(double(steps[i].delay_ms) - actual_ms));
        recorded_ms += double(steps[i].delay_ms);
        lag_ms.push_back(recorded_ms - (events[i].sent_us - events[0].sent_us) / 1000.0);
    }
    const size_t tenth = lag_ms.size() / 10;
    const double drift_ms = std::accumulate(lag_ms.end() - tenth, lag_ms.end(), 0.0) / tenth -
                            std::accumulate(lag_ms.begin(), lag_ms.begin() + tenth, 0.0) / tenth;
    const double real_ms = (events.back().sent_us - events.front().sent_us) / 1000.0;
    std::sort(errors.begin(), errors.end());

    std::printf("x11 schedule: %d events over %.0f ms\n", kScheduleEvents, real_ms);
    std::printf("x11 schedule: median delay error: %.3f ms (goal < 0.5)\n", median(errors));
    std::printf("x11 schedule: 95th percentile delay error: %.3f ms\n",
                errors[errors.size() * 95 / 100]);
    std::printf("x11 schedule: largest delay error: %.3f ms\n", errors.back());
    std::printf(
        "x11 schedule: drift from the first to the last tenth of the schedule: %.3f ms "
        "(goal: none, under 0.5)\n",
        drift_ms);
    std::printf("x11 schedule: recorded minus real time of the whole schedule: %.3f ms\n",
                lag_ms.back());
}
