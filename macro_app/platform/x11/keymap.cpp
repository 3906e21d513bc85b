/*
 * Answers which keysym a key gives from a private XKB description, so lookups need no round trip
 * to the server. fetch() must succeed first: until then the lookups return 0, false, -1 or
 * nothing, while min_keycode() and max_keycode() dereference the missing description. After that
 * apply_core_change() patches the same description in place, and later lookups see the change.
 * Nothing here locks, so the owner must keep changes and lookups apart.
 */
#include "keymap.h"

#include <X11/Xutil.h>

#include <vector>

namespace platform::x11 {

namespace {
// The low eight bits of a core state are the modifiers; the group sits higher, in bits 13 and 14.
constexpr unsigned kModifierBits = 0xff;
}

Keymap::~Keymap() {
    if (_desc) XkbFreeKeyboard(_desc, XkbAllComponentsMask, True);
}

bool Keymap::fetch(Display* display) {
    XkbDescPtr desc = XkbGetMap(display, XkbAllMapComponentsMask, XkbUseCoreKbd);
    if (!desc) return false;
    // The names of the key types come apart from the map.
    XkbGetNames(display, XkbKeyTypeNamesMask, desc);
    // The old copy is freed once the new one is in hand, so a failed fetch leaves the previous
    // mapping in use.
    if (_desc) XkbFreeKeyboard(_desc, XkbAllComponentsMask, True);
    _desc = desc;
    _display = display;
    return true;
}

void Keymap::apply_core_change(int first, int count, int width, const uint32_t* keysyms) {
    if (!_desc || count <= 0 || width <= 0 || first < _desc->min_key_code ||
        first + count - 1 > _desc->max_key_code)
        return;
    // The conversion takes a whole core table that starts at the lowest keycode.
    const int offset = (first - _desc->min_key_code) * width;
    // With lowest keycode 8, first 10 and width 2 the offset is 4, so one key fills slots 4 and 5
    // of 6.
    std::vector<KeySym> table(offset + count * width, NoSymbol);
    for (int i = 0; i < count * width; ++i) table[offset + i] = keysyms[i];
    XkbChangesRec changes{};
    XkbUpdateMapFromCore(_desc, static_cast<KeyCode>(first), count, width, table.data(), &changes);
}

uint32_t Keymap::lookup(int keycode, unsigned state) const {
    if (!_desc || keycode < _desc->min_key_code || keycode > _desc->max_key_code) return 0;
    unsigned consumed = 0;
    KeySym sym = NoSymbol;
    if (!XkbTranslateKeyCode(_desc, static_cast<KeyCode>(keycode), state, &consumed, &sym))
        return 0;
    // A type that uses Lock has already picked the level, so converting again is limited to the
    // others: 0xe9 becomes 0xc9 here.
    if ((state & LockMask) && !(consumed & LockMask)) {
        KeySym lower = NoSymbol;
        KeySym upper = NoSymbol;
        XConvertCase(sym, &lower, &upper);
        sym = upper;
    }
    return static_cast<uint32_t>(sym);
}

uint32_t Keymap::base_keysym(int keycode, unsigned state) const {
    // State 0x2001 (second group with Shift) becomes 0x2000; Lock is cleared too, so lookup()
    // skips its case conversion.
    return lookup(keycode, state & ~kModifierBits);
}

bool Keymap::is_spare(int keycode) const {
    if (!_desc || keycode < _desc->min_key_code || keycode > _desc->max_key_code) return false;
    const int n = XkbKeyNumSyms(_desc, keycode);
    const KeySym* syms = XkbKeySymsPtr(_desc, keycode);
    for (int i = 0; i < n; ++i)
        if (syms[i] != NoSymbol) return false;
    return true;
}

unsigned Keymap::modifiers(int keycode) const {
    if (!_desc || keycode < _desc->min_key_code || keycode > _desc->max_key_code) return 0;
    return _desc->map->modmap[keycode];
}

int Keymap::type_index(const char* name) const {
    if (!_desc || !_desc->map) return -1;
    // True keeps the server from creating the atom: a name it has never seen cannot name a type.
    const Atom wanted = XInternAtom(_display, name, True);
    if (wanted == None) return -1;
    for (int i = 0; i < _desc->map->num_types; ++i)
        if (_desc->map->types[i].name == wanted) return i;
    return -1;
}

std::optional<int> Keymap::find_key(uint32_t keysym, unsigned state) const {
    // lookup() gives 0 for an empty key, so searching for NoSymbol would match one.
    if (!_desc || keysym == NoSymbol) return std::nullopt;
    for (int k = _desc->min_key_code; k <= _desc->max_key_code; ++k)
        if (base_keysym(k, state) == keysym) return k;
    // Reached when no first level matches, as for a keysym that needs Shift; the lowest keycode
    // wins in both passes.
    for (int k = _desc->min_key_code; k <= _desc->max_key_code; ++k) {
        const int n = XkbKeyNumSyms(_desc, k);
        const KeySym* syms = XkbKeySymsPtr(_desc, k);
        for (int i = 0; i < n; ++i)
            if (syms[i] == keysym) return k;
    }
    return std::nullopt;
}

}  // namespace platform::x11
