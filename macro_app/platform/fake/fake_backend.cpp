#include "fake_backend.h"

#include "platform/named_keys.h"

namespace platform {

// One thread per listener, like a real listener; events are queued to it in order.
class FakeListener : public Listener {
public:
    FakeListener(FakeBackend& backend, bool keyboard, KeyboardCallbacks kb, MouseCallbacks mouse)
        : backend_(backend), keyboard_(keyboard), kb_(std::move(kb)), mouse_(std::move(mouse)) {}
    ~FakeListener() override { stop(); }

    void start() override {
        std::lock_guard lock(backend_.mutex_);
        if (running_) return;
        if (!backend_.unavailable_.empty()) throw InputError(backend_.unavailable_);
        running_ = true;
        quit_ = false;
        thread_ = std::thread([this] { loop(); });
        backend_.listeners_.push_back(this);
    }

    void stop() override {
        std::thread thread;
        {
            std::lock_guard lock(backend_.mutex_);
            if (!running_) return;
            running_ = false;
            quit_ = true;
            std::erase(backend_.listeners_, this);
            thread = std::move(thread_);
        }
        backend_.cv_.notify_all();
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
        std::lock_guard lock(backend_.mutex_);
        queue_.clear();
        backend_.cv_.notify_all();
    }

    bool keyboard() const { return keyboard_; }
    const KeyboardCallbacks& kb() const { return kb_; }
    const MouseCallbacks& mouse() const { return mouse_; }

    // Called with the backend's mutex held.
    void enqueue(std::function<void(FakeListener&)> event) { queue_.push_back(std::move(event)); }
    bool idle() const { return queue_.empty() && !busy_; }

private:
    void loop() {
        std::unique_lock lock(backend_.mutex_);
        for (;;) {
            backend_.cv_.wait(lock, [this] { return quit_ || !queue_.empty(); });
            if (quit_) return;
            auto event = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            event(*this);
            lock.lock();
            busy_ = false;
            backend_.cv_.notify_all();
        }
    }

    FakeBackend& backend_;
    bool keyboard_;
    KeyboardCallbacks kb_;
    MouseCallbacks mouse_;
    std::thread thread_;
    std::deque<std::function<void(FakeListener&)>> queue_;
    bool running_ = false;
    bool quit_ = false;
    bool busy_ = false;
};

class FakeInjector : public InputInjector {
public:
    explicit FakeInjector(FakeBackend& backend) : backend_(backend) {}

