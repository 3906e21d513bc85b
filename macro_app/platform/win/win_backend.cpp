// Global input on Windows: low-level hooks for listening, SendInput for injecting.

#include <windows.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop_windows_win.h"
#include "platform/autostart.h"
#include "platform/input.h"
#include "win_keys.h"
#include "win_text.h"

namespace platform {

namespace {

using win::CharacterKey;
using win::KeyReporter;
using win::KeySample;

std::string with_code(const std::string& text, DWORD code) {
    return text + " (код ошибки " + std::to_string(code) + ").";
}

EventTime wall_clock_us() {
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    const int64_t ticks = (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    constexpr int64_t kUnixEpoch = 116444736000000000;  // 1970-01-01 in 100 ns since 1601
    return (ticks - kUnixEpoch) / 10;
}

// The hooks are called right after the event, so the precise clock at that moment is the best
// stamp. When a hook runs late (a busy system), the event's own millisecond time says by how much.
EventTime event_time(DWORD event_tick) {
    const EventTime now = wall_clock_us();
    const DWORD lag_ms = GetTickCount() - event_tick;
    constexpr DWORD kTickJitterMs = 50;
    constexpr DWORD kPlausibleLagMs = 10000;
    if (lag_ms > kTickJitterMs && lag_ms < kPlausibleLagMs) return now - EventTime(lag_ms) * 1000;
    return now;
}

// Without it Windows scales coordinates for DPI-unaware processes, and what the hooks report
// would not be where SetCursorPos puts the pointer on a scaled monitor.
void make_process_dpi_aware() {
    static std::once_flag once;
    std::call_once(once, [] {
        using SetContext = BOOL(WINAPI*)(HANDLE);
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        auto set_context = reinterpret_cast<SetContext>(
            reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
        if (set_context) {
            const auto kPerMonitorV2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));
            const auto kPerMonitor = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3));
            // Access denied: the awareness is already set (Qt sets per-monitor itself).
            if (set_context(kPerMonitorV2) || set_context(kPerMonitor) ||
                GetLastError() == ERROR_ACCESS_DENIED)
                return;
        }
        using SetAwareness = HRESULT(WINAPI*)(int);
        if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
            auto set_awareness = reinterpret_cast<SetAwareness>(
                reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")));
            constexpr int kProcessPerMonitorDpiAware = 2;
            if (set_awareness) {
                const HRESULT hr = set_awareness(kProcessPerMonitorDpiAware);
                if (SUCCEEDED(hr) || hr == E_ACCESSDENIED) return;
            }
        }
        SetProcessDPIAware();
    });
}

// ---------------------------------------------------------------------------------------------
// Listening

// What a hook procedure takes from one event.
struct HookEvent {
    WPARAM message = 0;
    DWORD code = 0;  // keyboard: virtual key; mouse: mouseData
    DWORD scan = 0;
    DWORD flags = 0;
    POINT pt{};
    HKL layout = nullptr;
    uint8_t modifiers = 0;
    EventTime time = 0;
};

using Deliver = std::function<void(const HookEvent&)>;

// Shared by a listener, its hook thread and its consumer thread; the consumer may outlive the
// listener when the listener is stopped from one of its own callbacks.
struct HookQueue {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<HookEvent> events;
    bool quit = false;
    Deliver deliver;

    void push(const HookEvent& event) {
        {
            std::lock_guard lock(mutex);
            events.push_back(event);
        }
        cv.notify_one();
    }
};

// The queue of the hook installed on this thread.
thread_local HookQueue* t_hook_queue = nullptr;

