#include "desktop_windows.h"

#include <algorithm>
#include <cctype>

namespace platform {

namespace {

// Code points of UTF-8 text; a stray byte counts as one character of its own.
std::u32string code_points(const std::string& text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x3f >> (length - 1));
        size_t used = 1;
        for (; used < length && i + used < text.size(); ++used) {
            const auto next = static_cast<unsigned char>(text[i + used]);
            if ((next & 0xc0) != 0x80) break;
            c = (c << 6) | (next & 0x3f);
        }
        out.push_back(used == length ? c : lead);
        i += used == length ? length : 1;
    }
    return out;
}

// How many characters the two texts share in the same order (their longest common
// subsequence): «Документ1 — Блокнот» and «Документ2 — Блокнот» share all but one.
size_t shared_characters(const std::u32string& a, const std::u32string& b) {
    std::vector<size_t> row(b.size() + 1, 0);
    for (const char32_t ca : a) {
        size_t diagonal = 0;
        for (size_t j = 0; j < b.size(); ++j) {
            const size_t above = row[j + 1];
            row[j + 1] = ca == b[j] ? diagonal + 1 : std::max(row[j], above);
            diagonal = above;
        }
    }
    return row.back();
}

bool same_program(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

const WindowInfo* choose_window(const std::vector<WindowInfo>& windows,
                                const WindowWanted& wanted) {
    const std::u32string title = code_points(wanted.title);
    const WindowInfo* best = nullptr;
    size_t best_shared = 0;
    for (const WindowInfo& w : windows) {
        if (!same_program(w.program, wanted.program) || w.window_class != wanted.window_class)
            continue;
        if (w.title == wanted.title) return &w;
        // Strictly more, so that among equals the topmost stays.
        const size_t shared = shared_characters(code_points(w.title), title);
        if (!best || shared > best_shared) {
            best = &w;
            best_shared = shared;
        }
    }
    return best;
}

}  // namespace platform
