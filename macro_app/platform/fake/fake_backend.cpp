/*
 * Acts out a desktop and its input devices in memory, behind the platform's interfaces. The key
 * and mouse calls queue events through _post to the running listeners of that kind; each listener
 * runs its callbacks on its own thread, and wait_delivered blocks until they have caught up. What
 * an injector does becomes text entries made by _log and read back with calls. Windows are kept in
 * a list from bottom to top. That list is guarded by _desk_mutex, the listeners, log and cursor by
 * _mutex, and no function here holds both at once.
 */
#include "fake_backend.h"

#include <algorithm>

#include "platform/named_keys.h"

namespace platform {

// One thread per listener, like a real listener; events are queued to it in order.
class FakeListener : public Listener {
public:
    FakeListener(FakeBackend& backend, bool keyboard, KeyboardCallbacks kb, MouseCallbacks mouse)
        : _backend(backend), _keyboard(keyboard), _kb(std::move(kb)), _mouse(std::move(mouse)) {}
    ~FakeListener() override { stop(); }

    // Registers the listener with the backend; until then posted events pass it by. Starting one
    // that already runs does nothing.
    void start() override {
        std::lock_guard lock(_backend._mutex);
        if (_running) return;
        // Thrown before anything is changed, so the same listener can be started later. Only
        // starting checks this: listeners already running go on.
        if (!_backend._unavailable.empty()) throw InputError(_backend._unavailable);
        _running = true;
        _quit = false;
        // The new thread first needs the mutex held here, so it begins its loop only once the
        // listener is registered.
        _thread = std::thread([this] { _loop(); });
        _backend._listeners.push_back(this);
    }

    void stop() override {
        std::thread thread;
        {
            std::lock_guard lock(_backend._mutex);
            if (!_running) return;
            _running = false;
            _quit = true;
            // Off the list first, so that _post can queue nothing more to it and wait_delivered no
            // longer counts it.
            std::erase(_backend._listeners, this);
            // The thread is moved out to be joined without the mutex: the loop has to take that
            // mutex again after its current event before it can see _quit.
            thread = std::move(_thread);
        }
        _wake.notify_one();
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
        std::lock_guard lock(_backend._mutex);
        // Events that were never run are dropped here, or a later start would replay them. The
        // notification is for a wait_delivered that was waiting on this listener.
        _queue.clear();
        _backend._delivered.notify_all();
    }

    bool keyboard() const { return _keyboard; }
    const KeyboardCallbacks& kb() const { return _kb; }
    const MouseCallbacks& mouse() const { return _mouse; }

    // Called with the backend's mutex held.
    void enqueue(std::function<void(FakeListener&)> event) {
        _queue.push_back(std::move(event));
        _wake.notify_one();
    }
    // Needs the backend's mutex. An event being run has already left the queue, so an empty queue
    // alone does not mean that its callback has returned.
    bool idle() const { return _queue.empty() && !_busy; }

private:
    void _loop() {
        std::unique_lock lock(_backend._mutex);
        for (;;) {
            _wake.wait(lock, [this] { return _quit || !_queue.empty(); });
            // Checked before the queue, so stopping leaves the remaining events unrun.
            if (_quit) return;
            auto event = std::move(_queue.front());
            _queue.pop_front();
            _busy = true;
            // The callback runs without the mutex, so it may call the backend, for example to read
            // the cursor or post another event. _busy covers this gap for wait_delivered.
            lock.unlock();
            event(*this);
            lock.lock();
            _busy = false;
            // Notifies only while someone is in wait_delivered, which spares a wake-up for each
            // event otherwise.
            if (_backend._awaiting_delivery > 0) _backend._delivered.notify_all();
        }
    }