// Windows removes a low-level hook that is slow to return, so the hook procedures only stamp and
// queue the event; the callbacks run on the consumer thread.
LRESULT CALLBACK keyboard_hook(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION && t_hook_queue) {
        const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
        HookEvent event;
        event.time = event_time(info->time);
        event.message = wparam;
        event.code = info->vkCode;
        event.scan = info->scanCode;
        event.flags = info->flags;
        event.layout = win::foreground_layout();
        event.modifiers = win::held_modifiers();
        t_hook_queue->push(event);
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK mouse_hook(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION && t_hook_queue) {
        const auto* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam);
        HookEvent event;
        event.time = event_time(info->time);
        event.message = wparam;
        event.code = info->mouseData;
        event.flags = info->flags;
        event.pt = info->pt;
        t_hook_queue->push(event);
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

void consume(std::shared_ptr<HookQueue> queue) {
    std::unique_lock lock(queue->mutex);
    for (;;) {
        queue->cv.wait(lock, [&] { return queue->quit || !queue->events.empty(); });
        if (queue->quit) return;
        const HookEvent event = queue->events.front();
        queue->events.pop_front();
        lock.unlock();
        queue->deliver(event);
        lock.lock();
    }
}

class HookListener : public Listener {
public:
    // `make_deliver` gives the event handler of one run, with fresh state.
    HookListener(int hook_type, std::function<Deliver()> make_deliver)
        : _hook_type(hook_type), _make_deliver(std::move(make_deliver)) {}
    ~HookListener() override { stop(); }

    void start() override {
        std::lock_guard control(_control);
        if (_queue) return;
        auto queue = std::make_shared<HookQueue>();
        queue->deliver = _make_deliver();

        std::promise<std::pair<DWORD, DWORD>> installed;  // thread id, error code
        auto result = installed.get_future();
        std::thread hook_thread(_run_hooks, queue, _hook_type, std::move(installed));
        const auto [thread_id, error] = result.get();
        if (error) {
            hook_thread.join();
            throw InputError(with_code(_hook_type == WH_KEYBOARD_LL
                                           ? "Не удалось перехватить ввод с клавиатуры"
                                           : "Не удалось перехватить ввод мыши",
                                       error));
        }
        _hook_thread = std::move(hook_thread);
        _hook_thread_id = thread_id;
        _consumer = std::thread(consume, queue);
        _queue = std::move(queue);
    }

    void stop() override {
        std::lock_guard control(_control);
        if (!_queue) return;
        // Posting fails only while the thread's queue is busy being created or the thread is gone.
        for (int i = 0; i < 1000 && !PostThreadMessageW(_hook_thread_id, WM_QUIT, 0, 0); ++i)
            Sleep(1);
        _hook_thread.join();
        {
            std::lock_guard lock(_queue->mutex);
            _queue->quit = true;
            _queue->events.clear();
        }
        _queue->cv.notify_all();
        if (_consumer.get_id() == std::this_thread::get_id())
            _consumer.detach();
        else
            _consumer.join();
        _queue.reset();
    }

private:
    // The hook thread: low-level hooks are called through the message loop of the thread that
    // installed them.
    static void _run_hooks(std::shared_ptr<HookQueue> queue, int type,
                           std::promise<std::pair<DWORD, DWORD>> installed) {
        MSG msg;
        PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // creates the queue
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
        t_hook_queue = queue.get();
        HHOOK hook = SetWindowsHookExW(type, type == WH_KEYBOARD_LL ? keyboard_hook : mouse_hook,
                                       GetModuleHandleW(nullptr), 0);
        if (!hook) {
            const DWORD error = GetLastError();
            installed.set_value({0, error ? error : ERROR_GEN_FAILURE});
            return;
        }
        installed.set_value({GetCurrentThreadId(), 0});
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        }
        UnhookWindowsHookEx(hook);
        t_hook_queue = nullptr;
    }

    const int _hook_type;
    const std::function<Deliver()> _make_deliver;
    std::mutex _control;
    std::shared_ptr<HookQueue> _queue;
    std::thread _hook_thread;
    DWORD _hook_thread_id = 0;
    std::thread _consumer;
};

