#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// The one table of special-key names, used by every backend for recording and for playback.
// Where several names share a native key, the first of them is the one the listener reports;
// the others still play back as that key.
struct SpecialKey {
    std::string_view name;
    uint32_t x11_keysym;
    uint16_t win_vk;
    bool win_extended;  // KEYEVENTF_EXTENDEDKEY when sent
};

std::span<const SpecialKey> special_keys();
const SpecialKey* find_special_key(std::string_view name);

// The textual form "<N>" of a platform key code (X11 keysym, Windows virtual key): what the
// listener reports for a key with neither a special-key name nor a character, and what the
// injector takes back as that key. Parsing accepts only that exact form (no sign, no leading 0).
std::string key_code_text(uint32_t code);
std::optional<uint32_t> parse_key_code_text(std::string_view text);

// The textual form "<kcN>" of a key's number on the keyboard itself (an X11 keycode): what the
// listener reports for a key that gives no keysym at all, and what the injector presses back as
// that same key. It names the key on the machine it was recorded on only.
std::string keycode_text(uint32_t keycode);
std::optional<uint32_t> parse_keycode_text(std::string_view text);

}  // namespace platform
