// Window lookups against the X server: 12 client windows of our own, each marked the way a window
// manager marks its clients (WM_STATE) and carrying the names toolkits set. Prints the median and
// the 99th percentile of each kind of lookup, in milliseconds.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/input.h"

namespace {

constexpr int kWindows = 12;
constexpr int kRounds = 2000;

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

}  // namespace

int main() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(d);
    const Atom wm_state = XInternAtom(d, "WM_STATE", False);
    const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
    const unsigned long pid = static_cast<unsigned long>(getpid());
    std::vector<Window> windows;
    for (int i = 0; i < kWindows; ++i) {
        const Window w = XCreateSimpleWindow(d, root, 20 + 40 * i, 20 + 30 * i, 400, 300, 0, 0, 0);
        const std::string title = "Документ" + std::to_string(i) + " — bench";
        XStoreName(d, w, title.c_str());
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
    XSync(d, False);

    const auto backend = platform::create_input_backend();
    const auto desktop = backend->create_desktop_windows();
    const int x = 20 + 40 * 5 + 100, y = 20 + 30 * 5 + 100;
    std::printf("%d windows on the display\n", kWindows);
    report("a recorded click's window (window_at)", [&] { desktop->window_at(x, y); });
    report("a key step's focus (focused_window)", [&] { desktop->focused_window(); });
    report("playback, window where it was (window by handle)",
           [&] { desktop->window(windows[5]); });
    report("playback, the whole desktop (windows + choose)", [&] {
        const std::vector<platform::WindowInfo> all = desktop->windows();
        platform::choose_window(all, {"bench_windows_x11", "Bench", "Документ5 — bench"});
    });
    XCloseDisplay(d);
    return 0;
}
