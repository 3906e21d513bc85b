// Window lookups against the X server: 12 client windows of our own, each marked the way a window
// manager marks its clients (WM_STATE) and carrying the names toolkits set. Prints the median and
// the 99th percentile of each kind of lookup, in milliseconds, and how much later than an unbound
// click a click bound to one of the windows is played.

#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/player.h"
#include "platform/input.h"
#include "stamp_backend.h"

// Xlib last: its macros (Bool, Status) break Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The lookups below aim at `windows[5]`, so at least six windows are needed.
constexpr int kWindows = 12;
constexpr int kRounds = 2000;
// With delays of 1 to 50 ms, 25.5 on average, 300 clicks take about 7.7 seconds to play, and they
// are played twice.
constexpr int kPlayedClicks = 300;

// Times the lookup alone and drops its result. With 2000 rounds the sorted indexes are 1000 for
// the median and 1980 for the 99th percentile.
void report(const char* what, const std::function<void()>& lookup) {
    std::vector<double> ms;
    ms.reserve(kRounds);
    for (int i = 0; i < kRounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        lookup();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-52s median %.3f ms, p99 %.3f ms\n", what, ms[ms.size() / 2],
                ms[ms.size() * 99 / 100]);
}

// How far each click of a run lands from its moment on the timeline (the first step, a move, is
// the origin): the median and the 99th percentile, in milliseconds.
std::pair<double, double> played_lateness(const Json& window) {
    // The fixed seed gives the bound and the unbound run the same delays, so their figures differ
    // by the binding and by noise, not by the macro.
    std::mt19937 rng(20250301);
    std::uniform_int_distribution<int> delay(1, 50);
    Macro macro;
    Step origin;
    origin.type = StepType::MOUSE_MOVE;
    origin.params = Json{{"x", 0}, {"y", 0}};
    macro.steps.append(origin);
    // Running sum of the delays, one entry per step: delays of 10 and 20 ms give 0, 10, 30.
    std::vector<int64_t> ideal_ms{0};
    for (int i = 0; i < kPlayedClicks; ++i) {
        Step s;
        s.type = StepType::MOUSE_CLICK;
        s.delay_ms = delay(rng);
        s.params = Json{{"x", 320}, {"y", 290}, {"button", "left"}};
        // A null `window` leaves the key out altogether, which is how the unbound run is made from
        // the same code.
        if (!window.is_null()) s.params["window"] = window;
        macro.steps.append(s);
        ideal_ms.push_back(ideal_ms.back() + s.delay_ms);
    }
    StampBackend backend;
    // Window lookups go to the real display, while the played input goes to the stamping backend.
    backend.desktop = [] { return platform::create_input_backend()->create_desktop_windows(); };
    Player player(backend, system_clock());
    QEventLoop loop;
    QObject::connect(&player, &Player::finished, &loop, [&] { loop.quit(); });
    player.start({macro}, 1.0, 1, 0);
    loop.exec();
    std::vector<double> late;
    // Stamp `i` is paired with step `i`, so the backend must leave one stamp per step. Stamps are
    // in nanoseconds: 30,200,000 after the first against an ideal 30 ms gives 0.2. Early clicks
    // count by their distance too, and a run cut short just yields fewer samples.
    for (size_t i = 1; i < backend.stamps.size() && i < ideal_ms.size(); ++i)
        late.push_back(std::abs((backend.stamps[i] - backend.stamps[0]) / 1e6 -
                                static_cast<double>(ideal_ms[i])));
    // Zeros here mean that no click could be compared; without this the indexing below would read
    // an empty vector.
    if (late.empty()) return {0, 0};
    std::sort(late.begin(), late.end());
    return {late[late.size() / 2], late[late.size() * 99 / 100]};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(d);
    const Atom wm_state = XInternAtom(d, "WM_STATE", False);
    const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
    const Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8_string = XInternAtom(d, "UTF8_STRING", False);
    // Xlib takes 32-bit property data as an array of longs, even where a long has 64 bits. That is
    // why the process id, and the state below, are not stored as `int`.
    const unsigned long pid = static_cast<unsigned long>(getpid());
    std::vector<Window> windows;
    for (int i = 0; i < kWindows; ++i) {
        // Each window is shifted by (40, 30) from the one before, so neighbours overlap; window 5
        // is created at (220, 170).
        const Window w = XCreateSimpleWindow(d, root, 20 + 40 * i, 20 + 30 * i, 400, 300, 0, 0, 0);
        const std::string title = "Документ" + std::to_string(i) + " — bench";
        // As toolkits name a window: in UTF-8, which WM_NAME cannot carry.
        XChangeProperty(d, w, net_wm_name, utf8_string, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()),
                        static_cast<int>(title.size()));
        XClassHint hint{const_cast<char*>("bench"), const_cast<char*>("Bench")};
        XSetClassHint(d, w, &hint);
        XChangeProperty(d, w, pid_atom, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        const long state[2] = {NormalState, None};
        XChangeProperty(d, w, wm_state, wm_state, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(state), 2);
        XMapWindow(d, w);
        windows.push_back(w);
    }
    // Waits until the server has handled all the requests. The backend is not given this
    // connection, and requests still queued here would be invisible to its lookups.
    XSync(d, False);

    const auto backend = platform::create_input_backend();
    const auto desktop = backend->create_desktop_windows();
    // The point (320, 270) is 100 pixels right of and below the corner of window 5. It also falls
    // inside windows 6 and 7, so the lookup has to deal with overlapping windows.
    const int x = 20 + 40 * 5 + 100, y = 20 + 30 * 5 + 100;
    std::printf("%d windows on the display\n", kWindows);
    report("a recorded click's window (window_at)", [&] { desktop->window_at(x, y); });
    report("a key step's focus (focused_window)", [&] { desktop->focused_window(); });
    report("playback, window where it was (window by handle)",
           [&] { desktop->window(windows[5]); });
    // The titles differ only in their number, so program and class alone cannot settle the choice
    // among the twelve.
    report("playback, the whole desktop (windows + choose)", [&] {
        const std::vector<platform::WindowInfo> all = desktop->windows();
        platform::choose_window(all, {"bench_windows_x11", "Bench", "Документ5 — bench"});
    });
    // Names window 5. `client_x` and `client_y` repeat its created position, 20 + 40 * 5 and 20 +
    // 30 * 5, and must follow any change to that formula.
    const Json bound = {{"program", "bench_windows_x11"},
                        {"class", "Bench"},
                        {"title", "Документ5 — bench"},
                        {"x", 100},
                        {"y", 100},
                        {"client_x", 220},
                        {"client_y", 170}};
    const auto [plain_median, plain_p99] = played_lateness(nullptr);
    const auto [bound_median, bound_p99] = played_lateness(bound);
    std::printf("%d clicks played, delays 1-50 ms: timing error median, p99\n", kPlayedClicks);
    std::printf("  unbound clicks                                     %.3f ms, %.3f ms\n",
                plain_median, plain_p99);
    std::printf("  clicks bound to a window where it was              %.3f ms, %.3f ms\n",
                bound_median, bound_p99);
    // Differences between the two medians and the two percentiles, not of single clicks, so noise
    // can make them negative. The goal is only printed, not checked.
    std::printf("  added by the binding (goal < 2 ms)                 %+.3f ms, %+.3f ms\n",
                bound_median - plain_median, bound_p99 - plain_p99);
    // Closing the connection destroys the windows it created, so this must come after the last
    // lookup and playback.
    XCloseDisplay(d);
    return 0;
}
