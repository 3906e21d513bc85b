#pragma once

// Synthesising input through the XTEST extension, on a connection of the injector's own.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "connection.h"
#include "keymap.h"
#include "platform/input.h"

namespace platform::x11 {

class Injector : public InputInjector {
public:
    // Throws InputError when the display or XTEST is missing.
    Injector();
    // Gives back the keys it mapped (give_back); lets go of nothing else.
    ~Injector() override;

    void set_cursor_pos(int x, int y) override;
    std::pair<int, int> cursor_pos() override;
    bool has_button(const std::string& name) const override;
    void button(const std::string& name, bool down) override;
    void scroll(int dx, int dy) override;
    bool has_special_key(const std::string& name) const override;
    void special_key(const std::string& name, bool down) override;
    void text_key(const std::string& text, bool down) override;
    // The characters the layout lacks go onto spare keycodes for the whole run, in one change of
    // the mapping: a key each, and where they do not fit, the least typed on the keys' third
    // level (AltGr) as well, as many as the spare keys hold; one spare is left for the rest,
    // which are mapped one at a time as they are typed.
    void prepare_texts(const std::vector<std::string>& texts) override;
    void release_held() override;
    void before_wait() override;
    std::string give_back() override;

    // The X button of a name the mouse listener reports, or nothing.
    static std::optional<int> button_number(const std::string& name);

private:
    // A key pressed for a special name or a text: which keycode, and the modifiers pressed with
    // it so that it gives the wanted keysym.
    struct Press {
        int keycode = 0;
        unsigned added = 0;
    };
    // A keycode without keysyms that this injector mapped to a keysym it had to type.
    struct Borrowed {
        int keycode = 0;
        std::vector<uint32_t> keysyms;
        int holders = 0;
        int64_t released_us = 0;
        bool for_run = false;  // mapped when the run started; kept until it ends
    };

    void _refresh();
    // The modifiers down, less AltGr's latch this injector leaves between keys (_level3_held).
    unsigned _current_state();
    void _release_level3();
    // Sends the key with the modifiers in `missing`: Shift pressed around it, AltGr's modifier
    // latched before it unless latched already (a release leaves the latch on).
    void _send(int keycode, bool down, unsigned missing);
    // Shift, pressed or released around keys of ours.
    void _send_modifier(int keycode, bool down);
    // AltGr's modifier, latched or unlatched.
    void _latch_level3(bool on);
    // A change of the state the server announced, made by that key (none: by a request): ours
    // (_own_state_changes), or someone's.
    void _note_state_change(int keycode, bool pressed);
    // Presses it in `state` (the modifiers down now): those of its modifiers that are not down
    // are pressed around it.
    void _press(const std::string& id, const Press& press, unsigned state);
    // Releases what was pressed under `id`; false when nothing was.
    bool _release(const std::string& id);
    std::optional<Press> _find_in_keymap(uint32_t keysym, unsigned state);
    std::optional<Press> _press_on(int keycode, uint32_t keysym, unsigned state) const;
    std::optional<Press> _borrow(uint32_t keysym, unsigned state, bool any_level);
    // Clears the borrowed keys that are no longer held, or all of them at the end (`all`); those
    // found mapped by someone else are left to them and noted in _taken.
    void _give_back(bool all);
    // Changes are spaced from the keys before them, and from the changes before them unless
    // `in_batch`.
    void _wait_before_change(bool in_batch);
    void _change_mapping(int keycode, const std::vector<uint32_t>& keysyms);
    // A key's levels in a change of several keys: its key type (an index) and keysyms, or no
    // keysyms at all.
    struct KeyLevels {
        int keycode = 0;
        int type = 0;
        std::vector<uint32_t> keysyms;
    };
    void _change_keys(const std::vector<KeyLevels>& keys, bool in_batch);
    Borrowed* _borrowed_key(int keycode);
    std::vector<unsigned> _modifier_choices() const;

    DisplayPtr _display;
    int _xkb_event = 0;
    Keymap _keymap;
    std::unordered_map<uint64_t, std::optional<Press>> _found;  // by keysym and state, in _keymap
    bool _keymap_stale = false;
    // The core state (modifiers and group) last read from the server, while no change of it has
    // been announced since and no key of ours may have made one.
    unsigned _state = 0;
    bool _state_known = false;
    // The modifier keys sent (keycode, down) whose announcement has not come back yet.
    std::deque<std::pair<int, bool>> _own_state_changes;
    int _shift_key = 0;
    unsigned _level3_mask = 0;
    // AltGr's modifier latched by a release of ours, for the next key that needs it; unlatched
    // before anything else: a run of third-level letters takes no AltGr key events.
    bool _level3_held = false;
    std::map<std::string, Press> _held;
    std::vector<unsigned> _held_buttons;
    std::vector<Borrowed> _borrowed;
    std::vector<int> _taken;  // borrowed keycodes that another program mapped over ours
    int64_t _last_mapping_change_us = 0;
    int64_t _last_key_us = 0;
};

}  // namespace platform::x11
