#include "injector.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <thread>

#include "keysyms.h"
#include "platform/named_keys.h"

namespace platform::x11 {

namespace {

// A borrowed keycode keeps its keysym this long after its release: clients read a key's
// release with the mapping they hold when they get to it, and the same character typed again
// soon finds its key still there.
constexpr int64_t kGiveBackAfterUs = 300000;
// At the end, the last release gets at least this long before its key is given back.
constexpr int64_t kLastReleaseGraceUs = 50000;
// An Xlib client fetches a changed mapping when it next reads a key, and a change that reaches
// it during that fetch is lost to it: the key then reads as NoSymbol there. Changes are kept
// apart from each other and from the keys before them.
constexpr int64_t kMappingChangeSpacingUs = 30000;

int clamp16(int v) {
    return std::clamp(v, -32768, 32767);
}

std::string quoted(const std::string& text) {
    return "«" + text + "»";
}

// The two levels a borrowed key gets for a keysym: a letter as its lower and upper case, which
// Caps Lock and Shift switch as on any letter key; anything else on both levels, which Shift
// does not change.
std::vector<uint32_t> level_pair(uint32_t keysym) {
    KeySym lower = NoSymbol;
    KeySym upper = NoSymbol;
    XConvertCase(keysym, &lower, &upper);
    if (lower != upper && (keysym == lower || keysym == upper))
        return {static_cast<uint32_t>(lower), static_cast<uint32_t>(upper)};
    return {keysym, keysym};
}

// The key type of a key whose two levels are `pair` (level_pair).
int two_levels(const std::vector<uint32_t>& pair) {
    return pair.front() != pair.back() ? XkbAlphabeticIndex : XkbTwoLevelIndex;
}

}  // namespace

Injector::Injector() : _display(open_display(kNeedXTest)) {
    int opcode = 0;
    int error = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    XkbQueryExtension(_display.get(), &opcode, &_xkb_event, &error, &major, &minor);
    // Told when the modifiers or the group change, so that a key need not ask for them: the keys
    // down and the locks, not the latches. AltGr's latch is ours, and a third-level letter latches
    // it twice: each notice woke the player's thread (raised where the user's limits allow),
    // which took the processor from the X server while the server still had the run's keys to
    // take. A latch someone else makes (sticky keys) goes unseen; the next key takes it as the
    // user's own next key would.
    constexpr unsigned long kStateParts =
        XkbModifierBaseMask | XkbModifierLockMask | XkbGroupStateMask;
    XkbSelectEventDetails(_display.get(), XkbUseCoreKbd, XkbStateNotify, kStateParts, kStateParts);
    _keymap_stale = true;
    _refresh();
}

Injector::~Injector() {
    try {
        give_back();
    } catch (...) {
        // A display gone away takes its mapping with it.
    }
}

std::string Injector::give_back() {
    _refresh();
    _release_level3();
    // What the run left held stays held, except a character on a borrowed key: once the key is
    // given back, no release could reach it.
    for (auto it = _held.begin(); it != _held.end();) {
        const auto next = std::next(it);
        if (_borrowed_key(it->second.keycode)) _release(it->first);
        it = next;
    }
    XSync(_display.get(), False);
    int64_t last_release = 0;
    for (const Borrowed& b : _borrowed) last_release = std::max(last_release, b.released_us);
    const int64_t wait_us = last_release + kLastReleaseGraceUs - monotonic_us();
    if (!_borrowed.empty() && wait_us > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(wait_us));
    _give_back(true);
    XSync(_display.get(), False);
    std::vector<int> taken;
    taken.swap(_taken);
    if (taken.empty()) return {};
    std::sort(taken.begin(), taken.end());
    std::string codes;
    for (int keycode : taken) codes += (codes.empty() ? "" : ", ") + std::to_string(keycode);
    if (taken.size() == 1)
        return "Код клавиши " + codes + " занят другой программой и оставлен как есть.";
    return "Коды клавиш " + codes + " заняты другой программой и оставлены как есть.";
}

// --- pointer

void Injector::set_cursor_pos(int x, int y) {
    _release_level3();
    // The protocol carries 16-bit coordinates; the server clamps them to the screen.
    XTestFakeMotionEvent(_display.get(), -1, clamp16(x), clamp16(y), CurrentTime);
    XSync(_display.get(), False);
}

std::pair<int, int> Injector::cursor_pos() {
    const PointerState pointer = query_pointer(_display.get());
    return {pointer.x, pointer.y};
}

std::optional<int> Injector::button_number(const std::string& name) {
    if (name == "left") return 1;
    if (name == "middle") return 2;
    if (name == "right") return 3;
    if (name == "x1") return 8;
    if (name == "x2") return 9;
    constexpr std::string_view prefix = "button";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    const char* begin = name.data() + prefix.size();
    const char* end = name.data() + name.size();
    int n = 0;
    auto [ptr, ec] = std::from_chars(begin, end, n);
    if (ec != std::errc() || ptr != end || *begin == '0' || n < 1 || n > 255) return std::nullopt;
    return n;
}

bool Injector::has_button(const std::string& name) const {
    return button_number(name).has_value();
}

void Injector::button(const std::string& name, bool down) {
    const std::optional<int> n = button_number(name);
    if (!n) throw InputError("Неизвестная кнопка мыши " + quoted(name) + ".");
    const auto number = static_cast<unsigned>(*n);
    _release_level3();
    XTestFakeButtonEvent(_display.get(), number, down, CurrentTime);
    XFlush(_display.get());
    std::erase(_held_buttons, number);
    if (down) _held_buttons.push_back(number);
}

void Injector::scroll(int dx, int dy) {
    Display* d = _display.get();
    _release_level3();
    auto steps = [d](unsigned button, int count) {
        for (int i = 0; i < count; ++i) {
            XTestFakeButtonEvent(d, button, True, CurrentTime);
            XTestFakeButtonEvent(d, button, False, CurrentTime);
        }
    };
    steps(dy > 0 ? 4 : 5, std::abs(dy));
    steps(dx > 0 ? 7 : 6, std::abs(dx));
    XFlush(d);
}

// --- keyboard

bool Injector::has_special_key(const std::string& name) const {
    return find_special_key(name) != nullptr;
}

void Injector::special_key(const std::string& name, bool down) {
    const SpecialKey* key = find_special_key(name);
    if (!key) throw InputError("Неизвестная клавиша " + quoted("Key." + name) + ".");
    const std::string id = "Key." + name;
    _refresh();
    _give_back(false);
    // A modifier or a lock key changes the state the next key meets: read it again then.
    struct Forget {
        bool& known;
        ~Forget() { known = false; }
    } forget{_state_known};
    if (!down) {
        if (!_release(id))
            if (std::optional<int> keycode = _keymap.find_key(key->x11_keysym, _current_state()))
                _send(*keycode, false, 0);
        return;
    }
    if (auto it = _held.find(id); it != _held.end()) {
        _press(id, it->second, _current_state());
        return;
    }
    const unsigned state = _current_state();
    std::optional<Press> p;
    // A special key is pressed as the key itself, whatever modifiers are down.
    if (std::optional<int> keycode = _keymap.find_key(key->x11_keysym, state))
        p = Press{*keycode, 0};
    if (!p) p = _borrow(key->x11_keysym, state, true);
    if (!p)
        throw InputError("Клавиша " + quoted("Key." + name) +
                         " не может быть нажата: нет свободного кода клавиши.");
    _press(id, *p, state);
}

void Injector::text_key(const std::string& text, bool down) {
    if (std::optional<uint32_t> keycode = parse_keycode_text(text)) {
        _refresh();
        if (*keycode < static_cast<uint32_t>(_keymap.min_keycode()) ||
            *keycode > static_cast<uint32_t>(_keymap.max_keycode()))
            throw InputError("Не удаётся ввести " + quoted(text) +
                             ": на этой клавиатуре нет клавиши с таким кодом.");
        if (down)
            _press(text, Press{static_cast<int>(*keycode), 0}, 0);
        else if (!_release(text))
            _send(static_cast<int>(*keycode), false, 0);
        _state_known = false;  // any key at all, a modifier as well
        return;
    }
    std::vector<uint32_t> keysyms;
    if (std::optional<uint32_t> keysym = parse_key_code_text(text)) {
        if (*keysym != 0) keysyms.push_back(*keysym);
    } else if (std::optional<char32_t> ucs = utf8_single(text)) {
        keysyms = ucs_to_keysyms(*ucs);
    }
    if (keysyms.empty())
        throw InputError("Не удаётся ввести " + quoted(text) +
                         ": ожидается один символ или код клавиши вида <N> или <kcN>.");
    _refresh();
    _give_back(false);
    if (!down) {
        // A key this run did not press (held by the user, say) is released all the same; a
        // character that no key gives cannot be held.
        if (!_release(text))
            for (uint32_t keysym : keysyms)
                if (std::optional<Press> p = _find_in_keymap(keysym, _current_state())) {
                    _send(p->keycode, false, 0);
                    break;
                }
        return;
    }
    if (auto it = _held.find(text); it != _held.end()) {
        _press(text, it->second, _current_state());
        return;
    }
    const unsigned state = _current_state();
    std::optional<Press> p;
    for (uint32_t keysym : keysyms)
        if ((p = _find_in_keymap(keysym, state))) break;
    if (!p) p = _borrow(keysyms.front(), state, false);
    if (!p)
        throw InputError("Не удаётся ввести " + quoted(text) +
                         ": в раскладке нет такого символа и нет свободного кода клавиши.");
    _press(text, *p, state);
}

void Injector::release_held() {
    _refresh();
    while (!_held.empty()) _release(_held.begin()->first);
    _release_level3();
    for (unsigned number : _held_buttons)
        XTestFakeButtonEvent(_display.get(), number, False, CurrentTime);
    _held_buttons.clear();
    _state_known = false;  // modifiers among them
    XSync(_display.get(), False);
}

void Injector::_press(const std::string& id, const Press& p, unsigned state) {
    if (Borrowed* b = _borrowed_key(p.keycode); b && !_held.count(id)) ++b->holders;
    _held[id] = p;
    _send(p.keycode, true, p.added & ~state);
}

bool Injector::_release(const std::string& id) {
    auto it = _held.find(id);
    if (it == _held.end()) return false;
    const Press p = it->second;
    _held.erase(it);
    // The release goes out in the same state as the press, so that it reads as the same key: the
    // modifiers added then are added again, without asking the server for its state (a round
    // trip, most of a key's time).
    _send(p.keycode, false, p.added);
    if (Borrowed* b = _borrowed_key(p.keycode)) {
        --b->holders;
        b->released_us = monotonic_us();
    }
    _give_back(false);
    return true;
}

void Injector::before_wait() {
    _release_level3();
    XFlush(_display.get());
}

void Injector::_release_level3() {
    if (!_level3_held) return;
    _latch_level3(false);
    _level3_held = false;
    // It was latched only where the state lacked it, so what the state read since shows of it
    // was ours.
    _state &= ~_level3_mask;
}

void Injector::_send(int keycode, bool down, unsigned missing) {
    Display* d = _display.get();
    const bool level3 = missing & _level3_mask;
    if (level3 && !_level3_held) _latch_level3(true);
    if (!level3) _release_level3();
    const bool shift = missing & ShiftMask;
    if (shift) _send_modifier(_shift_key, true);
    XTestFakeKeyEvent(d, static_cast<unsigned>(keycode), down, CurrentTime);
    // The press takes the latch.
    if (level3 && down) _state &= ~_level3_mask;
    // A release leaves the latch on for the next key.
    _level3_held = level3 && !down;
    if (shift) _send_modifier(_shift_key, false);
    XFlush(d);
    _last_key_us = monotonic_us();
}

void Injector::_send_modifier(int keycode, bool down) {
    XTestFakeKeyEvent(_display.get(), static_cast<unsigned>(keycode), down, CurrentTime);
    // Sent only where it changes the state, so the server announces it, in this order.
    _own_state_changes.emplace_back(keycode, down);
}

void Injector::_latch_level3(bool on) {
    // A latch of the modifier, not a key: every key press passes the server's look through the
    // passive grabs (a window manager's shortcuts, hundreds of them), and the AltGr presses came
    // to a fifth of a text's keys where half its letters were on the third level. Not a lock:
    // the server clears a latch on the next key press, so a run cut off between its keys changes
    // no more than the user's next key.
    XkbLatchModifiers(_display.get(), XkbUseCoreKbd, _level3_mask, on ? _level3_mask : 0);
}

void Injector::_refresh() {
    Display* d = _display.get();
    while (XPending(d)) {
        XEvent event;
        XNextEvent(d, &event);
        const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
        if (event.type == _xkb_event && xkb.any.xkb_type == XkbStateNotify)
            _note_state_change(xkb.state.keycode, xkb.state.event_type == KeyPress);
        else if (event.type == MappingNotify || event.type == _xkb_event)
            _keymap_stale = true;
    }
    if (!_keymap_stale) return;
    // Let go while the mapping read last still names the key.
    _release_level3();
    if (!_keymap.fetch(d)) throw InputError("Не удалось прочитать раскладку клавиатуры.");
    _keymap_stale = false;
    _found.clear();
    _shift_key = _keymap.find_key(XK_Shift_L, 0).value_or(0);
    if (!(_keymap.modifiers(_shift_key) & ShiftMask)) _shift_key = 0;
    const int level3_key = _keymap.find_key(XK_ISO_Level3_Shift, 0).value_or(0);
    _level3_mask = level3_key ? _keymap.modifiers(level3_key) & ~ShiftMask : 0;
}

void Injector::_note_state_change(int keycode, bool pressed) {
    // The Shift and AltGr that go with keys of ours leave the state as it was for the next key;
    // any other change is read again. Once one is out of order, so are those after it.
    const bool ours = !_own_state_changes.empty() &&
                      _own_state_changes.front() == std::pair<int, bool>(keycode, pressed);
    if (ours) {
        _own_state_changes.pop_front();
        return;
    }
    _own_state_changes.clear();
    _state_known = false;
}

unsigned Injector::_current_state() {
    // Asked again only after a change was announced or a key of ours may have made one: a round
    // trip to the server per key is most of a key's time, and on a busy machine each one waits
    // for the server to be scheduled. Text keys of ours leave the state as it was (Shift goes up
    // right after its key; the AltGr held is left out below), so the state read before them holds
    // for every key the server takes after them.
    if (!_state_known) {
        XkbStateRec state{};
        XkbGetState(_display.get(), XkbUseCoreKbd, &state);
        _state = XkbBuildCoreState(state.mods, state.group);
        _state_known = true;
    }
    return _state & ~(_level3_held ? _level3_mask : 0u);
}

std::vector<unsigned> Injector::_modifier_choices() const {
    std::vector<unsigned> choices{0};
    if (_shift_key) choices.push_back(ShiftMask);
    if (_level3_mask) {
        choices.push_back(_level3_mask);
        if (_shift_key) choices.push_back(ShiftMask | _level3_mask);
    }
    return choices;
}

std::optional<Injector::Press> Injector::_find_in_keymap(uint32_t keysym, unsigned state) {
    // Looked up once per keysym and state while the mapping holds: a search goes through every
    // keycode at every level.
    const uint64_t cache_key = uint64_t(keysym) << 32 | state;
    if (const auto it = _found.find(cache_key); it != _found.end()) return it->second;
    std::optional<Press> found;
    for (unsigned added : _modifier_choices()) {
        if (added && (added & ~state) == 0) continue;  // already down: the same as adding none
        for (int k = _keymap.min_keycode(); k <= _keymap.max_keycode() && !found; ++k)
            if (_keymap.lookup(k, state | added) == keysym) found = Press{k, added & ~state};
        if (found) break;
    }
    _found.emplace(cache_key, found);
    return found;
}

Injector::Borrowed* Injector::_borrowed_key(int keycode) {
    for (Borrowed& b : _borrowed)
        if (b.keycode == keycode) return &b;
    return nullptr;
}

std::optional<Injector::Press> Injector::_press_on(int keycode, uint32_t keysym,
                                                   unsigned state) const {
    for (unsigned added : _modifier_choices()) {
        if (added && (added & ~state) == 0) continue;
        if (_keymap.lookup(keycode, state | added) == keysym) return Press{keycode, added & ~state};
    }
    return std::nullopt;
}

void Injector::prepare_texts(const std::vector<std::string>& texts) {
    _refresh();
    const unsigned state = _current_state();
    // The keysyms the layout lacks, a letter's two cases counted once, the most typed first.
    std::vector<std::vector<uint32_t>> wanted;
    std::map<uint32_t, size_t> typed;           // by the letter's first keysym
    std::map<std::string, uint32_t> looked_at;  // a text's letter, or NoSymbol
    for (const std::string& text : texts) {
        auto [seen, is_new] = looked_at.emplace(text, NoSymbol);
        if (is_new) {
            const std::optional<char32_t> ucs = utf8_single(text);
            const std::vector<uint32_t> keysyms =
                ucs ? ucs_to_keysyms(*ucs) : std::vector<uint32_t>{};
            if (keysyms.empty() || std::any_of(keysyms.begin(), keysyms.end(), [&](uint32_t k) {
                    return _find_in_keymap(k, state).has_value();
                }))
                continue;
            std::vector<uint32_t> pair = level_pair(keysyms.front());
            seen->second = pair.front();
            if (!typed.count(pair.front())) wanted.push_back(std::move(pair));
        }
        if (seen->second != NoSymbol) ++typed[seen->second];
    }
    std::stable_sort(wanted.begin(), wanted.end(), [&](const auto& a, const auto& b) {
        return typed[a.front()] > typed[b.front()];
    });
    std::vector<int> spare;
    for (int k = _keymap.max_keycode(); k >= _keymap.min_keycode(); --k)
        if (_keymap.is_spare(k) && !_borrowed_key(k)) spare.push_back(k);
    if (wanted.empty() || spare.empty()) return;

    // Two letters to a key only when they do not fit one to a key: the third and fourth levels
    // take AltGr around the letters. Those levels get the least typed, as few as do not fit.
    const int four_levels = _level3_mask ? _keymap.type_index("FOUR_LEVEL_ALPHABETIC") : -1;
    const size_t per_key = four_levels >= 0 ? 2 : 1;
    size_t keys = std::min(wanted.size(), spare.size());
    if (wanted.size() > per_key * spare.size()) keys = spare.size() - 1;
    std::vector<KeyLevels> changes;
    for (size_t i = 0; i < keys; ++i) {
        KeyLevels key{spare[i], two_levels(wanted[i]), wanted[i]};
        if (per_key == 2 && keys + i < wanted.size()) {
            key.type = four_levels;
            key.keysyms.insert(key.keysyms.end(), wanted[keys + i].begin(), wanted[keys + i].end());
        }
        _borrowed.push_back(Borrowed{key.keycode, key.keysyms, 0, 0, true});
        changes.push_back(std::move(key));
    }
    _change_keys(changes, false);
    _keymap_stale = true;
    // The first key waits until the other clients have taken the change in: a window manager
    // grabs its shortcuts anew at once, and the server, busy with that, would take the run's
    // first keys late.
    const int64_t wait_us = _last_mapping_change_us + kMappingChangeSpacingUs - monotonic_us();
    if (!changes.empty() && wait_us > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(wait_us));
}

std::optional<Injector::Press> Injector::_borrow(uint32_t keysym, unsigned state, bool any_level) {
    // A free keycode, else the one of ours released longest ago.
    int keycode = 0;
    for (int k = _keymap.max_keycode(); k >= _keymap.min_keycode() && !keycode; --k)
        if (_keymap.is_spare(k) && !_borrowed_key(k)) keycode = k;
    if (!keycode) {
        const Borrowed* oldest = nullptr;
        for (const Borrowed& b : _borrowed)
            if (b.holders == 0 && !b.for_run && (!oldest || b.released_us < oldest->released_us))
                oldest = &b;
        if (!oldest) return std::nullopt;
        keycode = oldest->keycode;
    }

    // Failing the letter's two cases, the keysym on both levels.
    std::vector<std::vector<uint32_t>> mappings{level_pair(keysym)};
    if (mappings.front().front() != mappings.front().back()) mappings.push_back({keysym, keysym});

    for (const std::vector<uint32_t>& mapping : mappings) {
        _keymap.apply_core_change(keycode, 1, 2, mapping.data());
        _found.clear();
        const std::optional<Press> p =
            any_level ? std::optional<Press>(Press{keycode, 0}) : _press_on(keycode, keysym, state);
        if (!p) continue;
        _change_mapping(keycode, mapping);
        if (Borrowed* b = _borrowed_key(keycode)) {
            b->keysyms = mapping;
        } else {
            _borrowed.push_back(Borrowed{keycode, mapping, 0, 0});
        }
        // The server converts the change on its side; read its result before the next lookup.
        _keymap_stale = true;
        return p;
    }
    _keymap_stale = true;
    return std::nullopt;
}

void Injector::_give_back(bool all) {
    const int64_t now = monotonic_us();
    std::vector<Borrowed> due;
    for (auto it = _borrowed.begin(); it != _borrowed.end();) {
        if (it->holders > 0 ||
            (!all && (it->for_run || now - it->released_us < kGiveBackAfterUs))) {
            ++it;
            continue;
        }
        due.push_back(std::move(*it));
        it = _borrowed.erase(it);
    }
    if (due.empty()) return;
    // Only a key that still holds what we put there is ours to clear.
    const auto [low, high] = std::minmax_element(
        due.begin(), due.end(),
        [](const Borrowed& a, const Borrowed& b) { return a.keycode < b.keycode; });
    const int first = low->keycode;
    int width = 0;
    KeySym* current = XGetKeyboardMapping(_display.get(), static_cast<KeyCode>(first),
                                          high->keycode - first + 1, &width);
    std::vector<KeyLevels> cleared;
    for (const Borrowed& b : due) {
        bool ours = current != nullptr;
        bool any = false;
        for (int i = 0; ours && i < width; ++i) {
            const KeySym sym = current[(b.keycode - first) * width + i];
            if (sym == NoSymbol) continue;
            any = true;
            ours = std::find(b.keysyms.begin(), b.keysyms.end(), sym) != b.keysyms.end();
        }
        if (ours && any)
            cleared.push_back(KeyLevels{b.keycode, 0, {}});
        else if (any)
            _taken.push_back(b.keycode);
    }
    if (current) XFree(current);
    // At the end, no keys follow: the keys are given back in one batch.
    _change_keys(cleared, all);
    if (!cleared.empty()) _keymap_stale = true;
}

void Injector::_change_keys(const std::vector<KeyLevels>& keys, bool in_batch) {
    if (keys.empty()) return;
    // In one request, whether the keys lie apart or not: a client may read the mapping again on
    // every change announced (a window manager grabs its shortcuts anew), and would do so once a
    // key while the run types. The keys between them go along as they are. Core requests give a
    // key two levels at most: the types come with the change through XKB.
    Display* d = _display.get();
    XkbDescPtr desc = XkbGetMap(d, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!desc) return;
    int first = desc->max_key_code;
    int last = desc->min_key_code;
    for (const KeyLevels& key : keys) {
        XkbMapChangesRec ignored{};
        int types[XkbNumKbdGroups] = {key.type};
        const int groups = key.keysyms.empty() ? 0 : 1;
        if (XkbChangeTypesOfKey(desc, key.keycode, groups, XkbGroup1Mask, types, &ignored) !=
            Success)
            continue;
        if (groups) {
            KeySym* syms =
                XkbResizeKeySyms(desc, key.keycode, static_cast<int>(key.keysyms.size()));
            if (!syms) continue;
            std::copy(key.keysyms.begin(), key.keysyms.end(), syms);
        }
        first = std::min(first, key.keycode);
        last = std::max(last, key.keycode);
    }
    if (first <= last) {
        XkbMapChangesRec changes{};
        changes.changed = XkbKeySymsMask;
        changes.first_key_sym = static_cast<KeyCode>(first);
        changes.num_key_syms = static_cast<unsigned char>(last - first + 1);
        _wait_before_change(in_batch);
        XkbChangeMap(d, desc, &changes);
        XSync(d, False);
        _last_mapping_change_us = monotonic_us();
    }
    XkbFreeKeyboard(desc, XkbAllComponentsMask, True);
}

void Injector::_wait_before_change(bool in_batch) {
    // No key of ours is down across a change of the mapping.
    _release_level3();
    const int64_t wait_us = std::max(in_batch ? 0 : _last_mapping_change_us, _last_key_us) +
                            kMappingChangeSpacingUs - monotonic_us();
    if (wait_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(wait_us));
}

void Injector::_change_mapping(int keycode, const std::vector<uint32_t>& keysyms) {
    _wait_before_change(false);
    std::vector<KeySym> syms(keysyms.begin(), keysyms.end());
    XChangeKeyboardMapping(_display.get(), keycode, static_cast<int>(syms.size()), syms.data(), 1);
    XSync(_display.get(), False);
    _last_mapping_change_us = monotonic_us();
}

}  // namespace platform::x11