    FakeBackend& _backend;
    bool _keyboard;
    KeyboardCallbacks _kb;
    MouseCallbacks _mouse;
    std::thread _thread;
    // A wake-up of its own: with one shared by every listener each event woke all of them, and
    // how fast a benchmark's events got through depended on how those wake-ups fell.
    std::condition_variable _wake;
    std::deque<std::function<void(FakeListener&)>> _queue;
    bool _running = false;
    bool _quit = false;
    bool _busy = false;
};

namespace {

// An injector log entry of a key or button: "text a down", "button left up".
std::string pressed(const std::string& what, bool down) {
    return what + (down ? " down" : " up");
}

}  // namespace

class FakeInjector : public InputInjector {
public:
    explicit FakeInjector(FakeBackend& backend) : _backend(backend) {}

    void set_cursor_pos(int x, int y) override {
        {
            // The lock ends before _log, which takes the same non-recursive mutex.
            std::lock_guard lock(_backend._mutex);
            _backend._cursor_x = x;
            _backend._cursor_y = y;
        }
        _backend._log("move " + std::to_string(x) + " " + std::to_string(y));
    }
    std::pair<int, int> cursor_pos() override { return _backend.cursor(); }
    bool has_button(const std::string& name) const override {
        return name == "left" || name == "right" || name == "middle" || name == "x1" ||
               name == "x2";
    }
    void button(const std::string& name, bool down) override {
        _backend._log(pressed("button " + name, down));
        _hold("button " + name, down);
    }
    void scroll(int dx, int dy) override {
        _backend._log("scroll " + std::to_string(dx) + " " + std::to_string(dy));
    }
    bool has_special_key(const std::string& name) const override {
        return find_special_key(name) != nullptr;
    }
    bool prepares_keys() const override { return true; }
    void prepare_key(const std::string& name, bool special, bool down) override {
        // Preparing leaves no log entry and holds nothing; only the prepare hook hears of it, with
        // a text such as "special ctrl down". The hook is copied under the lock and called outside
        // it, so it may use the backend itself.
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard lock(_backend._mutex);
            hook = _backend._prepare_hook;
        }
        if (hook) hook(pressed((special ? "special " : "text ") + name, down));
    }
    void special_key(const std::string& name, bool down) override {
        // An unknown name throws before the log and _held are touched, so a refused key leaves no
        // trace in either.
        if (!has_special_key(name)) throw InputError("нет такой клавиши: " + name);
        _backend._log(pressed("special " + name, down));
        _hold("special " + name, down);
    }
    void text_key(const std::string& text, bool down) override {
        {
            std::lock_guard lock(_backend._mutex);
            // Applies to releases as well as presses, and comes before the entry is logged.
            if (_backend._unpressable.count(text))
                throw InputError("не удалось нажать клавишу «" + text + "»");
        }
        _backend._log(pressed("text " + text, down));
        _hold("text " + text, down);
    }
    // Newest first, each logged as its release.
    void release_held() override {
        // After "special ctrl" and then "text a" went down, this logs "text a up" and then
        // "special ctrl up".
        for (auto it = _held.rbegin(); it != _held.rend(); ++it) _backend._log(*it + " up");
        _held.clear();
    }

private:
    void _hold(const std::string& what, bool down) {
        // Removing the entry first keeps each key or button in the list once: a repeated press
        // moves it to the end and it is still released once. A release of something not held
        // changes nothing here.
        std::erase(_held, what);
        if (down) _held.push_back(what);
    }

    FakeBackend& _backend;
    std::vector<std::string> _held;  // "button left", "special ctrl", "text a", in press order
};

class FakeFocusWatch : public FocusWatch {
public:
    explicit FakeFocusWatch(const FakeBackend& backend) : _backend(backend) {}
    // An atomic read without _desk_mutex, so it answers at once even while another thread holds
    // the desktop.
    uint64_t moves() override { return _backend._focus_moves.load(); }

private:
    const FakeBackend& _backend;
};

class FakeWindows : public DesktopWindows {
public:
    explicit FakeWindows(FakeBackend& backend) : _backend(backend) {}

