/*
 * Listens to keyboard or mouse input through a low-level hook and turns the events into the
 * caller's callbacks. Each run has a hook thread and a consumer thread that share one HookQueue,
 * together with a delivery function made afresh for that run. The delivery functions hold the
 * state that spans events: the key reporter for the keyboard, the wheel sums for the mouse.
 * start() returns once the hook is known to be installed, and stop() takes both threads down in
 * order.
 */
#include "hook_listener.h"

#include <windows.h>

#include <array>
#include <optional>
#include <thread>

#include "hooks.h"
#include "win_keys.h"
#include "win_text.h"

namespace platform::win {

namespace {

// A non-null `_queue` means that a run is on, which makes a second start() or stop() do nothing.
// `_control` keeps the two from overlapping.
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
        std::thread hook_thread(run_hooks, queue, _hook_type, std::move(installed));
        // Waits for the hook thread to report its id or an error code. On an error no member has
        // been set yet, so the listener stays stopped and start() can be tried again.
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
            // The hook thread has ended by now. Events still in the queue are dropped, not
            // delivered.
            std::lock_guard lock(_queue->mutex);
            _queue->quit = true;
            _queue->events.clear();
        }
        _queue->cv.notify_all();
        // A callback may itself call stop(), and a thread cannot join itself. The detached
        // consumer has its own shared_ptr to the queue, so the queue outlives the reset below.
        if (_consumer.get_id() == std::this_thread::get_id())
            _consumer.detach();
        else
            _consumer.join();
        _queue.reset();
    }

private:
    const int _hook_type;
    const std::function<Deliver()> _make_deliver;
    std::mutex _control;
    std::shared_ptr<HookQueue> _queue;
    std::thread _hook_thread;
    DWORD _hook_thread_id = 0;
    std::thread _consumer;
};

Deliver keyboard_delivery(const KeyboardCallbacks& callbacks) {
    // The low bit of GetKeyState is the toggle state, so the reporter starts out knowing whether
    // Caps Lock is on. It is held by shared_ptr because a std::function can be copied, and the
    // copies must share one state.
    auto reporter = std::make_shared<KeyReporter>(GetKeyState(VK_CAPITAL) & 1);
    return [callbacks, reporter](const HookEvent& event) {
        KeySample sample;
        sample.vk = event.code;
        sample.scan = event.scan;
        sample.flags = event.flags;
        // With Alt held, key presses arrive as WM_SYSKEYDOWN. Any message other than these two is
        // treated as a release.
        sample.down = event.message == WM_KEYDOWN || event.message == WM_SYSKEYDOWN;
        sample.modifiers = event.modifiers;
        sample.layout = event.layout;
        const std::optional<Key> key = reporter->report(sample);
        // The reporter may have no key to give for an event; neither callback is then called.
        if (!key) return;
        const auto& callback = sample.down ? callbacks.on_press : callbacks.on_release;
        if (callback) callback(*key, event.time);
    };
}

// Wheels with fine steps report fractions of WHEEL_DELTA; whole steps are reported once they add
// up, and a turn the other way starts afresh.
struct WheelSum {
    int sum = 0;
    // Returns the whole steps and keeps the rest. With WHEEL_DELTA at 120, three turns of 50 give
    // 0, 0 and 1, leaving 30; a turn of -50 then drops the 30 and gives 0, leaving -50.
    int steps(int delta) {
        if ((sum > 0 && delta < 0) || (sum < 0 && delta > 0)) sum = 0;
        sum += delta;
        const int whole = sum / WHEEL_DELTA;
        sum -= whole * WHEEL_DELTA;
        return whole;
    }
};

Deliver mouse_delivery(const MouseCallbacks& callbacks) {
    // Each wheel has its own sum, so a sideways turn does not disturb a vertical one. Copies of
    // the handler share both sums.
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
                // The message is the same for both side buttons; the high word of the code tells
                // which one it was.
                click(HIWORD(event.code) == XBUTTON2 ? "x2" : "x1",
                      event.message == WM_XBUTTONDOWN);
                break;
            case WM_MOUSEWHEEL:
            case WM_MOUSEHWHEEL: {
                const bool horizontal = event.message == WM_MOUSEHWHEEL;
                // The high word is unsigned, and the cast brings back the sign: 65416 becomes
                // -120, one step the other way. The bool picks the sum: 0 for vertical, 1 for
                // horizontal.
                const int steps =
                    (*wheels)[horizontal].steps(static_cast<short>(HIWORD(event.code)));
                // A turn that does not yet complete a step is kept in the sum and not reported.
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

}  // namespace

std::unique_ptr<Listener> keyboard_listener(KeyboardCallbacks callbacks) {
    // The callbacks are captured by value, since the listener outlives this call, and the lambda
    // runs at each start(), so Caps Lock is read anew for every run.
    return std::make_unique<HookListener>(WH_KEYBOARD_LL,
                                          [callbacks] { return keyboard_delivery(callbacks); });
}

std::unique_ptr<Listener> mouse_listener(MouseCallbacks callbacks) {
    // Fresh wheel sums for each run: a part of a step left from before a stop() is not carried
    // over.
    return std::make_unique<HookListener>(WH_MOUSE_LL,
                                          [callbacks] { return mouse_delivery(callbacks); });
}

}  // namespace platform::win
