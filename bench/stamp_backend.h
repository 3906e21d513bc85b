/*
 * Records when playback moves the pointer. Injectors made by create_injector append to the one
 * stamps vector that the backend owns, so a benchmark reads the times there after the run, and the
 * backend has to outlive its injectors. Times from successive injectors pile up until the vector
 * is cleared. Nothing locks the vector, so read it once the moves have stopped.
 */
#pragma once

// A backend for the playback benchmarks: its injector takes a timestamp on every pointer move and
// does nothing else; the desktop's windows are those `desktop` gives (none by default).

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/desktop_windows.h"
#include "platform/input.h"

inline int64_t now_ns() {
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set, but its epoch is arbitrary: only
    // the difference between two stamps means anything.
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

class StampInjector : public platform::InputInjector {
public:
    explicit StampInjector(std::vector<int64_t>& stamps) : _stamps(stamps) {}
    void set_cursor_pos(int, int) override { _stamps.push_back(now_ns()); }
    std::pair<int, int> cursor_pos() override { return {0, 0}; }
    bool has_button(const std::string&) const override { return false; }
    void button(const std::string&, bool) override {}
    void scroll(int, int) override {}
    bool has_special_key(const std::string&) const override { return false; }
    void special_key(const std::string&, bool) override {}
    void text_key(const std::string&, bool) override {}
    void release_held() override {}

private:
    std::vector<int64_t>& _stamps;
};

class StampBackend : public platform::InputBackend {
public:
    std::vector<int64_t> stamps;
    std::function<std::unique_ptr<platform::DesktopWindows>()> desktop;
    std::string unavailable_reason() const override { return {}; }
    std::unique_ptr<platform::Listener> create_keyboard_listener(
        platform::KeyboardCallbacks) override {
        return nullptr;
    }
    std::unique_ptr<platform::Listener> create_mouse_listener(platform::MouseCallbacks) override {
        return nullptr;
    }
    std::unique_ptr<platform::InputInjector> create_injector() override {
        return std::make_unique<StampInjector>(stamps);
    }
    std::unique_ptr<platform::DesktopWindows> create_desktop_windows() override {
        // Calling an empty std::function throws, so an unset `desktop` is answered with null
        // instead.
        return desktop ? desktop() : nullptr;
    }
    bool set_autostart(bool, const std::string&, const std::string&, std::string*) override {
        return true;
    }
};
