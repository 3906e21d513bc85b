#pragma once

// A desktop of our own for tests: events pushed by the test reach the listeners on a thread of
// their own, like a real listener's, and every injector call is logged in order.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/input.h"

namespace platform {

class FakeListener;

class FakeBackend : public InputBackend {
public:
    FakeBackend();
    ~FakeBackend() override;

    // --- InputBackend
    std::string unavailable_reason() const override;
    std::unique_ptr<Listener> create_keyboard_listener(KeyboardCallbacks callbacks) override;
    std::unique_ptr<Listener> create_mouse_listener(MouseCallbacks callbacks) override;
    std::unique_ptr<InputInjector> create_injector() override;
    std::unique_ptr<DesktopWindows> create_desktop_windows() override;
    bool set_autostart(bool enable, const std::string& app_name, const std::string& exe_path,
                       std::string* error) override;

    // --- driven by tests: delivered to every started listener of that kind, in order
    void key_down(const Key& key, EventTime at = 0);
    void key_up(const Key& key, EventTime at = 0);
    void mouse_move(int x, int y, EventTime at = 0);
    void mouse_button(int x, int y, const std::string& button, bool down, EventTime at = 0);
    void mouse_scroll(int x, int y, int dx, int dy, EventTime at = 0);
    // Blocks until every event pushed so far has been handed to the callbacks.
    void wait_delivered();

    static Key special(const std::string& name);
    static Key character(const std::string& ch);

    // --- injector log: "move x y", "button left down", "scroll dx dy", "special enter up",
    // "text a down"
    std::vector<std::string> calls() const;
    void clear_calls();
    std::pair<int, int> cursor() const;
    void set_cursor(int x, int y);
    // Called inside every injector call (with the log entry), e.g. to take timestamps.
    void set_call_hook(std::function<void(const std::string&)> hook);
    // Called inside prepare_key, with "text a down" or "special enter up": it makes no input, and
    // is neither logged nor passed to the call hook.
    void set_prepare_hook(std::function<void(const std::string&)> hook);
    // Texts that text_key refuses with InputError.
    void set_unpressable_texts(std::set<std::string> texts);
    // Makes unavailable_reason() non-empty, as on a desktop without global input.
    void set_unavailable(const std::string& reason);
    // How many listeners are started right now.
    int active_listeners() const;

    // --- desktop windows, each a client area of the given size; a new one opens on top. The
    // handles count from 1. Activating a window logs "activate <title>" among the injector calls.
    uint64_t open_window(const std::string& program, const std::string& window_class,
                         const std::string& title, int x, int y, int width = 400, int height = 300);
    void move_window(uint64_t handle, int x, int y);
    void close_window(uint64_t handle);
    void retitle_window(uint64_t handle, const std::string& title);
    // Raises the window and gives it the focus, as a click on it would.
    void focus_window(uint64_t handle);
    // How many times a window was looked up at a point or for the focus.
    int window_lookups() const;
    // While held, lookups at a point or for the focus wait (a desktop that is slow to answer).
    void hold_window_lookups(bool held);
    // How many times the whole desktop's windows were listed.
    int desktop_listings() const;

    // --- autostart: entries by application name, the executable each one starts
    std::map<std::string, std::string> autostart_entries() const;
    void set_autostart_entries(std::map<std::string, std::string> entries);
    // Makes set_autostart fail with this reason, as when the entry cannot be written; empty
    // lets it succeed again.
    void set_autostart_failure(const std::string& reason);

private:
    friend class FakeListener;
    friend class FakeInjector;
    friend class FakeWindows;
    friend class FakeFocusWatch;
    struct FakeWindow {
        WindowInfo info;
        int width = 0;
        int height = 0;
    };
    // With the desk mutex held.
    FakeWindow* _window(uint64_t handle);
    void _log(const std::string& entry);
    void _post(const std::function<void(FakeListener&)>& event, bool keyboard);

    mutable std::mutex _mutex;
    std::condition_variable _delivered;  // a listener is through with an event
    int _awaiting_delivery = 0;          // threads in wait_delivered()
    std::vector<FakeListener*> _listeners;
    std::vector<std::string> _calls;
    std::function<void(const std::string&)> _hook;
    std::function<void(const std::string&)> _prepare_hook;
    std::set<std::string> _unpressable;
    std::string _unavailable;
    std::map<std::string, std::string> _autostart;
    std::string _autostart_failure;
    // The desktop's windows have a lock of their own, so that lookups do not hold up the
    // listeners, as a real desktop does not.
    mutable std::mutex _desk_mutex;
    std::condition_variable _desk_cv;
    std::vector<FakeWindow> _windows;  // bottom first
    uint64_t _next_handle = 1;
    uint64_t _focused = 0;
    // Read at each key press: apart from the counters that lookups write.
    alignas(64) std::atomic<uint64_t> _focus_moves{0};
    alignas(64) bool _lookups_held = false;
    int _window_lookups = 0;
    int _desktop_listings = 0;
    int _cursor_x = 0;
    int _cursor_y = 0;
};

}  // namespace platform
