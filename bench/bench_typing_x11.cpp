// Typing speed of playback on X11: 200 letters with delay 0, played by the real player and
// injector into a window of our own that reads them as any client does, once in Latin letters
// (all on the US layout) and once in Cyrillic ones (none on it), in turns. Shows the time from the
// first to the last character of each run three ways: as the player's thread sent them, by the X
// server's times of the events, and as the reader read them; with the longest gap between two
// characters each way, which tells whose stall a slow run had. Also the longest time the GUI
// thread went without running its event loop from the start of a run until just after its end,
// and how long after the start of a run its first character was sent (the mapping made ready
// before it). With --latin-twice the second text is the Latin one again: what the same ratio does
// when both runs type the same, which is how far the machine alone spreads it.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "busy_threads.h"
#include "core/clock.h"
#include "core/player.h"
#include "platform/input.h"

// Xlib last: its macros (Bool, Status) break Qt's headers.
#include "e2e/key_text.h"

namespace {

constexpr int kLetters = 200;
constexpr int kRuns = 5;

// From the first time to the last, and the longest step between two, in milliseconds.
struct Span {
    double whole_ms = 0;
    double longest_gap_ms = 0;
};

template <typename T>
Span span_of(const std::vector<T>& times, double ms_per_unit) {
    Span s;
    if (times.size() < 2) return s;
    s.whole_ms = double(times.back() - times.front()) * ms_per_unit;
    for (size_t i = 1; i < times.size(); ++i)
        s.longest_gap_ms =
            std::max(s.longest_gap_ms, double(times[i] - times[i - 1]) * ms_per_unit);
    return s;
}

// A window that takes the focus and notes every character it reads, with the time it read it.
class Reader {
public:
    bool start() {
        _display = XOpenDisplay(nullptr);
        if (!_display) return false;
        const int screen = DefaultScreen(_display);
        _window = XCreateSimpleWindow(_display, RootWindow(_display, screen), 0, 0, 400, 300, 0, 0,
                                      WhitePixel(_display, screen));
        XSelectInput(_display, _window, KeyPressMask | StructureNotifyMask);
        _input.open(_display, _window);
        XMapWindow(_display, _window);
        for (;;) {
            XEvent ev;
            XNextEvent(_display, &ev);
            if (ev.type == MapNotify) break;
        }
        XSetInputFocus(_display, _window, RevertToParent, CurrentTime);
        XSync(_display, False);
        _thread = std::thread([this] { _loop(); });
        return true;
    }

    ~Reader() {
        if (!_display) return;
        _quit = true;
        // Wakes the loop with an event of its own.
        Display* d = XOpenDisplay(nullptr);
        XEvent ev{};
        ev.type = ClientMessage;
        ev.xclient.window = _window;
        ev.xclient.format = 32;
        XSendEvent(d, _window, False, 0, &ev);
        XFlush(d);
        _thread.join();
        XCloseDisplay(d);
        _input.close();
        XCloseDisplay(_display);
    }

    void clear() {
        std::lock_guard lock(_mutex);
        _text.clear();
        _times_us.clear();
        _server_ms.clear();
    }
    std::string text() {
        std::lock_guard lock(_mutex);
        return _text;
    }
    size_t count() {
        std::lock_guard lock(_mutex);
        return _times_us.size();
    }
    // From the first character read to the last.
    Span span() {
        std::lock_guard lock(_mutex);
        return span_of(_times_us, 1e-3);
    }
    // The same by the X server's times of the key events (in whole milliseconds): what a client
    // that is slow to read its events (a loaded machine) does not stretch.
    Span server_span() {
        std::lock_guard lock(_mutex);
        return span_of(_server_ms, 1.0);
    }

private:
    void _loop() {
        while (!_quit) {
            XEvent ev;
            XNextEvent(_display, &ev);
            if (XFilterEvent(&ev, None) || ev.type != KeyPress) continue;
            char buf[64];
            KeySym sym = NoSymbol;
            const int n = _input.read(&ev.xkey, buf, &sym);
            if (n == 0) continue;
            std::lock_guard lock(_mutex);
            _text.append(buf, n);
            _times_us.push_back(system_clock().monotonic_us());
            _server_ms.push_back(ev.xkey.time);
        }
    }

