#pragma once

// UTF-8 (our strings) to and from UTF-16 (Windows' strings).

#include <optional>
#include <string>
#include <string_view>

namespace platform::win {

// Empty when `utf8` is not valid UTF-8.
std::optional<std::wstring> to_utf16(std::string_view utf8);
std::string to_utf8(std::wstring_view utf16);

// The UTF-16 units of `utf8` when it is exactly one character (one code point), else empty.
std::optional<std::wstring> single_character(std::string_view utf8);

// A user-facing error text with the system's error code after it.
std::string with_code(const std::string& text, unsigned long code);

}  // namespace platform::win
