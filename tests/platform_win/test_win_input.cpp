// The hooks see what the injector sends, under Wine on an X display.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "check.h"
#include "platform/input.h"
#include "platform/named_keys.h"

using platform::EventTime;
using platform::Key;

namespace {

using namespace std::chrono_literals;

EventTime wall_us() {
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    const int64_t ticks = (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return (ticks - 116444736000000000) / 10;
}

// The key string the recorder writes for a key.
std::string key_string(const Key& key) {
    if (key.kind == Key::Kind::special) return "Key." + key.name;
    if (key.kind == Key::Kind::character && !key.name.empty()) return key.name;
    return key.repr;
}

// One observed event, as text: "press Key.enter", "release a", "click 10 20 left down",
// "scroll 10 20 0 -1", "move 10 20".
struct Seen {
    std::string text;
    EventTime time;
};

// Listeners on both devices, writing into one log.
class Watch {
public:
    explicit Watch(platform::InputBackend& backend, bool keys = true, bool mouse = true) {
        if (keys) {
            _keys = backend.create_keyboard_listener(
                {[this](const Key& k, EventTime t) { add("press " + key_string(k), t); },
                 [this](const Key& k, EventTime t) { add("release " + key_string(k), t); }});
            _keys->start();
        }
        if (mouse) {
            _mouse = backend.create_mouse_listener(
                {[this](int x, int y, EventTime t) { add(format("move", x, y), t); },
                 [this](int x, int y, const std::string& b, bool down, EventTime t) {
                     add(format("click", x, y) + " " + b + (down ? " down" : " up"), t);
                 },
                 [this](int x, int y, int dx, int dy, EventTime t) {
                     add(format("scroll", x, y) + " " + std::to_string(dx) + " " +
                             std::to_string(dy),
                         t);
                 }});
            _mouse->start();
        }
    }
    ~Watch() { stop(); }

    void stop() {
        if (_keys) _keys->stop();
        if (_mouse) _mouse->stop();
    }

    // Waits until `n` events have been seen (or 3 s have passed), then takes them all.
    std::vector<Seen> take(size_t n) {
        std::unique_lock lock(_mutex);
        _cv.wait_for(lock, 3s, [&] { return _seen.size() >= n; });
        return std::exchange(_seen, {});
    }
    std::vector<std::string> take_texts(size_t n) { return texts(take(n)); }
    // Waits until `last` has been seen (or 3 s have passed), then takes all events.
    std::vector<std::string> take_through(const std::string& last) {
        std::unique_lock lock(_mutex);
        _cv.wait_for(lock, 3s, [&] {
            return std::any_of(_seen.begin(), _seen.end(),
                               [&](const Seen& s) { return s.text == last; });
        });
        return texts(std::exchange(_seen, {}));
    }
    size_t count() {
        std::lock_guard lock(_mutex);
        return _seen.size();
    }

private:
    static std::vector<std::string> texts(const std::vector<Seen>& seen) {
        std::vector<std::string> out;
        for (const Seen& s : seen) out.push_back(s.text);
        return out;
    }
    static std::string format(const char* what, int x, int y) {
        return std::string(what) + " " + std::to_string(x) + " " + std::to_string(y);
    }
    void add(std::string text, EventTime time) {
        {
            std::lock_guard lock(_mutex);
            _seen.push_back({std::move(text), time});
        }
        _cv.notify_all();
    }

    std::mutex _mutex;
    std::condition_variable _cv;
    std::vector<Seen> _seen;
    std::unique_ptr<platform::Listener> _keys;
    std::unique_ptr<platform::Listener> _mouse;
};

struct Fixture {
    std::unique_ptr<platform::InputBackend> backend = platform::create_input_backend();
    std::unique_ptr<platform::InputInjector> injector = backend->create_injector();
};

// Presses and releases what a key string names, as playback does (parse_key, then the injector).
void play(platform::InputInjector& injector, const std::string& key, bool down) {
    if (key.rfind("Key.", 0) == 0 && injector.has_special_key(key.substr(4)))
        injector.special_key(key.substr(4), down);
    else
        injector.text_key(key, down);
}

void tap(platform::InputInjector& injector, const std::string& key) {
    play(injector, key, true);
    play(injector, key, false);
}

// The name the listener reports for a table entry: the first name that shares its virtual key.
std::string reported_name(const platform::SpecialKey& key) {
    for (const platform::SpecialKey& k : platform::special_keys())
        if (k.win_vk == key.win_vk) return std::string(k.name);
    return {};
}

bool held(int vk) {
    return GetAsyncKeyState(vk) & 0x8000;
}

bool caps_lock_on() {
    return GetKeyState(VK_CAPITAL) & 1;
}

INPUT raw_mouse(DWORD flags, DWORD data = 0, LONG dx = 0, LONG dy = 0) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    input.mi.mouseData = data;
    input.mi.dx = dx;
    input.mi.dy = dy;
    return input;
}

void send_raw(INPUT input) {
    SendInput(1, &input, sizeof input);
}

const std::vector<std::string> kCharacters = {"a", "A", "5", "%", "é", "я", "€", "😀"};

}  // namespace

