#include "platform/foundation/Utf8.h"

#include <cstdint>

namespace foundation {

namespace {

bool isContinuation(uint8_t byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the well-formed sequence starting at `p` (at most `left` bytes), or 0.
size_t sequenceLength(const uint8_t* p, size_t left) {
  const uint8_t lead = p[0];
  if (lead < 0x80) return 1;
  size_t length;
  char32_t minimum, codePoint;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, codePoint = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, codePoint = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, codePoint = lead & 0x07;
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if (!isContinuation(p[i])) return 0;
    codePoint = codePoint << 6 | (p[i] & 0x3F);
  }
  if (codePoint < minimum || codePoint > 0x10FFFF) return 0;
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
  return length;
}

} // namespace

bool isValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  size_t left = text.size();
  while (left > 0) {
    if (*p < 0x80) {
      ++p, --left;
      continue;
    }
    const size_t length = sequenceLength(p, left);
    if (length == 0) return false;
    p += length, left -= length;
  }
  return true;
}

void appendUtf8(std::string& text, char32_t codePoint) {
  if (codePoint < 0x80) {
    text += char(codePoint);
  } else if (codePoint < 0x800) {
    text += char(0xC0 | codePoint >> 6);
    text += char(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    text += char(0xE0 | codePoint >> 12);
    text += char(0x80 | (codePoint >> 6 & 0x3F));
    text += char(0x80 | (codePoint & 0x3F));
  } else {
    text += char(0xF0 | codePoint >> 18);
    text += char(0x80 | (codePoint >> 12 & 0x3F));
    text += char(0x80 | (codePoint >> 6 & 0x3F));
    text += char(0x80 | (codePoint & 0x3F));
  }
}

} // namespace foundation
