#pragma once

// Keysyms and the characters they stand for, and the UTF-8 needed to report and accept them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::x11 {

// The character a keysym types, or 0 when it types none (function keys, dead keys, control
// characters such as Return).
char32_t keysym_to_ucs(uint32_t keysym);

// Keysyms that type the character, the usual one first: the Latin-1 or legacy keysym where one
// exists, then the Unicode keysym (0x01000000 + code point). Empty for control characters.
std::vector<uint32_t> ucs_to_keysyms(char32_t ucs);

std::string utf8_encode(char32_t ucs);
// The one code point that `text` holds; nothing when it is empty, holds more, or is not UTF-8.
std::optional<char32_t> utf8_single(std::string_view text);

}  // namespace platform::x11