    std::optional<WindowInfo> window_at(int x, int y) override {
        std::unique_lock lock(_backend._desk_mutex);
        _lookup(lock);
        // From the back, so the topmost window at the point wins. The right and bottom edges are
        // outside: a window at x 100 with width 200 covers 100 to 299.
        for (auto it = _backend._windows.rbegin(); it != _backend._windows.rend(); ++it) {
            const WindowInfo& w = it->info;
            if (x >= w.client_x && y >= w.client_y && x < w.client_x + it->width &&
                y < w.client_y + it->height)
                return w;
        }
        return std::nullopt;
    }

    std::optional<WindowInfo> focused_window() override {
        std::unique_lock lock(_backend._desk_mutex);
        _lookup(lock);
        // Looks the handle up afresh; when no open window has it, as after the focused one was
        // closed, there is no focused window.
        if (FakeBackend::FakeWindow* w = _backend._window(_backend._focused)) return w->info;
        return std::nullopt;
    }

    std::unique_ptr<FocusWatch> watch_focus() override {
        return std::make_unique<FakeFocusWatch>(_backend);
    }

    std::vector<WindowInfo> windows() override {
        std::lock_guard lock(_backend._desk_mutex);
        // Counted apart from the lookups, and neither this nor window() is stopped by
        // hold_window_lookups.
        ++_backend._desktop_listings;
        std::vector<WindowInfo> out;
        for (auto it = _backend._windows.rbegin(); it != _backend._windows.rend(); ++it)
            out.push_back(it->info);
        return out;
    }

    std::optional<WindowInfo> window(uint64_t handle) override {
        std::lock_guard lock(_backend._desk_mutex);
        if (FakeBackend::FakeWindow* w = _backend._window(handle)) return w->info;
        return std::nullopt;
    }

    bool activate(uint64_t handle) override {
        std::string title;
        {
            std::lock_guard lock(_backend._desk_mutex);
            FakeBackend::FakeWindow* w = _backend._window(handle);
            if (!w) return false;
            // The title is copied because the pointer into the window list holds only under the
            // lock, which must be let go before focus_window takes it again.
            title = w->info.title;
        }
        _backend.focus_window(handle);
        _backend._log("activate " + title);
        return true;
    }

private:
    void _lookup(std::unique_lock<std::mutex>& lock) {
        // The wait lets go of _desk_mutex, so windows can still be moved, closed or focused while
        // lookups are held; the lookup then answers from the state it finds afterwards. It is
        // counted only once it gets through.
        _backend._desk_cv.wait(lock, [this] { return !_backend._lookups_held; });
        ++_backend._window_lookups;
    }

    FakeBackend& _backend;
};

FakeBackend::FakeBackend() = default;
FakeBackend::~FakeBackend() = default;

std::string FakeBackend::unavailable_reason() const {
    std::lock_guard lock(_desk_mutex);
    return _unavailable;
}

// Creating a listener does not start it. It keeps a reference to this backend, as do the injector
// and the desktop windows, so the backend must outlive them all.
std::unique_ptr<Listener> FakeBackend::create_keyboard_listener(KeyboardCallbacks callbacks) {
    return std::make_unique<FakeListener>(*this, true, std::move(callbacks), MouseCallbacks{});
}

std::unique_ptr<Listener> FakeBackend::create_mouse_listener(MouseCallbacks callbacks) {
    return std::make_unique<FakeListener>(*this, false, KeyboardCallbacks{}, std::move(callbacks));
}

std::unique_ptr<InputInjector> FakeBackend::create_injector() {
    return std::make_unique<FakeInjector>(*this);
}

std::unique_ptr<DesktopWindows> FakeBackend::create_desktop_windows() {
    return std::make_unique<FakeWindows>(*this);
}

// Call with _desk_mutex held, and drop the pointer before letting go: opening, closing or raising
// a window moves the elements of the list.
FakeBackend::FakeWindow* FakeBackend::_window(uint64_t handle) {
    for (FakeWindow& w : _windows)
        if (w.info.handle == handle) return &w;
    return nullptr;
}

