/*
 * Converts between keysyms, code points and UTF-8. Both keysym directions try arithmetic rules
 * first and fall back on one included table, which is sorted once for each direction and then
 * searched by bisection. Control characters and surrogates are refused both ways, with 0 or an
 * empty list as the answer. The UTF-8 functions hold no state and do not depend on the table.
 */
#include "keysyms.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>

namespace platform::x11 {

namespace {

// The field order must match the rows of the included table, which initialise it by position.
struct Pair {
    uint32_t keysym;
    char32_t ucs;
};

constexpr Pair kLegacy[] = {
#include "keysym_ucs_table.inc"
};

constexpr uint32_t kUnicodeKeysymBase = 0x01000000;

bool is_control(char32_t ucs) {
    return ucs < 0x20 || (ucs >= 0x7f && ucs < 0xa0);
}

// Sorted by keysym, then by character; built once.
const std::vector<Pair>& by_keysym() {
    static const std::vector<Pair> table = [] {
        std::vector<Pair> t(std::begin(kLegacy), std::end(kLegacy));
        // The comparison looks at the keysym alone; rows that share one keep their table order,
        // and keysym_to_ucs() takes the first.
        std::stable_sort(t.begin(), t.end(),
                         [](const Pair& a, const Pair& b) { return a.keysym < b.keysym; });
        return t;
    }();
    return table;
}

// Sorted by character; among keysyms of one character the header's first stays first.
const std::vector<Pair>& by_ucs() {
    static const std::vector<Pair> table = [] {
        std::vector<Pair> t(std::begin(kLegacy), std::end(kLegacy));
        // This order is also the order in which ucs_to_keysyms() lists the legacy keysyms.
        std::stable_sort(t.begin(), t.end(),
                         [](const Pair& a, const Pair& b) { return a.ucs < b.ucs; });
        return t;
    }();
    return table;
}

}  // namespace

char32_t keysym_to_ucs(uint32_t keysym) {
    char32_t ucs = 0;
    // In the printable Latin-1 ranges the keysym equals the code point.
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) {
        ucs = keysym;
    } else if (keysym >= kUnicodeKeysymBase + 0x20 && keysym <= kUnicodeKeysymBase + 0x10ffff) {
        ucs = keysym - kUnicodeKeysymBase;
    } else if (keysym == 0xff80) {  // KP_Space
        ucs = U' ';
    } else if (keysym == 0xffbd) {  // KP_Equal
        ucs = U'=';
    } else if (keysym >= 0xffaa && keysym <= 0xffb9) {  // KP_Multiply .. KP_9
        // The keypad block mirrors ASCII at a fixed distance: 0xffb7 (KP_7) minus 0xff80 is 0x37,
        // the digit 7.
        ucs = keysym - 0xff80;
    } else {
        const auto& t = by_keysym();
        auto it = std::lower_bound(t.begin(), t.end(), keysym,
                                   [](const Pair& p, uint32_t k) { return p.keysym < k; });
        // lower_bound stops at the first row that is not smaller, which may be another keysym or
        // the end.
        if (it != t.end() && it->keysym == keysym) ucs = it->ucs;
    }
    // The Unicode range above also lets through values such as 0x01000085 and 0x0100d800; they
    // become 0 here, as does a keysym not found.
    return is_control(ucs) || (ucs >= 0xd800 && ucs <= 0xdfff) ? 0 : ucs;
}

std::vector<uint32_t> ucs_to_keysyms(char32_t ucs) {
    if (is_control(ucs) || ucs > 0x10ffff || (ucs >= 0xd800 && ucs <= 0xdfff)) return {};
    std::vector<uint32_t> result;
    if (ucs <= 0xff) {
        // For U+00E9 the result is 0xe9, then 0x010000e9.
        result.push_back(ucs);
    } else {
        const auto& t = by_ucs();
        auto it = std::lower_bound(t.begin(), t.end(), ucs,
                                   [](const Pair& p, char32_t c) { return p.ucs < c; });
        for (; it != t.end() && it->ucs == ucs; ++it) result.push_back(it->keysym);
    }
    result.push_back(kUnicodeKeysymBase + ucs);
    return result;
}

// The range is not checked, so the caller must pass a valid code point. U+20AC takes the
// three-byte branch and gives e2 82 ac.
std::string utf8_encode(char32_t ucs) {
    std::string out;
    if (ucs < 0x80) {
        out += static_cast<char>(ucs);
    } else if (ucs < 0x800) {
        out += static_cast<char>(0xc0 | (ucs >> 6));
        out += static_cast<char>(0x80 | (ucs & 0x3f));
    } else if (ucs < 0x10000) {
        out += static_cast<char>(0xe0 | (ucs >> 12));
        out += static_cast<char>(0x80 | ((ucs >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (ucs & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (ucs >> 18));
        out += static_cast<char>(0x80 | ((ucs >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((ucs >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (ucs & 0x3f));
    }
    return out;
}

std::optional<char32_t> utf8_single(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[0]);
    size_t len = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        len = 1;
        cp = lead;
    } else if ((lead & 0xe0) == 0xc0) {
        len = 2;
        cp = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
        len = 3;
        cp = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
        len = 4;
        cp = lead & 0x07;
    } else {
        // A continuation byte (0x80 to 0xbf) or a lead of 0xf8 and above cannot start a character.
        return std::nullopt;
    }
    // Refuses both a cut-off sequence and trailing text, and keeps the loop below within the text.
    if (text.size() != len) return std::nullopt;
    for (size_t i = 1; i < len; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xc0) != 0x80) return std::nullopt;
        // For e2 82 ac the value goes from 0x2 to 0x82 to 0x20ac.
        cp = (cp << 6) | (c & 0x3f);
    }
    // Overlong forms, surrogates and values past Unicode are not characters.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // kLeast is indexed by length: c0 80 decodes to 0 in two bytes, below the least value 0x80,
    // and is refused.
    if (cp < kLeast[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return std::nullopt;
    return cp;
}

}  // namespace platform::x11
