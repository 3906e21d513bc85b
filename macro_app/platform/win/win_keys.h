#pragma once

// Virtual keys to the keys we report, and characters to the keys that type them.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/input.h"
#include "platform/named_keys.h"

namespace platform::win {

// Modifier keys held down, as a bit set.
inline constexpr uint8_t kLShift = 1;
inline constexpr uint8_t kRShift = 2;
inline constexpr uint8_t kLCtrl = 4;
inline constexpr uint8_t kRCtrl = 8;
inline constexpr uint8_t kLAlt = 16;
inline constexpr uint8_t kRAlt = 32;
constexpr uint8_t kShift = kLShift | kRShift;
constexpr uint8_t kCtrl = kLCtrl | kRCtrl;
constexpr uint8_t kAlt = kLAlt | kRAlt;

// The modifiers the system sees held right now.
uint8_t held_modifiers();
// The keyboard layout the user types with: that of the foreground window.
HKL foreground_layout();

// The first entry of the special-key table for `vk`.
const SpecialKey* special_key_for_vk(UINT vk);
// Whether `vk` is sent with KEYEVENTF_EXTENDEDKEY.
bool is_extended_vk(UINT vk);

// The one printable character that `vk` types with these modifiers and Caps Lock on `layout`;
// empty when it types none. A dead key gives its own character; the dead-key state of the
// system is left alone.
std::string key_character(UINT vk, uint8_t modifiers, bool caps_lock, HKL layout);

// One key event as the keyboard hook saw it.
struct KeySample {
    UINT vk = 0;
    DWORD scan = 0;
    DWORD flags = 0;  // LLKHF_*
    bool down = false;
    uint8_t modifiers = 0;  // held when the event happened
    HKL layout = nullptr;
};

// Turns hooked key events, in the order they happened, into the keys we report. Keeps Caps Lock
// state and what each held key reported on its press, so a release reports the same key.
class KeyReporter {
public:
    explicit KeyReporter(bool caps_lock) : _caps_lock(caps_lock) {}
    // Empty when the event is not reported (the Ctrl that Windows adds to AltGr, half a
    // surrogate pair).
    std::optional<Key> report(const KeySample& sample);

private:
    std::optional<Key> _packet(const KeySample& sample);

    bool _caps_lock;
    bool _caps_down = false;
    wchar_t _pending_high[2] = {0, 0};  // by direction: [released, pressed]
    std::unordered_map<UINT, Key> _pressed;
};

// How to type one character: its key and modifiers on a layout, or a Unicode event.
struct CharacterKey {
    bool unicode = true;
    std::wstring units;  // UTF-16 units of the character
    UINT vk = 0;
    uint8_t modifiers = 0;  // kLShift, kLCtrl, kLAlt as needed
};
CharacterKey character_key(const std::wstring& units, bool caps_lock, HKL layout);

}  // namespace platform::win
