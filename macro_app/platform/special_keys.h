#pragma once

#include <cstdint>
#include <span>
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

}  // namespace platform
