#include "win_keys.h"

#include "win_text.h"

namespace platform::win {

namespace {

// ToUnicodeEx flag (Windows 10 1607+): translate without changing the keyboard state, so a dead
// key we look at still combines with the next key in the application that receives it.
constexpr UINT kNoStateChange = 0x4;

// The left Ctrl that Windows sends ahead of AltGr on layouts that have it.
constexpr DWORD kAltGrCtrlScan = 0x21D;

constexpr std::pair<int, uint8_t> kModifierKeys[] = {
    {VK_LSHIFT, kLShift},  {VK_RSHIFT, kRShift}, {VK_LCONTROL, kLCtrl},
    {VK_RCONTROL, kRCtrl}, {VK_LMENU, kLAlt},    {VK_RMENU, kRAlt},
};

// Left and right modifiers by their side, for events that carry the generic virtual key.
UINT sided_vk(UINT vk, DWORD scan, DWORD flags) {
    const bool extended = flags & LLKHF_EXTENDED;
    switch (vk) {
        case VK_SHIFT:
            return (scan & 0xFF) == 0x36 ? VK_RSHIFT : VK_LSHIFT;
        case VK_CONTROL:
            return extended ? VK_RCONTROL : VK_LCONTROL;
        case VK_MENU:
            return extended ? VK_RMENU : VK_LMENU;
        default:
            return vk;
    }
}

std::wstring translate(UINT vk, uint8_t modifiers, bool caps_lock, HKL layout) {
    BYTE state[256] = {};
    for (auto [key, bit] : kModifierKeys)
        if (modifiers & bit) state[key] = 0x80;
    if (modifiers & kShift) state[VK_SHIFT] = 0x80;
    if (modifiers & kCtrl) state[VK_CONTROL] = 0x80;
    if (modifiers & kAlt) state[VK_MENU] = 0x80;
    if (caps_lock) state[VK_CAPITAL] = 0x01;
    wchar_t buf[8];
    const UINT scan = MapVirtualKeyExW(vk, MAPVK_VK_TO_VSC, layout);
    int n = ToUnicodeEx(vk, scan, state, buf, 8, kNoStateChange, layout);
    if (n < 0) n = IS_HIGH_SURROGATE(buf[0]) ? 2 : 1;  // dead key: its spacing character
    if (n <= 0 || n > 8) return {};
    return std::wstring(buf, static_cast<size_t>(n));
}

bool printable(const std::wstring& units) {
    if (units.size() == 2) return IS_SURROGATE_PAIR(units[0], units[1]);
    return units.size() == 1 && units[0] >= 0x20 && units[0] != 0x7F &&
           !(units[0] >= 0x80 && units[0] < 0xA0) && !IS_HIGH_SURROGATE(units[0]) &&
           !IS_LOW_SURROGATE(units[0]);
}

}  // namespace

uint8_t held_modifiers() {
    uint8_t held = 0;
    for (auto [key, bit] : kModifierKeys)
        if (GetAsyncKeyState(key) & 0x8000) held |= bit;
    return held;
}

HKL foreground_layout() {
    return GetKeyboardLayout(GetWindowThreadProcessId(GetForegroundWindow(), nullptr));
}

const SpecialKey* special_key_for_vk(UINT vk) {
    for (const SpecialKey& key : special_keys())
        if (key.win_vk == vk) return &key;
    return nullptr;
}

bool is_extended_vk(UINT vk) {
    if (const SpecialKey* key = special_key_for_vk(vk)) return key->win_extended;
    switch (vk) {
        case VK_CANCEL:
        case VK_DIVIDE:
        case VK_SLEEP:
            return true;
        default:
            return vk >= VK_BROWSER_BACK && vk <= VK_LAUNCH_APP2;
    }
}

std::string key_character(UINT vk, uint8_t modifiers, bool caps_lock, HKL layout) {
    // Ctrl with Alt is AltGr. Where Ctrl or Alt make the key type nothing printable (Ctrl+A is a
    // control code), the key's character is what it types without them.
    std::wstring units = translate(vk, modifiers, caps_lock, layout);
    if (!printable(units) && (modifiers & (kCtrl | kAlt)))
        units = translate(vk, modifiers & kShift, caps_lock, layout);
    return printable(units) ? to_utf8(units) : std::string();
}

std::optional<Key> KeyReporter::report(const KeySample& sample) {
    if (sample.vk == VK_LCONTROL && sample.scan == kAltGrCtrlScan) return std::nullopt;
    if (sample.vk == VK_PACKET) return _packet(sample);

    const UINT vk = sided_vk(sample.vk, sample.scan, sample.flags);
    if (vk == VK_CAPITAL) {
        if (sample.down && !_caps_down) _caps_lock = !_caps_lock;
        _caps_down = sample.down;
    }
    Key key;
    key.repr = key_code_text(vk);
    if (const SpecialKey* special = special_key_for_vk(vk)) {
        key.kind = Key::Kind::special;
        key.name = std::string(special->name);
        return key;
    }
    if (!sample.down) {
        if (auto it = _pressed.find(vk); it != _pressed.end()) {
            key = std::move(it->second);
            _pressed.erase(it);
            return key;
        }
    }
    key.name = key_character(vk, sample.modifiers, _caps_lock, sample.layout);
    key.kind = key.name.empty() ? Key::Kind::other : Key::Kind::character;
    if (sample.down) _pressed[vk] = key;
    return key;
}

// A Unicode event (KEYEVENTF_UNICODE) carries its character in the scan code; characters beyond
// the BMP come as two events, one per surrogate.
std::optional<Key> KeyReporter::_packet(const KeySample& sample) {
    const wchar_t unit = static_cast<wchar_t>(sample.scan);
    wchar_t& high = _pending_high[sample.down ? 1 : 0];
    std::wstring units;
    if (IS_HIGH_SURROGATE(unit)) {
        high = unit;
        return std::nullopt;
    }
    if (IS_LOW_SURROGATE(unit) && high)
        units = {high, unit};
    else
        units = {unit};
    high = 0;
    Key key;
    key.repr = key_code_text(VK_PACKET);
    key.name = printable(units) ? to_utf8(units) : std::string();
    key.kind = key.name.empty() ? Key::Kind::other : Key::Kind::character;
    return key;
}

CharacterKey character_key(const std::wstring& units, bool caps_lock, HKL layout) {
    CharacterKey key;
    key.units = units;
    if (units.size() != 1) return key;
    const SHORT scan = VkKeyScanExW(units[0], layout);
    const BYTE shift_state = HIBYTE(scan);
    if (scan == -1 || (shift_state & ~7)) return key;  // not on the layout, or needs Kana etc.
    key.unicode = false;
    key.vk = LOBYTE(scan);
    if (shift_state & 1) key.modifiers |= kLShift;
    if (shift_state & 2) key.modifiers |= kLCtrl;
    if (shift_state & 4) key.modifiers |= kLAlt;
    // VkKeyScanEx ignores Caps Lock; where it inverts Shift for this key, invert it back.
    if (caps_lock && translate(key.vk, key.modifiers, true, layout) != units &&
        translate(key.vk, key.modifiers ^ kLShift, true, layout) == units)
        key.modifiers ^= kLShift;
    return key;
}

}  // namespace platform::win
