#pragma once

#include <optional>

namespace web {

// The character a one-letter JSON escape stands for ("\n" → line feed, "\/" → "/"); nothing
// for "\u" and for letters JSON does not define. Both JSON readers share it.
inline std::optional<char> simpleJsonEscape(char escaped) {
  switch (escaped) {
  case '"':
  case '\\':
  case '/':
    return escaped;
  case 'b':
    return '\b';
  case 'f':
    return '\f';
  case 'n':
    return '\n';
  case 'r':
    return '\r';
  case 't':
    return '\t';
  default:
    return std::nullopt;
  }
}

} // namespace web