TEST_CASE(every_special_key_is_seen_by_name) {
    Fixture f;
    Watch watch(*f.backend, true, false);
    std::vector<std::string> expected;
    for (const platform::SpecialKey& key : platform::special_keys()) {
        const std::string name(key.name);
        // Lock keys go twice, to leave their state as it was.
        const int times = name.ends_with("_lock") ? 2 : 1;
        for (int i = 0; i < times; ++i) {
            tap(*f.injector, "Key." + name);
            expected.push_back("press Key." + reported_name(key));
            expected.push_back("release Key." + reported_name(key));
        }
    }
    CHECK_EQ(watch.take_texts(expected.size()), expected);
    CHECK(!caps_lock_on());
}

TEST_CASE(characters_on_and_off_the_layout_are_seen_as_typed) {
    Fixture f;
    Watch watch(*f.backend, true, false);
    for (const std::string& ch : kCharacters) {
        tap(*f.injector, ch);
        std::vector<std::string> seen = watch.take_through("release " + ch);
        // Shift, where the character needs it, comes and goes around the press.
        std::erase_if(seen, [](const std::string& s) { return s.ends_with("Key.shift"); });
        CHECK_EQ(seen, (std::vector<std::string>{"press " + ch, "release " + ch}));
    }
    CHECK(!held(VK_LSHIFT) && !held(VK_RSHIFT));
}

// Caps Lock and held modifiers change what a key types; the injector allows for them, so the
// same character arrives.
TEST_CASE(characters_allow_for_caps_lock_and_held_modifiers) {
    Fixture f;
    Watch watch(*f.backend, true, false);
    auto typed = [&](const std::string& ch) {
        tap(*f.injector, ch);
        std::vector<std::string> seen = watch.take_through("release " + ch);
        std::erase_if(seen, [](const std::string& s) { return s.find("Key.") != s.npos; });
        return seen;
    };
    auto pair = [](const std::string& ch) {
        return std::vector<std::string>{"press " + ch, "release " + ch};
    };

    tap(*f.injector, "Key.caps_lock");
    watch.take_through("release Key.caps_lock");
    CHECK(caps_lock_on());
    CHECK_EQ(typed("a"), pair("a"));
    CHECK_EQ(typed("A"), pair("A"));
    CHECK_EQ(typed("5"), pair("5"));
    tap(*f.injector, "Key.caps_lock");
    watch.take_through("release Key.caps_lock");
    CHECK(!caps_lock_on());

    play(*f.injector, "Key.shift", true);
    CHECK_EQ(typed("a"), pair("a"));
    CHECK_EQ(typed("A"), pair("A"));
    CHECK(held(VK_LSHIFT));
    play(*f.injector, "Key.shift", false);

    // Ctrl+A is reported as the letter, not as a control character.
    play(*f.injector, "Key.ctrl", true);
    CHECK_EQ(typed("a"), pair("a"));
    play(*f.injector, "Key.ctrl", false);
    watch.take_through("release Key.ctrl");
    CHECK(!held(VK_LSHIFT) && !held(VK_LCONTROL));
}

// Playback tells the injector of a key shortly before it presses it; the key told is played as one
// not told, and a plan for another key is not used.
TEST_CASE(keys_told_beforehand_play_as_the_same_keys) {
    Fixture f;
    Watch watch(*f.backend, true, false);
    auto told = [&](const std::string& key, bool down) {
        const bool special = key.rfind("Key.", 0) == 0;
        f.injector->prepare_key(special ? key.substr(4) : key, special, down);
        play(*f.injector, key, down);
    };
    auto typed = [&](const std::string& ch) {
        std::vector<std::string> seen = watch.take_through("release " + ch);
        std::erase_if(seen, [](const std::string& s) { return s.ends_with("Key.shift"); });
        return seen;
    };
    auto pair = [](const std::string& ch) {
        return std::vector<std::string>{"press " + ch, "release " + ch};
    };
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"a", "a"},
        {"A", "A"},
        {"\xD1\x8F", "\xD1\x8F"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"Key.enter", "Key.enter"},
        {"<66>", "b"}};
    for (const auto& [key, seen_as] : keys) {
        told(key, true);
        told(key, false);
        CHECK_EQ(typed(seen_as), pair(seen_as));
    }
    f.injector->prepare_key("a", false, true);
    tap(*f.injector, "c");
    CHECK_EQ(typed("c"), pair("c"));
    CHECK(!held(VK_LSHIFT) && !held(VK_RSHIFT));
}