    void set_cursor_pos(int x, int y) override {
        {
            std::lock_guard lock(backend_.mutex_);
            backend_.cursor_x_ = x;
            backend_.cursor_y_ = y;
        }
        backend_.log("move " + std::to_string(x) + " " + std::to_string(y));
    }
    std::pair<int, int> cursor_pos() override { return backend_.cursor(); }
    bool has_button(const std::string& name) const override {
        return name == "left" || name == "right" || name == "middle" || name == "x1" ||
               name == "x2";
    }
    void button(const std::string& name, bool down) override {
        backend_.log("button " + name + (down ? " down" : " up"));
    }
    void scroll(int dx, int dy) override {
        backend_.log("scroll " + std::to_string(dx) + " " + std::to_string(dy));
    }
    bool has_special_key(const std::string& name) const override {
        return find_special_key(name) != nullptr;
    }
    void special_key(const std::string& name, bool down) override {
        if (!has_special_key(name)) throw InputError("нет такой клавиши: " + name);
        backend_.log("special " + name + (down ? " down" : " up"));
    }
    void text_key(const std::string& text, bool down) override {
        {
            std::lock_guard lock(backend_.mutex_);
            if (backend_.unpressable_.count(text))
                throw InputError("не удалось нажать клавишу «" + text + "»");
        }
        backend_.log("text " + text + (down ? " down" : " up"));
    }

private:
    FakeBackend& backend_;
};

FakeBackend::FakeBackend() = default;
FakeBackend::~FakeBackend() = default;

std::string FakeBackend::unavailable_reason() const {
    std::lock_guard lock(mutex_);
    return unavailable_;
}

std::unique_ptr<Listener> FakeBackend::create_keyboard_listener(KeyboardCallbacks callbacks) {
    return std::make_unique<FakeListener>(*this, true, std::move(callbacks), MouseCallbacks{});
}

std::unique_ptr<Listener> FakeBackend::create_mouse_listener(MouseCallbacks callbacks) {
    return std::make_unique<FakeListener>(*this, false, KeyboardCallbacks{}, std::move(callbacks));
}

std::unique_ptr<InputInjector> FakeBackend::create_injector() {
    return std::make_unique<FakeInjector>(*this);
}

void FakeBackend::post(std::function<void(FakeListener&)> event, bool keyboard) {
    {
        std::lock_guard lock(mutex_);
        for (FakeListener* l : listeners_)
            if (l->keyboard() == keyboard) l->enqueue(event);
    }
    cv_.notify_all();
}

void FakeBackend::key_down(const Key& key, EventTime at) {
    post(
        [key, at](FakeListener& l) {
            if (l.kb().on_press) l.kb().on_press(key, at);
        },
        true);
}

void FakeBackend::key_up(const Key& key, EventTime at) {
    post(
        [key, at](FakeListener& l) {
            if (l.kb().on_release) l.kb().on_release(key, at);
        },
        true);
}

void FakeBackend::mouse_move(int x, int y, EventTime at) {
    post(
        [=](FakeListener& l) {
            if (l.mouse().on_move) l.mouse().on_move(x, y, at);
        },
        false);
}

void FakeBackend::mouse_button(int x, int y, const std::string& button, bool down, EventTime at) {
    post(
        [=](FakeListener& l) {
            if (l.mouse().on_click) l.mouse().on_click(x, y, button, down, at);
        },
        false);
}

void FakeBackend::mouse_scroll(int x, int y, int dx, int dy, EventTime at) {
    post(
        [=](FakeListener& l) {
            if (l.mouse().on_scroll) l.mouse().on_scroll(x, y, dx, dy, at);
        },
        false);
}

void FakeBackend::wait_delivered() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] {
        for (FakeListener* l : listeners_)
            if (!l->idle()) return false;
        return true;
    });
}

Key FakeBackend::special(const std::string& name) {
    const SpecialKey* k = find_special_key(name);
    return Key{Key::Kind::special, name, key_code_text(k ? k->x11_keysym : 0)};
}

Key FakeBackend::character(const std::string& ch) {
    return Key{Key::Kind::character, ch,
               key_code_text(ch.empty() ? 0 : static_cast<unsigned char>(ch[0]))};
}

std::vector<std::string> FakeBackend::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void FakeBackend::clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

std::pair<int, int> FakeBackend::cursor() const {
    std::lock_guard lock(mutex_);
    return {cursor_x_, cursor_y_};
}

void FakeBackend::set_cursor(int x, int y) {
    std::lock_guard lock(mutex_);
    cursor_x_ = x;
    cursor_y_ = y;
}

void FakeBackend::set_call_hook(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

void FakeBackend::set_unpressable_texts(std::set<std::string> texts) {
    std::lock_guard lock(mutex_);
    unpressable_ = std::move(texts);
}

void FakeBackend::set_unavailable(const std::string& reason) {
    std::lock_guard lock(mutex_);
    unavailable_ = reason;
}

bool FakeBackend::set_autostart(bool enable, const std::string& app_name,
                                const std::string& exe_path, std::string* error) {
    std::lock_guard lock(mutex_);
    if (!autostart_failure_.empty()) {
        if (error) *error = autostart_failure_;
        return false;
    }
    if (enable)
        autostart_[app_name] = exe_path;
    else
        autostart_.erase(app_name);
    return true;
}

std::map<std::string, std::string> FakeBackend::autostart_entries() const {
    std::lock_guard lock(mutex_);
    return autostart_;
}

void FakeBackend::set_autostart_entries(std::map<std::string, std::string> entries) {
    std::lock_guard lock(mutex_);
    autostart_ = std::move(entries);
}

void FakeBackend::set_autostart_failure(const std::string& reason) {
    std::lock_guard lock(mutex_);
    autostart_failure_ = reason;
}

int FakeBackend::active_listeners() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(listeners_.size());
}

void FakeBackend::log(const std::string& entry) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(entry);
        hook = hook_;
    }
    if (hook) hook(entry);
}

}  // namespace platform
