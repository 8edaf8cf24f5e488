/*
 * Checks, decodes, escapes and encodes UTF-8. Validation and excerpting both walk the text by the
 * length that one strict checker returns, where 0 marks a bad sequence: the validator stops there,
 * while the excerpt shows that single byte as hex and resumes at the next. Decoding relies on that
 * check having passed, and the encoder does no check of its own.
 */
#include "platform/foundation/Utf8.h"

#include <cstdint>
#include <cstdio>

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
  // Checked before the loop so that a sequence cut off at the end is not read past.
  if (left < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if (!isContinuation(p[i])) return 0;
    codePoint = codePoint << 6 | (p[i] & 0x3F);
  }
  // Rejects overlong forms: C0 80 decodes to 0, below the two-byte minimum of 0x80.
  if (codePoint < minimum || codePoint > 0x10FFFF) return 0;
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
  return length;
}

char32_t decode(const uint8_t* p, size_t length) {
  if (length == 1) return p[0];
  // Keeps the lead byte's payload bits: for length 3 the mask is 0x0F, so E2 82 AC gives 2, then
  // 0x82, then 0x20AC.
  char32_t codePoint = p[0] & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i)
    codePoint = codePoint << 6 | (p[i] & 0x3F);
  return codePoint;
}

// Characters that move the cursor or change how the text around them reads.
bool needsEscape(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string escaped(char32_t c) {
  switch (c) {
  case '\n':
    return "\\n";
  case '\r':
    return "\\r";
  case '\t':
    return "\\t";
  default:
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\u{%X}", unsigned(c));
    return buffer;
  }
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

std::string printableExcerpt(std::string_view text, size_t maxCodePoints) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  size_t left = text.size();
  std::string result;
  for (size_t taken = 0; left > 0; ++taken) {
    // Tested only while bytes remain, so text of exactly maxCodePoints gets no dots. A bad byte
    // counts as one too.
    if (taken == maxCodePoints) return result + "...";
    const size_t length = sequenceLength(p, left);
    if (length == 0) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", unsigned(*p));
      result += buffer;
      ++p, --left;
      continue;
    }
    const char32_t c = decode(p, length);
    // Doubled so that a backslash in the text cannot be mistaken for the start of an escape.
    if (c == '\\')
      result += "\\\\";
    else if (needsEscape(c))
      result += escaped(c);
    else
      result.append(reinterpret_cast<const char*>(p), length);
    p += length, left -= length;
  }
  return result;
}

void appendUtf8(std::string& text, char32_t codePoint) {
  if (codePoint < 0x80) {
    text += char(codePoint);
  } else if (codePoint < 0x800) {
    text += char(0xC0 | codePoint >> 6);
    text += char(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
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