// Key strings as the recorder writes them, played back, are seen as the same keys again.
TEST_CASE(recorded_key_strings_play_back_as_the_same_keys) {
    Fixture f;
    Watch watch(*f.backend, true, false);
    std::vector<std::string> originals = {"Key.enter",  "Key.f9",      "Key.ctrl_r",
                                          "Key.alt_l",  "Key.shift_r", "Key.cmd",
                                          "Key.delete", "<166>",       "<251>"};
    originals.insert(originals.end(), kCharacters.begin(), kCharacters.end());

    auto record = [&](const std::vector<std::pair<std::string, bool>>& presses) {
        for (const auto& [key, down] : presses) play(*f.injector, key, down);
        std::vector<std::pair<std::string, bool>> recorded;
        for (const std::string& s : watch.take_through("release " + presses.back().first)) {
            const bool down = s.starts_with("press ");
            recorded.emplace_back(s.substr(down ? 6 : 8), down);
        }
        return recorded;
    };
    std::vector<std::pair<std::string, bool>> first_presses;
    for (const std::string& key : originals) {
        first_presses.emplace_back(key, true);
        first_presses.emplace_back(key, false);
    }
    const auto first = record(first_presses);
    const auto second = record(first);
    CHECK(first.size() >= first_presses.size());
    CHECK_EQ(second, first);
    // Names and other keys come back as recorded: the left Alt as Key.alt, "<166>" as itself.
    CHECK(std::count(first.begin(), first.end(), std::pair<std::string, bool>("Key.alt", true)));
    CHECK(std::count(first.begin(), first.end(), std::pair<std::string, bool>("<166>", true)));
}

TEST_CASE(unknown_keys_and_buttons_are_refused_in_russian) {
    Fixture f;
    for (const char* text : {"ab", "", "Key.nosuchkey", "<0>", "<255>", "<12x>"}) {
        try {
            f.injector->text_key(text, true);
            CHECK(!"text_key accepted a text it cannot press");
        } catch (const platform::InputError& e) {
            CHECK(std::string(e.what()).find("клавиш") != std::string::npos);
        }
    }
    bool refused = false;
    try {
        f.injector->special_key("nosuchkey", true);
    } catch (const platform::InputError&) {
        refused = true;
    }
    CHECK(refused);
    refused = false;
    try {
        f.injector->button("Left", true);
    } catch (const platform::InputError&) {
        refused = true;
    }
    CHECK(refused);
    for (const char* button : {"left", "right", "middle", "x1", "x2"})
        CHECK(f.injector->has_button(button));
    CHECK(!f.injector->has_button("Left"));
    CHECK(f.injector->has_special_key("ctrl_l"));
    CHECK(!f.injector->has_special_key("Enter"));
}