Deliver keyboard_delivery(const KeyboardCallbacks& callbacks) {
    auto reporter = std::make_shared<KeyReporter>(GetKeyState(VK_CAPITAL) & 1);
    return [callbacks, reporter](const HookEvent& event) {
        KeySample sample;
        sample.vk = event.code;
        sample.scan = event.scan;
        sample.flags = event.flags;
        sample.down = event.message == WM_KEYDOWN || event.message == WM_SYSKEYDOWN;
        sample.modifiers = event.modifiers;
        sample.layout = event.layout;
        const std::optional<Key> key = reporter->report(sample);
        if (!key) return;
        const auto& callback = sample.down ? callbacks.on_press : callbacks.on_release;
        if (callback) callback(*key, event.time);
    };
}

// Wheels with fine steps report fractions of WHEEL_DELTA; whole steps are reported once they add
// up, and a turn the other way starts afresh.
struct WheelSum {
    int sum = 0;
    int steps(int delta) {
        if ((sum > 0 && delta < 0) || (sum < 0 && delta > 0)) sum = 0;
        sum += delta;
        const int whole = sum / WHEEL_DELTA;
        sum -= whole * WHEEL_DELTA;
        return whole;
    }
};

Deliver mouse_delivery(const MouseCallbacks& callbacks) {
    auto wheels = std::make_shared<std::array<WheelSum, 2>>();  // vertical, horizontal
    return [callbacks, wheels](const HookEvent& event) {
        const int x = event.pt.x;
        const int y = event.pt.y;
        auto click = [&](const char* button, bool down) {
            if (callbacks.on_click) callbacks.on_click(x, y, button, down, event.time);
        };
        switch (event.message) {
            case WM_MOUSEMOVE:
                if (callbacks.on_move) callbacks.on_move(x, y, event.time);
                break;
            case WM_LBUTTONDOWN:
            case WM_LBUTTONUP:
                click("left", event.message == WM_LBUTTONDOWN);
                break;
            case WM_RBUTTONDOWN:
            case WM_RBUTTONUP:
                click("right", event.message == WM_RBUTTONDOWN);
                break;
            case WM_MBUTTONDOWN:
            case WM_MBUTTONUP:
                click("middle", event.message == WM_MBUTTONDOWN);
                break;
            case WM_XBUTTONDOWN:
            case WM_XBUTTONUP:
                click(HIWORD(event.code) == XBUTTON2 ? "x2" : "x1",
                      event.message == WM_XBUTTONDOWN);
                break;
            case WM_MOUSEWHEEL:
            case WM_MOUSEHWHEEL: {
                const bool horizontal = event.message == WM_MOUSEHWHEEL;
                const int steps =
                    (*wheels)[horizontal].steps(static_cast<short>(HIWORD(event.code)));
                if (steps && callbacks.on_scroll)
                    callbacks.on_scroll(x, y, horizontal ? steps : 0, horizontal ? 0 : steps,
                                        event.time);
                break;
            }
            default:
                break;
        }
    };
}

// ---------------------------------------------------------------------------------------------
// Injecting

struct ButtonFlags {
    std::string_view name;
    DWORD down;
    DWORD up;
    DWORD data;
};

constexpr ButtonFlags kButtons[] = {
    {"left", MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 0},
    {"right", MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, 0},
    {"middle", MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, 0},
    {"x1", MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP, XBUTTON1},
    {"x2", MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP, XBUTTON2},
};

const ButtonFlags* find_button(std::string_view name) {
    for (const ButtonFlags& button : kButtons)
        if (button.name == name) return &button;
    return nullptr;
}

// The largest wheel amount one event carries: the hooks and window messages read it as a short.
constexpr int kMaxWheelSteps = 0x7FFF / WHEEL_DELTA;

class WinInjector : public InputInjector {
public:
    void set_cursor_pos(int x, int y) override {
        if (!SetCursorPos(x, y))
            throw InputError(with_code("Не удалось переместить указатель мыши", GetLastError()));
    }