    Display* _display = nullptr;
    Window _window = 0;
    KeyText _input;
    std::thread _thread;
    std::atomic<bool> _quit{false};
    std::mutex _mutex;
    std::string _text;
    std::vector<int64_t> _times_us;
    std::vector<Time> _server_ms;
};

// The times (µs) at which the player's thread had sent each key press, by a wrapper around the
// real injector.
class SendTimes {
public:
    void clear() {
        std::lock_guard lock(_mutex);
        _times_us.clear();
    }
    void add() {
        const int64_t now = system_clock().monotonic_us();
        std::lock_guard lock(_mutex);
        _times_us.push_back(now);
    }
    std::vector<int64_t> times() {
        std::lock_guard lock(_mutex);
        return _times_us;
    }

private:
    std::mutex _mutex;
    std::vector<int64_t> _times_us;
};

class StampedInjector : public platform::InputInjector {
public:
    StampedInjector(std::unique_ptr<platform::InputInjector> real, SendTimes& sent)
        : _real(std::move(real)), _sent(sent) {}
    void set_cursor_pos(int x, int y) override { _real->set_cursor_pos(x, y); }
    std::pair<int, int> cursor_pos() override { return _real->cursor_pos(); }
    bool has_button(const std::string& name) const override { return _real->has_button(name); }
    void button(const std::string& name, bool down) override { _real->button(name, down); }
    void scroll(int dx, int dy) override { _real->scroll(dx, dy); }
    bool has_special_key(const std::string& name) const override {
        return _real->has_special_key(name);
    }
    void special_key(const std::string& name, bool down) override {
        _real->special_key(name, down);
    }
    void text_key(const std::string& text, bool down) override {
        _real->text_key(text, down);
        if (down) _sent.add();
    }
    void prepare_texts(const std::vector<std::string>& texts) override {
        _real->prepare_texts(texts);
    }
    void release_held() override { _real->release_held(); }
    void before_wait() override { _real->before_wait(); }
    std::string give_back() override { return _real->give_back(); }

private:
    std::unique_ptr<platform::InputInjector> _real;
    SendTimes& _sent;
};

class StampedBackend : public platform::InputBackend {
public:
    StampedBackend(platform::InputBackend& real, SendTimes& sent) : _real(real), _sent(sent) {}
    std::string unavailable_reason() const override { return _real.unavailable_reason(); }
    std::unique_ptr<platform::Listener> create_keyboard_listener(
        platform::KeyboardCallbacks callbacks) override {
        return _real.create_keyboard_listener(std::move(callbacks));
    }
    std::unique_ptr<platform::Listener> create_mouse_listener(
        platform::MouseCallbacks callbacks) override {
        return _real.create_mouse_listener(std::move(callbacks));
    }
    std::unique_ptr<platform::InputInjector> create_injector() override {
        return std::make_unique<StampedInjector>(_real.create_injector(), _sent);
    }
    std::unique_ptr<platform::DesktopWindows> create_desktop_windows() override {
        return _real.create_desktop_windows();
    }
    bool set_autostart(bool enable, const std::string& app_name, const std::string& exe_path,
                       std::string* error) override {
        return _real.set_autostart(enable, app_name, exe_path, error);
    }

private:
    platform::InputBackend& _real;
    SendTimes& _sent;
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
    Span sent;
    Span server;
    Span read;
    double first_ms = 0;  // from the start of the run to the first character sent
    double longest_block_ms = 0;
    bool complete = false;
};

Figures play(Player& player, Reader& reader, SendTimes& sent, const QString& text) {
    reader.clear();
    sent.clear();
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
    const int64_t started_us = system_clock().monotonic_us();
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
    const std::vector<int64_t> sent_us = sent.times();
    f.sent = span_of(sent_us, 1e-3);
    if (!sent_us.empty()) f.first_ms = (sent_us.front() - started_us) / 1e3;
    f.server = reader.server_span();
    f.read = reader.span();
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
    auto real_backend = platform::create_input_backend();
    if (!real_backend->unavailable_reason().empty()) {
        std::printf("%s\n", real_backend->unavailable_reason().c_str());
        return 1;
    }
    SendTimes sent;
    StampedBackend backend(*real_backend, sent);
    Player player(backend, system_clock());
    const QString latin = letters(QStringLiteral("The quick brown fox jumps over the lazy dog"));
    const bool latin_twice = app.arguments().contains(QStringLiteral("--latin-twice"));
    const QString cyrillic =
        latin_twice
            ? latin
            : letters(QStringLiteral("Съешь же ещё этих мягких французских булок, да выпей чаю"));
    const char* second = latin_twice ? "Latin again" : "Cyrillic";

    double block = 0;
    bool ok = true;
    // Latin and Cyrillic in turns, so that both meet the same moment's load. Every run is shown
    // as it was: a stall counts where it lands.
    const auto runs = [&](const char* title) {
        std::printf(
            "%d letters, delay 0, %d runs of each in turns, %s (span in ms, longest gap "
            "between two letters in brackets):\n",
            kLetters, kRuns, title);
        double worst = 0;
        double worst_server = 0;
        int reversed = 0;  // runs where the Latin text took over twice as long
        for (int r = 0; r < kRuns; ++r) {
            Figures f[2];
            for (int which = 0; which < 2; ++which) {
                f[which] = play(player, reader, sent, which == 0 ? latin : cyrillic);
                ok = ok && f[which].complete;
                block = std::max(block, f[which].longest_block_ms);
            }
            const auto ratio = [&](Span Figures::*way) {
                const double on_layout = (f[0].*way).whole_ms;
                return on_layout > 0 ? (f[1].*way).whole_ms / on_layout : 0.0;
            };
            worst = std::max(worst, ratio(&Figures::read));
            worst_server = std::max(worst_server, ratio(&Figures::server));
            if (f[1].server.whole_ms > 0 && f[0].server.whole_ms > 2 * f[1].server.whole_ms)
                ++reversed;
            std::printf("  run %d:", r + 1);
            for (const auto& [name, way] :
                 {std::pair{"sent", &Figures::sent}, std::pair{"by the server", &Figures::server},
                  std::pair{"read", &Figures::read}})
                std::printf(" %s %.1f (%.1f) / %.1f (%.1f) = %.2f;", name, (f[0].*way).whole_ms,
                            (f[0].*way).longest_gap_ms, (f[1].*way).whole_ms,
                            (f[1].*way).longest_gap_ms, ratio(way));
            std::printf(" first sent %.1f / %.1f after the start\n", f[0].first_ms, f[1].first_ms);
        }
        // Judged by the server's times: when each key reached the reader's queue. The reader is a
        // thread of this process, among the busy threads; beside them it reads in bursts when it
        // gets to run, and a span of a burst (0.1 ms) makes its ratios say nothing of the typing.
        std::printf(
            "  %s / Latin, worst run by the server's times %.2f (goal: at most 2 in every run)%s; "
            "as read %.2f (when the reader ran); the other way round, over 2 in %d of %d runs\n",
            second, worst_server, worst_server <= 2 ? "" : "  MISSED", worst, reversed, kRuns);
    };
    runs("as the machine is");
    {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const BusyThreads busy(cores);
        runs((std::to_string(cores) + " busy threads beside it").c_str());
    }
    std::printf("  GUI thread blocked at most %.1f ms (goal: at most 16)\n", block);
    if (!ok) std::printf("  some characters did not arrive as typed\n");
    return ok ? 0 : 1;
}