TEST_CASE(buttons_wheel_and_cursor_position) {
    Fixture f;
    Watch watch(*f.backend, false, true);
    // What the hooks report after the pointer was put somewhere, leaving out any move that
    // putting it there caused.
    auto clicks_and_scrolls = [&](const std::vector<std::string>& expected) {
        std::vector<std::string> seen = watch.take_through(expected.back());
        std::erase_if(seen, [](const std::string& s) { return s.starts_with("move"); });
        return seen;
    };
    f.injector->set_cursor_pos(200, 150);
    CHECK_EQ(f.injector->cursor_pos(), std::make_pair(200, 150));

    std::vector<std::string> expected;
    for (const char* button : {"left", "right", "middle", "x1", "x2"}) {
        f.injector->button(button, true);
        f.injector->button(button, false);
        expected.push_back(std::string("click 200 150 ") + button + " down");
        expected.push_back(std::string("click 200 150 ") + button + " up");
    }
    CHECK_EQ(clicks_and_scrolls(expected), expected);

    expected.clear();
    for (auto [dx, dy] : {std::pair{0, 1}, {0, -1}, {0, 3}, {2, 0}, {-1, 0}, {1, -2}}) {
        f.injector->scroll(dx, dy);
        // One event per direction, vertical first.
        if (dy) expected.push_back("scroll 200 150 0 " + std::to_string(dy));
        if (dx) expected.push_back("scroll 200 150 " + std::to_string(dx) + " 0");
    }
    CHECK_EQ(clicks_and_scrolls(expected), expected);

    // Fine wheels: halves add up to a step; a turn back starts afresh.
    for (int delta : {60, 60, 60, -120})
        send_raw(raw_mouse(MOUSEEVENTF_WHEEL, static_cast<DWORD>(delta)));
    expected = {"scroll 200 150 0 1", "scroll 200 150 0 -1"};
    CHECK_EQ(clicks_and_scrolls(expected), expected);

    // A move the pointer makes is reported where the cursor then is.
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    auto normalized = [](int v, int size) {
        return static_cast<LONG>(((v << 16) + size - 1) / size);
    };
    send_raw(raw_mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 0, normalized(321, width),
                       normalized(123, height)));
    CHECK_EQ(watch.take_through("move 321 123"), std::vector<std::string>{"move 321 123"});
    CHECK_EQ(f.injector->cursor_pos(), std::make_pair(321, 123));

    f.injector->set_cursor_pos(5, 6);
    f.injector->button("left", true);
    f.injector->button("left", false);
    expected = {"click 5 6 left down", "click 5 6 left up"};
    CHECK_EQ(clicks_and_scrolls(expected), expected);
}

TEST_CASE(event_times_are_wall_clock_microseconds_of_the_event) {
    Fixture f;
    Watch watch(*f.backend);
    const EventTime before = wall_us();
    tap(*f.injector, "Key.f5");
    f.injector->scroll(0, 1);
    const EventTime after = wall_us();
    const std::vector<Seen> seen = watch.take(3);
    CHECK_EQ(seen.size(), 3u);
    constexpr EventTime kSlack = 20000;  // the system's millisecond tick, where it is used
    for (const Seen& s : seen) {
        CHECK(s.time >= before - kSlack);
        CHECK(s.time <= after + kSlack);
    }
}

// The hooks only queue, so a callback that takes its time does not hold up the input: SendInput
// waits for the hooks to return, and it returns at once.
TEST_CASE(a_slow_consumer_does_not_slow_the_hooks) {
    Fixture f;
    constexpr auto kCallback = 150ms;
    std::mutex mutex;
    std::vector<std::pair<std::string, EventTime>> seen;
    auto slow = [&](const std::string& what) {
        return [&, what](const Key& key, EventTime time) {
            std::this_thread::sleep_for(kCallback);
            std::lock_guard lock(mutex);
            seen.emplace_back(what + key_string(key), time);
        };
    };
    auto listener = f.backend->create_keyboard_listener({slow("press "), slow("release ")});
    listener->start();

    std::vector<std::string> expected;
    std::vector<EventTime> sent_at;
    double slowest_ms = 0;
    for (int i = 0; i < 4; ++i) {
        for (bool down : {true, false}) {
            const EventTime start = wall_us();
            f.injector->text_key("q", down);
            const EventTime took = wall_us() - start;
            slowest_ms = std::max(slowest_ms, static_cast<double>(took) / 1000.0);
            sent_at.push_back(start);
            expected.push_back(std::string(down ? "press " : "release ") + "q");
        }
    }
    std::printf("  slowest SendInput with a %lld ms callback: %.2f ms (goal: < 75 ms)\n",
                static_cast<long long>(kCallback.count()), slowest_ms);
    CHECK(slowest_ms < 75.0);

    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(100ms);
        std::lock_guard lock(mutex);
        if (seen.size() >= expected.size()) break;
    }
    listener->stop();
    std::vector<std::string> texts;
    for (size_t i = 0; i < seen.size(); ++i) {
        texts.push_back(seen[i].first);
        // Stamped when the hook ran, not when the late callback did.
        CHECK(seen[i].second - sent_at[i] < 50000);
    }
    CHECK_EQ(texts, expected);
}

