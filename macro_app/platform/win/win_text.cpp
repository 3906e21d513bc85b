/*
 * Converts text between UTF-8 and UTF-16 with the Windows converters, each called twice: once to
 * measure, once to fill. The strict direction reports bad input, and single_character builds on
 * it.
 */
#include "win_text.h"

#include <windows.h>

namespace platform::win {

std::optional<std::wstring> to_utf16(std::string_view utf8) {
    // MultiByteToWideChar fails on a zero length, so without this, empty text would pass for
    // invalid.
    if (utf8.empty()) return std::wstring();
    const int size = static_cast<int>(utf8.size());
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, out.data(), n);
    return out;
}

std::string to_utf8(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int size = static_cast<int>(utf16.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

std::optional<std::wstring> single_character(std::string_view utf8) {
    std::optional<std::wstring> units = to_utf16(utf8);
    if (!units) return std::nullopt;
    const std::wstring& u = *units;
    if (u.size() == 1 && !IS_HIGH_SURROGATE(u[0]) && !IS_LOW_SURROGATE(u[0])) return units;
    // U+1F600 comes as D83D DE00, two units but one character; a letter with a combining accent is
    // also two units and is refused.
    if (u.size() == 2 && IS_SURROGATE_PAIR(u[0], u[1])) return units;
    return std::nullopt;
}

std::string with_code(const std::string& text, unsigned long code) {
    return text + " (код ошибки " + std::to_string(code) + ").";
}

}  // namespace platform::win
