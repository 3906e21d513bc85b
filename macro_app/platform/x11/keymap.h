#pragma once

// A client-side copy of the display's keyboard mapping (XKB), to tell which keysym a key gives
// in a given state, and to find the key and modifiers that give a keysym.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <optional>

namespace platform::x11 {

class Keymap {
public:
    Keymap() = default;
    ~Keymap();
    Keymap(const Keymap&) = delete;
    Keymap& operator=(const Keymap&) = delete;

    // Reads the whole mapping from the server; false when it has none.
    bool fetch(Display* display);

    // Applies a core ChangeKeyboardMapping request the way the server applies it, so that a
    // copy follows the server's mapping change by change.
    void apply_core_change(int first, int count, int width, const uint32_t* keysyms);

    int min_keycode() const { return _desc->min_key_code; }
    int max_keycode() const { return _desc->max_key_code; }

    // The keysym a client reads for the key in a core event state (modifiers and group): the
    // level the key's type picks, then Caps Lock's case conversion where the type leaves Lock
    // unused, as XLookupString does. 0 for none.
    uint32_t lookup(int keycode, unsigned state) const;
    // The keysym of the key's first level in the group of `state`.
    uint32_t base_keysym(int keycode, unsigned state) const;

    // A key without any keysym.
    bool is_spare(int keycode) const;
    // The real modifiers the key is bound to.
    unsigned modifiers(int keycode) const;

    // The index of the key type of that name, or -1.
    int type_index(const char* name) const;

    // A key that has the keysym on its first level in the group of `state`, or else anywhere.
    std::optional<int> find_key(uint32_t keysym, unsigned state) const;

private:
    XkbDescPtr _desc = nullptr;
    Display* _display = nullptr;  // where it was fetched, for names of types
};

}  // namespace platform::x11