    std::pair<int, int> cursor_pos() override {
        POINT pt;
        if (!GetCursorPos(&pt))
            throw InputError(
                with_code("Не удалось узнать положение указателя мыши", GetLastError()));
        return {pt.x, pt.y};
    }

    bool has_button(const std::string& name) const override { return find_button(name); }

    void button(const std::string& name, bool down) override {
        const ButtonFlags* button = find_button(name);
        if (!button) throw InputError("Неизвестная кнопка мыши: «" + name + "».");
        _send({_mouse_input(down ? button->down : button->up, button->data)});
        std::erase(_held_buttons, button);
        if (down) _held_buttons.push_back(button);
    }

    void scroll(int dx, int dy) override {
        std::vector<INPUT> inputs;
        auto add = [&](DWORD flag, int steps) {
            while (steps) {
                const int part = std::clamp(steps, -kMaxWheelSteps, kMaxWheelSteps);
                inputs.push_back(_mouse_input(flag, static_cast<DWORD>(part * WHEEL_DELTA)));
                steps -= part;
            }
        };
        add(MOUSEEVENTF_WHEEL, dy);
        add(MOUSEEVENTF_HWHEEL, dx);
        _send(inputs);
    }

    bool has_special_key(const std::string& name) const override { return find_special_key(name); }

    void special_key(const std::string& name, bool down) override {
        const SpecialKey* key = find_special_key(name);
        if (!key) throw InputError("Неизвестная клавиша: «" + name + "».");
        _send({_key_input(key->win_vk, down)});
        _held_vk[key->win_vk & 0xFF] = down;
    }

    void text_key(const std::string& text, bool down) override {
        if (std::optional<uint32_t> vk = parse_key_code_text(text); vk && *vk >= 1 && *vk <= 254) {
            _send({_key_input(*vk, down)});
            _held_vk[*vk] = down;
            return;
        }
        std::optional<std::wstring> units = win::single_character(text);
        if (!units || (*units)[0] == 0)
            throw InputError("Не удалось нажать клавишу «" + text +
                             "»: ожидается один символ или код клавиши вида <N>.");
        const HKL layout = win::foreground_layout();
        const CharacterKey key = win::character_key(*units, GetKeyState(VK_CAPITAL) & 1, layout);
        if (key.unicode) {
            std::vector<INPUT> inputs;
            for (wchar_t unit : key.units) inputs.push_back(_unicode_input(unit, down));
            _send(inputs);
            std::erase(_held_units, key.units);
            if (down) _held_units.push_back(key.units);
            return;
        }
        if (!down) {
            _send({_key_input(key.vk, false)});
        } else {
            _send(_with_modifiers(key));
        }
        _held_vk[key.vk & 0xFF] = down;
    }

    // By what was sent, not by the text: a release step may meet another layout than its press.
    void release_held() override {
        std::vector<INPUT> inputs;
        for (UINT vk = 1; vk < _held_vk.size(); ++vk)
            if (_held_vk[vk]) inputs.push_back(_key_input(vk, false));
        for (const std::wstring& units : _held_units)
            for (wchar_t unit : units) inputs.push_back(_unicode_input(unit, false));
        for (const ButtonFlags* button : _held_buttons)
            inputs.push_back(_mouse_input(button->up, button->data));
        _held_vk = {};
        _held_units.clear();
        _held_buttons.clear();
        _send(inputs);
    }

private:
    // The key with the modifiers it needs: Shift set exactly as needed, Ctrl and Alt added when
    // needed (held ones stay, as the user's shortcut); whatever was changed is put back after.
    std::vector<INPUT> _with_modifiers(const CharacterKey& key) {
        std::vector<INPUT> before;
        std::vector<INPUT> after;
        auto need = [&](UINT left, UINT right, bool needed, bool release_unneeded) {
            const bool held_left = _held(left);
            const bool held_right = _held(right);
            if (needed && !held_left && !held_right) {
                before.push_back(_key_input(left, true));
                after.push_back(_key_input(left, false));
            } else if (!needed && release_unneeded) {
                for (UINT vk : {left, right}) {
                    if (!(vk == left ? held_left : held_right)) continue;
                    before.push_back(_key_input(vk, false));
                    after.push_back(_key_input(vk, true));
                }
            }
        };
        need(VK_LSHIFT, VK_RSHIFT, key.modifiers & win::kShift, true);
        need(VK_LCONTROL, VK_RCONTROL, key.modifiers & win::kCtrl, false);
        need(VK_LMENU, VK_RMENU, key.modifiers & win::kAlt, false);
        std::vector<INPUT> inputs = std::move(before);
        inputs.push_back(_key_input(key.vk, true));
        inputs.insert(inputs.end(), after.rbegin(), after.rend());
        return inputs;
    }

