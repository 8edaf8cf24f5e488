#pragma once

#include <string>
#include <string_view>

namespace foundation {

// True when `text` is well-formed UTF-8: no stray continuation bytes, no overlong forms,
// no encoded surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

// Appends one code point (below 0x110000, not a surrogate) as UTF-8.
void appendUtf8(std::string& text, char32_t codePoint);

} // namespace foundation
