// Typing speed of playback on X11: 200 letters with delay 0, played by the real player and
// injector into a window of our own that reads them as any client does, once in Latin letters
// (all on the US layout) and once in Cyrillic ones (none on it). Shows the time from the first to
// the last character seen, and the longest time the GUI thread went without running its event
// loop from the start of a run until just after its end.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/player.h"
#include "platform/input.h"

// Xlib last: its macros (Bool, Status) break Qt's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr int kLetters = 200;
constexpr int kRuns = 3;

// A window that takes the focus and notes every character it reads, with the time it read it.
class Reader {
public:
    bool start() {
        display_ = XOpenDisplay(nullptr);
        if (!display_) return false;
        const int screen = DefaultScreen(display_);
        window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, 400, 300, 0, 0,
                                      WhitePixel(display_, screen));
        XSelectInput(display_, window_, KeyPressMask | StructureNotifyMask);
        im_ = XOpenIM(display_, nullptr, nullptr, nullptr);
        ic_ = im_ ? XCreateIC(im_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing,
                              XNClientWindow, window_, XNFocusWindow, window_, nullptr)
                  : nullptr;
        XMapWindow(display_, window_);
        for (;;) {
            XEvent ev;
            XNextEvent(display_, &ev);
            if (ev.type == MapNotify) break;
        }
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
        thread_ = std::thread([this] { loop(); });
        return true;
    }

    ~Reader() {
        if (!display_) return;
        quit_ = true;
        // Wakes the loop with an event of its own.
        Display* d = XOpenDisplay(nullptr);
        XEvent ev{};
        ev.type = ClientMessage;
        ev.xclient.window = window_;
        ev.xclient.format = 32;
        XSendEvent(d, window_, False, 0, &ev);
        XFlush(d);
        thread_.join();
        XCloseDisplay(d);
        if (ic_) XDestroyIC(ic_);
        if (im_) XCloseIM(im_);
        XCloseDisplay(display_);
    }

    void clear() {
        std::lock_guard lock(mutex_);
        text_.clear();
        times_us_.clear();
    }
    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }
    size_t count() {
        std::lock_guard lock(mutex_);
        return times_us_.size();
    }
    // From the first character read to the last, in milliseconds.
    double span_ms() {
        std::lock_guard lock(mutex_);
        return times_us_.size() < 2 ? 0 : (times_us_.back() - times_us_.front()) / 1000.0;
    }

private:
    void loop() {
        while (!quit_) {
            XEvent ev;
            XNextEvent(display_, &ev);
            if (XFilterEvent(&ev, None) || ev.type != KeyPress) continue;
            char buf[64] = {0};
            KeySym sym = NoSymbol;
            int n = 0;
            if (ic_) {
                Status status;
                n = Xutf8LookupString(ic_, &ev.xkey, buf, sizeof buf - 1, &sym, &status);
            } else {
                n = XLookupString(&ev.xkey, buf, sizeof buf - 1, &sym, nullptr);
            }
            if (n <= 0) continue;
            std::lock_guard lock(mutex_);
            text_.append(buf, n);
            times_us_.push_back(system_clock().monotonic_us());
        }
    }

    Display* display_ = nullptr;
    Window window_ = 0;
    XIM im_ = nullptr;
    XIC ic_ = nullptr;
    std::thread thread_;
    std::atomic<bool> quit_{false};
    std::mutex mutex_;
    std::string text_;
    std::vector<int64_t> times_us_;
};

// The first kLetters letters of `sentence` over and over, spaces left out.
QString letters(const QString& sentence) {
    QString out;
    while (out.size() < kLetters)
        for (QChar c : sentence)
            if (c.isLetter() && out.size() < kLetters) out += c;
    return out;
}

Macro typing_macro(const QString& text) {
    Macro macro;
    for (QChar c : text) {
        for (StepType type : {StepType::KEY_PRESS, StepType::KEY_RELEASE}) {
            Step step;
            step.type = type;
            step.delay_ms = 0;
            step.params = Json{{"key", QString(c).toStdString()}};
            macro.steps.append(step);
        }
    }
    return macro;
}

struct Figures {
    double span_ms = 0;
    double longest_block_ms = 0;
    bool complete = false;
};

Figures play(Player& player, Reader& reader, const QString& text) {
    reader.clear();
    Figures f;
    QElapsedTimer clock;
    int64_t last_tick = 0;
    int64_t finished_at = -1;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const int64_t now = clock.nsecsElapsed();
        f.longest_block_ms = std::max(f.longest_block_ms, (now - last_tick) / 1e6);
        last_tick = now;
    });
    bool done = false;
    QObject::connect(&player, &Player::finished, &player, [&] { finished_at = clock.elapsed(); });
    clock.start();
    tick.start();
    player.start({typing_macro(text)}, 1.0, 1, 0);
    // Until a little after the end, which is where restoring the keyboard mapping used to sit.
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        done = finished_at >= 0 && clock.elapsed() > finished_at + 300;
        if (clock.elapsed() > 60'000) break;
    }
    tick.stop();
    QObject::disconnect(&player, &Player::finished, nullptr, nullptr);
    // The reader may still be taking in the last characters.
    for (int i = 0; i < 100 && reader.count() < size_t(kLetters); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    f.span_ms = reader.span_ms();
    f.complete = QString::fromStdString(reader.text()) == text;
    if (!f.complete)
        std::printf("  read %zu characters: %s\n", reader.count(), reader.text().c_str());
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Reader reader;
    if (!reader.start()) {
        std::printf("no X display\n");
        return 1;
    }
    auto backend = platform::create_input_backend();
    if (!backend->unavailable_reason().empty()) {
        std::printf("%s\n", backend->unavailable_reason().c_str());
        return 1;
    }
    Player player(*backend, system_clock());
    const QString latin = letters(QStringLiteral("The quick brown fox jumps over the lazy dog"));
    const QString cyrillic =
        letters(QStringLiteral("Съешь же ещё этих мягких французских булок, да выпей чаю"));

    std::printf("%d letters, delay 0, median of %d runs each:\n", kLetters, kRuns);
    double spans[2] = {};
    double block = 0;
    bool ok = true;
    for (int which = 0; which < 2; ++which) {
        std::vector<double> runs;
        for (int r = 0; r < kRuns; ++r) {
            const Figures f = play(player, reader, which == 0 ? latin : cyrillic);
            ok = ok && f.complete;
            runs.push_back(f.span_ms);
            block = std::max(block, f.longest_block_ms);
        }
        std::sort(runs.begin(), runs.end());
        spans[which] = runs[runs.size() / 2];
        std::printf("  %-9s first to last character %8.1f ms\n", which == 0 ? "Latin" : "Cyrillic",
                    spans[which]);
    }
    std::printf("  Cyrillic / Latin: %.2f (goal: at most 2)\n",
                spans[0] > 0 ? spans[1] / spans[0] : 0.0);
    std::printf("  GUI thread blocked at most %.1f ms (goal: at most 16)\n", block);
    if (!ok) std::printf("  some characters did not arrive as typed\n");
    return ok ? 0 : 1;
}