TEST_CASE(after_stop_no_callback_runs) {
    Fixture f;
    std::atomic<int> calls = 0;
    std::atomic<bool> in_callback = false;
    auto listener = f.backend->create_keyboard_listener({[&](const Key&, EventTime) {
                                                             in_callback = true;
                                                             std::this_thread::sleep_for(100ms);
                                                             ++calls;
                                                             in_callback = false;
                                                         },
                                                         {}});
    listener->start();
    for (int i = 0; i < 5; ++i) tap(*f.injector, "Key.f6");
    while (calls == 0 && !in_callback) std::this_thread::sleep_for(1ms);
    listener->stop();
    CHECK(!in_callback);
    const int at_stop = calls;
    CHECK(at_stop < 5);
    tap(*f.injector, "Key.f6");
    std::this_thread::sleep_for(300ms);
    CHECK_EQ(calls.load(), at_stop);
    listener->stop();  // again: nothing happens

    // Started again, it listens again; two listeners both hear every key.
    calls = 0;
    std::atomic<int> other_calls = 0;
    auto other =
        f.backend->create_keyboard_listener({[&](const Key&, EventTime) { ++other_calls; }, {}});
    other->start();
    listener->start();
    tap(*f.injector, "Key.f6");
    for (int i = 0; i < 100 && (calls == 0 || other_calls == 0); ++i)
        std::this_thread::sleep_for(10ms);
    CHECK_EQ(calls.load(), 1);
    CHECK_EQ(other_calls.load(), 1);
    listener->stop();
    other->stop();
}

// What a run pressed and did not release, let go of at once: a key with Shift added, one typed
// as a character off the layout, a modifier and two buttons. A key released before stays up.
TEST_CASE(release_held_lets_go_of_what_it_pressed) {
    Fixture f;
    Watch watch(*f.backend, true, false);
    f.injector->set_cursor_pos(300, 300);
    play(*f.injector, "Key.ctrl", true);
    play(*f.injector, "A", true);
    play(*f.injector, "\xF0\x9F\x98\x80", true);  // off every layout: typed as a character
    tap(*f.injector, "x");
    f.injector->button("left", true);
    f.injector->button("right", true);
    watch.take_through("release x");
    CHECK(held(VK_LCONTROL) && held('A') && held(VK_LBUTTON) && held(VK_RBUTTON));

    f.injector->release_held();
    std::vector<std::string> seen = watch.take_through("release \xF0\x9F\x98\x80");
    std::sort(seen.begin(), seen.end());
    CHECK_EQ(seen, (std::vector<std::string>{"release A", "release Key.ctrl",
                                             "release \xF0\x9F\x98\x80"}));
    CHECK(!held(VK_LCONTROL) && !held('A') && !held(VK_LBUTTON) && !held(VK_RBUTTON));
    CHECK(!held(VK_LSHIFT) && !held(VK_RSHIFT));
}

// A window of ours, as recording notes it and playback finds it: its program, class, title and
// client area, also after it has moved; activated, it has the focus.
TEST_CASE(desktop_windows_name_and_find_a_window) {
    Fixture f;
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VzWindowsTest";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(
        0, L"VzWindowsTest", L"\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442 1",
        WS_OVERLAPPEDWINDOW, 200, 150, 400, 300, nullptr, nullptr, wc.hInstance, nullptr);
    CHECK(hwnd != nullptr);
    ShowWindow(hwnd, SW_SHOW);
    const auto pump = [] {
        MSG msg;
        for (int i = 0; i < 20; ++i) {
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            std::this_thread::sleep_for(10ms);
        }
    };
    pump();
    const auto desktop = f.backend->create_desktop_windows();
    const uint64_t handle = reinterpret_cast<uintptr_t>(hwnd);
    const auto ours = [&] {
        for (const platform::WindowInfo& w : desktop->windows())
            if (w.handle == handle) return std::optional<platform::WindowInfo>(w);
        return std::optional<platform::WindowInfo>();
    };
    std::optional<platform::WindowInfo> w = ours();
    CHECK(w.has_value());
    if (!w) return;
    CHECK_EQ(w->window_class, std::string("VzWindowsTest"));
    CHECK_EQ(w->title,
             std::string("\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82 1"));
    CHECK(platform::choose_window({*w}, {"TEST_WIN_INPUT.EXE", "VzWindowsTest", ""}) != nullptr);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    CHECK_EQ(std::make_pair(w->client_x, w->client_y),
             std::make_pair(int(origin.x), int(origin.y)));
    const std::optional<platform::WindowInfo> at = desktop->window_at(origin.x + 10, origin.y + 10);
    CHECK(at && at->handle == handle);

    SetWindowPos(hwnd, nullptr, 420, 260, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    pump();
    w = desktop->window(handle);
    CHECK(w && w->client_x == origin.x + 220 && w->client_y == origin.y + 110);

    CHECK(desktop->activate(handle));
    const std::optional<platform::WindowInfo> focus = desktop->focused_window();
    CHECK(focus && focus->handle == handle);
    DestroyWindow(hwnd);
    pump();
    CHECK(!desktop->window(handle));
}

CHECK_MAIN("test_win_input")