    // Our own presses are known exactly; for keys we never sent, the system's state.
    bool _held(UINT vk) const {
        return _sent[vk] ? _down[vk] : (GetAsyncKeyState(static_cast<int>(vk)) & 0x8000) != 0;
    }

    INPUT _key_input(UINT vk, bool down) {
        _sent[vk & 0xFF] = true;
        _down[vk & 0xFF] = down;
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = static_cast<WORD>(vk);
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyExW(vk, MAPVK_VK_TO_VSC, _layout()));
        input.ki.dwFlags =
            (win::is_extended_vk(vk) ? KEYEVENTF_EXTENDEDKEY : 0) | (down ? 0 : KEYEVENTF_KEYUP);
        return input;
    }

    static HKL _layout() { return win::foreground_layout(); }

    static INPUT _unicode_input(wchar_t unit, bool down) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wScan = unit;
        input.ki.dwFlags = KEYEVENTF_UNICODE | (down ? 0 : KEYEVENTF_KEYUP);
        return input;
    }

    static INPUT _mouse_input(DWORD flags, DWORD data) {
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = flags;
        input.mi.mouseData = data;
        return input;
    }

    static void _send(std::vector<INPUT> inputs) {
        if (inputs.empty()) return;
        const UINT count = static_cast<UINT>(inputs.size());
        if (SendInput(count, inputs.data(), sizeof(INPUT)) != count)
            throw InputError(with_code("Система не приняла синтетический ввод", GetLastError()));
    }

    std::array<bool, 256> _sent{};
    std::array<bool, 256> _down{};
    // What the macro pressed and has not released; the modifiers that _with_modifiers adds and
    // puts back are not among them.
    std::array<bool, 256> _held_vk{};
    std::vector<std::wstring> _held_units;
    std::vector<const ButtonFlags*> _held_buttons;
};

class WinBackend : public InputBackend {
public:
    std::string unavailable_reason() const override { return {}; }

    std::unique_ptr<Listener> create_keyboard_listener(KeyboardCallbacks callbacks) override {
        return std::make_unique<HookListener>(WH_KEYBOARD_LL,
                                              [callbacks] { return keyboard_delivery(callbacks); });
    }

    std::unique_ptr<Listener> create_mouse_listener(MouseCallbacks callbacks) override {
        return std::make_unique<HookListener>(WH_MOUSE_LL,
                                              [callbacks] { return mouse_delivery(callbacks); });
    }

    std::unique_ptr<InputInjector> create_injector() override {
        return std::make_unique<WinInjector>();
    }

    std::unique_ptr<DesktopWindows> create_desktop_windows() override {
        return win::create_desktop_windows();
    }

    bool set_autostart(bool enable, const std::string& app_name, const std::string& exe_path,
                       std::string* error) override {
        return platform::set_autostart(enable, app_name, exe_path, error);
    }
};

}  // namespace

std::unique_ptr<InputBackend> create_input_backend() {
    make_process_dpi_aware();
    return std::make_unique<WinBackend>();
}

}  // namespace platform