uint64_t FakeBackend::open_window(const std::string& program, const std::string& window_class,
                                  const std::string& title, int x, int y, int width, int height) {
    std::lock_guard lock(_desk_mutex);
    FakeWindow w;
    w.info = WindowInfo{_next_handle++, program, window_class, title, x, y};
    w.width = width;
    w.height = height;
    // The end of the list is the top, so a new window covers the others, but it does not take the
    // focus and the focus count stays.
    _windows.push_back(w);
    return w.info.handle;
}

void FakeBackend::move_window(uint64_t handle, int x, int y) {
    std::lock_guard lock(_desk_mutex);
    if (FakeWindow* w = _window(handle)) {
        w->info.client_x = x;
        w->info.client_y = y;
    }
}

void FakeBackend::close_window(uint64_t handle) {
    std::lock_guard lock(_desk_mutex);
    std::erase_if(_windows, [handle](const FakeWindow& w) { return w.info.handle == handle; });
    // Only closing the focused window moves the count. The focus then goes to no window, not to
    // the next one down.
    if (_focused != handle) return;
    _focused = 0;
    ++_focus_moves;
}

void FakeBackend::retitle_window(uint64_t handle, const std::string& title) {
    std::lock_guard lock(_desk_mutex);
    if (FakeWindow* w = _window(handle)) w->info.title = title;
}

void FakeBackend::focus_window(uint64_t handle) {
    std::lock_guard lock(_desk_mutex);
    const auto it = std::find_if(_windows.begin(), _windows.end(),
                                 [handle](const FakeWindow& w) { return w.info.handle == handle; });
    if (it == _windows.end()) return;
    // Raises the window to the top and keeps the order of the rest: with A, B, C from bottom to
    // top, focusing A gives B, C, A.
    std::rotate(it, it + 1, _windows.end());
    _focused = handle;
    // Moves on even when the window already had the focus, which the interface allows: the count
    // says only that the focus may have moved.
    ++_focus_moves;
}

int FakeBackend::window_lookups() const {
    std::lock_guard lock(_desk_mutex);
    return _window_lookups;
}

void FakeBackend::hold_window_lookups(bool held) {
    {
        std::lock_guard lock(_desk_mutex);
        _lookups_held = held;
    }
    // Wakes every held lookup, since several threads may be waiting; when the hold is being set,
    // they find it still on and wait again.
    _desk_cv.notify_all();
}

int FakeBackend::desktop_listings() const {
    std::lock_guard lock(_desk_mutex);
    return _desktop_listings;
}

// Each listener of the kind gets its own copy of the event. With none running, the event is lost
// and not kept for a later start.
void FakeBackend::_post(const std::function<void(FakeListener&)>& event, bool keyboard) {
    // Woken under the lock: a listener may be stopping on another thread.
    std::lock_guard lock(_mutex);
    for (FakeListener* l : _listeners)
        if (l->keyboard() == keyboard) l->enqueue(event);
}

void FakeBackend::key_down(const Key& key, EventTime at) {
    _post(
        [key, at](FakeListener& l) {
            if (l.kb().on_press) l.kb().on_press(key, at);
        },
        true);
}

void FakeBackend::key_up(const Key& key, EventTime at) {
    _post(
        [key, at](FakeListener& l) {
            if (l.kb().on_release) l.kb().on_release(key, at);
        },
        true);
}

// Reports a position to the listeners only; cursor() changes through set_cursor and the injector.
void FakeBackend::mouse_move(int x, int y, EventTime at) {
    _post(
        [=](FakeListener& l) {
            if (l.mouse().on_move) l.mouse().on_move(x, y, at);
        },
        false);
}

void FakeBackend::mouse_button(int x, int y, const std::string& button, bool down, EventTime at) {
    _post(
        [=](FakeListener& l) {
            if (l.mouse().on_click) l.mouse().on_click(x, y, button, down, at);
        },
        false);
}

