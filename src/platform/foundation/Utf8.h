#pragma once

#include <string>
#include <string_view>

namespace foundation {

// True when `text` is well-formed UTF-8: no stray continuation bytes, no overlong forms,
// no encoded surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

// Appends one code point (below 0x110000, not a surrogate) as UTF-8.
void appendUtf8(std::string& text, char32_t codePoint);

// `text` made safe to quote in a message on a terminal: at most `maxCodePoints` of it
// (then "..."), with control characters, direction overrides and bytes that are not UTF-8
// written as escapes (\n, \u{202E}, \xFF).
std::string printableExcerpt(std::string_view text, size_t maxCodePoints = 64);

} // namespace foundation
