#pragma once

// Global input, behind interfaces of our own. Plain C++ (no Qt) so that every backend also builds
// with mingw-w64. All texts are UTF-8.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "desktop_windows.h"

namespace platform {

// A failure of the platform's input facilities. The message is user-facing (Russian).
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A key as the listener reports it.
struct Key {
    enum class Kind { special, character, other };
    Kind kind = Kind::other;
    // special: the name from the special-key table ("enter", "f9", "ctrl_r").
    // character: the character the key produced (Shift, Caps Lock and AltGr applied); may be empty
    // when the key produced none.
    std::string name;
    // The textual form "<N>", N the platform's key code (X11 keysym, Windows virtual key), which
    // the injector accepts back as the same key.
    std::string repr;
};

// Event time: microseconds on the wall clock (since the Unix epoch), taken from the event itself
// where the platform stamps events; 0 when unknown (the receiver then reads its own clock).
using EventTime = int64_t;

struct KeyboardCallbacks {
    std::function<void(const Key&, EventTime)> on_press;
    std::function<void(const Key&, EventTime)> on_release;
};

struct MouseCallbacks {
    std::function<void(int x, int y, EventTime)> on_move;
    std::function<void(int x, int y, const std::string& button, bool down, EventTime)> on_click;
    std::function<void(int x, int y, int dx, int dy, EventTime)> on_scroll;
};

// Observes global input on a thread of its own; never withholds input from other applications.
class Listener {
public:
    virtual ~Listener() = default;
    // Starts delivering callbacks; throws InputError when the platform cannot listen.
    virtual void start() = 0;
    // Stops delivering callbacks; after it returns no callback runs. Safe to call repeatedly.
    virtual void stop() = 0;
};

// Synthesises input. One injector is used from one thread at a time.
class InputInjector {
public:
    virtual ~InputInjector() = default;
    virtual void set_cursor_pos(int x, int y) = 0;
    virtual std::pair<int, int> cursor_pos() = 0;
    // Button names as the listener reports them ("left", "right", "middle", "x1", "x2", ...).
    virtual bool has_button(const std::string& name) const = 0;
    virtual void button(const std::string& name, bool down) = 0;
    // Wheel steps: dy > 0 up, dx > 0 right.
    virtual void scroll(int dx, int dy) = 0;
    virtual bool has_special_key(const std::string& name) const = 0;
    virtual void special_key(const std::string& name, bool down) = 0;
    // One character, or a key's textual form "<N>" (or "<kcN>" where the platform has it); throws
    // InputError for anything it cannot type. A release of a key this injector did not press
    // still releases it. Destroying the injector lets go of nothing it holds.
    virtual void text_key(const std::string& text, bool down) = 0;
    // The texts a run is about to type, given once at its start, so that the injector can make
    // them quick to type (X11 maps the characters the layout lacks onto spare keys at once).
    virtual void prepare_texts(const std::vector<std::string>& /*texts*/) {}
    // The key the next call presses or releases (a special key's name, or a text as text_key
    // takes it), told a few milliseconds before it is due: the injector may look up then what
    // sending it takes, so that the call itself only sends (Windows: the layout and the modifiers
    // held, which under Wine each ask its server). What it found goes stale soon after and is
    // then looked up again, as it is for a key not told beforehand.
    virtual void prepare_key(const std::string& /*name*/, bool /*special*/, bool /*down*/) {}
    // Whether prepare_key does anything: a run wakes early for it only then (X11 sends at once).
    virtual bool prepares_keys() const { return false; }
    // Lets go of every key and button pressed through this injector and not released since (a
    // run stopped in the middle of a shortcut or a drag).
    virtual void release_held() = 0;
    // Called before the run waits between steps: lets go of what the injector keeps down from one
    // key to the next of its own accord (X11 holds AltGr across consecutive letters that need it).
    virtual void before_wait() {}
    // Undoes what the injector changed for the run (X11 gives back the keycodes it mapped, letting
    // go of those still held: nothing could release them once they are given back). Returns, in
    // Russian, what it found changed by another program and left as it is; empty otherwise.
    virtual std::string give_back() { return {}; }
};

// What a platform offers: global input and the autostart entry. One factory
// (create_input_backend) picks the backend at build time.
class InputBackend {
public:
    virtual ~InputBackend() = default;
    // Empty when global input works; otherwise why it does not (user-facing, Russian).
    virtual std::string unavailable_reason() const = 0;
    virtual std::unique_ptr<Listener> create_keyboard_listener(KeyboardCallbacks callbacks) = 0;
    virtual std::unique_ptr<Listener> create_mouse_listener(MouseCallbacks callbacks) = 0;
    virtual std::unique_ptr<InputInjector> create_injector() = 0;
    // For the thread that calls it; throws InputError when the desktop cannot be reached.
    virtual std::unique_ptr<DesktopWindows> create_desktop_windows() = 0;
    // Writes (enable) or removes the entry that starts `exe_path` when the user logs in.
    // Returns true when the entry now matches `enable`; on failure false with `error` set.
    virtual bool set_autostart(bool enable, const std::string& app_name,
                               const std::string& exe_path, std::string* error) = 0;
};

std::unique_ptr<InputBackend> create_input_backend();

}  // namespace platform