void FakeBackend::mouse_scroll(int x, int y, int dx, int dy, EventTime at) {
    _post(
        [=](FakeListener& l) {
            if (l.mouse().on_scroll) l.mouse().on_scroll(x, y, dx, dy, at);
        },
        false);
}

// Returns once every registered listener is idle at the same moment, or at once when there are
// none. Never call it from a listener's callback: that listener stays busy until the callback
// returns, so the wait would not end.
void FakeBackend::wait_delivered() {
    std::unique_lock lock(_mutex);
    ++_awaiting_delivery;
    _delivered.wait(lock, [this] {
        for (FakeListener* l : _listeners)
            if (!l->idle()) return false;
        return true;
    });
    --_awaiting_delivery;
}

Key FakeBackend::special(const std::string& name) {
    const SpecialKey* k = find_special_key(name);
    // A name that is not in the key table still gives a key, with the code text of 0.
    return Key{Key::Kind::special, name, key_code_text(k ? k->x11_keysym : 0)};
}

// The code is that of the first byte: 97 for "a", and 0 for an empty text.
Key FakeBackend::character(const std::string& ch) {
    return Key{Key::Kind::character, ch,
               key_code_text(ch.empty() ? 0 : static_cast<unsigned char>(ch[0]))};
}

std::vector<std::string> FakeBackend::calls() const {
    std::lock_guard lock(_mutex);
    return _calls;
}

void FakeBackend::clear_calls() {
    std::lock_guard lock(_mutex);
    _calls.clear();
}

std::pair<int, int> FakeBackend::cursor() const {
    std::lock_guard lock(_mutex);
    return {_cursor_x, _cursor_y};
}

void FakeBackend::set_cursor(int x, int y) {
    std::lock_guard lock(_mutex);
    _cursor_x = x;
    _cursor_y = y;
}

void FakeBackend::set_call_hook(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(_mutex);
    _hook = std::move(hook);
}

void FakeBackend::set_prepare_hook(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(_mutex);
    _prepare_hook = std::move(hook);
}

void FakeBackend::set_unpressable_texts(std::set<std::string> texts) {
    std::lock_guard lock(_mutex);
    _unpressable = std::move(texts);
}

void FakeBackend::set_unavailable(const std::string& reason) {
    std::lock_guard lock(_mutex);
    _unavailable = reason;
}

bool FakeBackend::set_autostart(bool enable, const std::string& app_name,
                                const std::string& exe_path, std::string* error) {
    std::lock_guard lock(_mutex);
    // A failure that was set leaves the entries as they were; the caller may pass no `error`.
    if (!_autostart_failure.empty()) {
        if (error) *error = _autostart_failure;
        return false;
    }
    // Enabling again replaces the path, and disabling a name that has no entry succeeds too.
    if (enable)
        _autostart[app_name] = exe_path;
    else
        _autostart.erase(app_name);
    return true;
}

std::map<std::string, std::string> FakeBackend::autostart_entries() const {
    std::lock_guard lock(_mutex);
    return _autostart;
}

void FakeBackend::set_autostart_entries(std::map<std::string, std::string> entries) {
    std::lock_guard lock(_mutex);
    _autostart = std::move(entries);
}

void FakeBackend::set_autostart_failure(const std::string& reason) {
    std::lock_guard lock(_mutex);
    _autostart_failure = reason;
}

// Counts listeners that were started and not yet stopped, not those merely created.
int FakeBackend::active_listeners() const {
    std::lock_guard lock(_mutex);
    return static_cast<int>(_listeners.size());
}

void FakeBackend::_log(const std::string& entry) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(_mutex);
        _calls.push_back(entry);
        // The hook is copied and called after the lock ends, on the thread that made the entry. It
        // can therefore call calls(), where its own entry is already present, or post events
        // without blocking on the mutex.
        hook = _hook;
    }
    if (hook) hook(entry);
}

}  // namespace platform
