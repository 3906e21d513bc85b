/*
 * Looks up special keys by name in one constant table, and turns key numbers into bracketed text
 * and back. The two textual forms share one writer and one parser and differ only in the prefix:
 * 65 is "<65>" as a key code and "<kc65>" as a keycode. Each parser returns nothing for the
 * other's form, so the two cannot be mistaken for one another. The table is never written, so
 * calls need no order and no lock.
 */
#include "named_keys.h"

#include <array>
#include <charconv>

namespace platform {

namespace {

// Row order matters where names share a key: a search by number that stops at the first match
// finds "ctrl" before "ctrl_l". "alt_r" and "alt_gr" have the same virtual key but different
// keysyms, so they are one key on Windows and two on X11.
constexpr SpecialKey kKeys[] = {
    {"enter", 0xff0d, 0x0D, false},
    {"tab", 0xff09, 0x09, false},
    {"esc", 0xff1b, 0x1B, false},
    {"space", 0x0020, 0x20, false},
    {"up", 0xff52, 0x26, true},
    {"down", 0xff54, 0x28, true},
    {"left", 0xff51, 0x25, true},
    {"right", 0xff53, 0x27, true},
    // The left modifiers are reported under the plain names; the _l names play the same keys.
    {"ctrl", 0xffe3, 0xA2, false},
    {"ctrl_l", 0xffe3, 0xA2, false},
    {"ctrl_r", 0xffe4, 0xA3, true},
    {"shift", 0xffe1, 0xA0, false},
    {"shift_l", 0xffe1, 0xA0, false},
    {"shift_r", 0xffe2, 0xA1, false},
    {"alt", 0xffe9, 0xA4, false},
    {"alt_l", 0xffe9, 0xA4, false},
    {"alt_r", 0xffea, 0xA5, true},
    {"alt_gr", 0xfe03, 0xA5, true},
    {"cmd", 0xffeb, 0x5B, true},
    {"cmd_l", 0xffeb, 0x5B, true},
    {"cmd_r", 0xffec, 0x5C, true},
    {"f1", 0xffbe, 0x70, false},
    {"f2", 0xffbf, 0x71, false},
    {"f3", 0xffc0, 0x72, false},
    {"f4", 0xffc1, 0x73, false},
    {"f5", 0xffc2, 0x74, false},
    {"f6", 0xffc3, 0x75, false},
    {"f7", 0xffc4, 0x76, false},
    {"f8", 0xffc5, 0x77, false},
    {"f9", 0xffc6, 0x78, false},
    {"f10", 0xffc7, 0x79, false},
    {"f11", 0xffc8, 0x7A, false},
    {"f12", 0xffc9, 0x7B, false},
    {"f13", 0xffca, 0x7C, false},
    {"f14", 0xffcb, 0x7D, false},
    {"f15", 0xffcc, 0x7E, false},
    {"f16", 0xffcd, 0x7F, false},
    {"f17", 0xffce, 0x80, false},
    {"f18", 0xffcf, 0x81, false},
    {"f19", 0xffd0, 0x82, false},
    {"f20", 0xffd1, 0x83, false},
    {"f21", 0xffd2, 0x84, false},
    {"f22", 0xffd3, 0x85, false},
    {"f23", 0xffd4, 0x86, false},
    {"f24", 0xffd5, 0x87, false},
    {"backspace", 0xff08, 0x08, false},
    {"delete", 0xffff, 0x2E, true},
    {"insert", 0xff63, 0x2D, true},
    {"home", 0xff50, 0x24, true},
    {"end", 0xff57, 0x23, true},
    {"page_up", 0xff55, 0x21, true},
    {"page_down", 0xff56, 0x22, true},
    {"caps_lock", 0xffe5, 0x14, false},
    {"num_lock", 0xff7f, 0x90, true},
    {"scroll_lock", 0xff14, 0x91, false},
    {"print_screen", 0xff61, 0x2C, true},
    {"pause", 0xff13, 0x13, false},
    {"menu", 0xff67, 0x5D, true},
    {"media_play_pause", 0x1008ff14, 0xB3, true},
    {"media_next", 0x1008ff17, 0xB0, true},
    {"media_previous", 0x1008ff16, 0xB1, true},
    {"media_volume_up", 0x1008ff13, 0xAF, true},
    {"media_volume_down", 0x1008ff11, 0xAE, true},
    {"media_volume_mute", 0x1008ff12, 0xAD, true},
};

}  // namespace

std::span<const SpecialKey> special_keys() {
    return kKeys;
}

// Names are compared exactly, case included, so "Enter" is not found. The result points into the
// static table and stays valid for the whole run; null means an unknown name.
const SpecialKey* find_special_key(std::string_view name) {
    for (const SpecialKey& key : kKeys)
        if (key.name == name) return &key;
    return nullptr;
}

namespace {

std::string number_text(std::string_view prefix, uint32_t number) {
    std::string text = "<";
    text += prefix;
    text += std::to_string(number);
    text += '>';
    return text;
}

// "<" prefix digits ">", with no sign and no leading 0.
std::optional<uint32_t> parse_number_text(std::string_view prefix, std::string_view text) {
    // The length is tested first: it demands at least one digit, so "<>" fails, and it keeps the
    // subtraction below from wrapping around.
    if (text.size() < prefix.size() + 3 || text.front() != '<' || text.back() != '>' ||
        text.substr(1, prefix.size()) != prefix)
        return std::nullopt;
    // For "<kc38>" the digits start at 1 + 2 = 3 and run for 6 - 2 - 2 = 2 characters: "38".
    const std::string_view digits = text.substr(1 + prefix.size(), text.size() - 2 - prefix.size());
    // "<0>" passes and "<065>" does not, so a number has exactly one accepted text.
    if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A value beyond 32 bits, such as 4294967296, sets the error code; a stray character, as in
    // "<12a>", stops the parse before the end. Both are refused.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

constexpr std::string_view kKeycodePrefix = "kc";

}  // namespace

std::string key_code_text(uint32_t code) {
    return number_text({}, code);
}

std::optional<uint32_t> parse_key_code_text(std::string_view text) {
    return parse_number_text({}, text);
}

std::string keycode_text(uint32_t keycode) {
    return number_text(kKeycodePrefix, keycode);
}

std::optional<uint32_t> parse_keycode_text(std::string_view text) {
    return parse_number_text(kKeycodePrefix, text);
}

}  // namespace platform
