/*
 * Encodes bytes as Base64 text and decodes it again. Both encoders share encodeGroup and differ in
 * output: one fills a caller's buffer with fixed-length lines ending in CR LF, the other returns a
 * string with an optional line length and LF. The decoder gathers 6-bit values into groups of four
 * and skips line breaks, so it reads either form.
 */
#include "platform/foundation/Base64.h"

namespace foundation {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Must stay a multiple of 4, since the encoder tests for a full line only after whole groups.
constexpr size_t kLineChars = 72;

// Writes the four characters of one group of up to three bytes (`count` of them present).
void encodeGroup(const uint8_t* bytes, size_t count, char* out) {
  // Missing bytes count as 0. `count` may exceed 3, as callers pass all that remains. The single
  // byte "M" (77) gives the values 19 and 16, hence "TQ==".
  const uint32_t group = uint32_t(bytes[0]) << 16 | uint32_t(count > 1 ? bytes[1] : 0) << 8 |
                         uint32_t(count > 2 ? bytes[2] : 0);
  out[0] = kAlphabet[(group >> 18) & 63];
  out[1] = kAlphabet[(group >> 12) & 63];
  out[2] = count > 1 ? kAlphabet[(group >> 6) & 63] : '=';
  out[3] = count > 2 ? kAlphabet[group & 63] : '=';
}

// The 6-bit value of an alphabet character, or -1 for any other.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

} // namespace

size_t Base64EncodedSize(size_t length) {
  // Rounds up without computing length + 2, which could overflow.
  const size_t chars = (length / 3 + (length % 3 ? 1 : 0)) * 4;
  // Every full line adds two characters, even the last: 54 bytes make 72 characters and need 74,
  // while 55 bytes make 76 and need 78.
  return chars % kLineChars + chars / kLineChars * (kLineChars + 2);
}

bool Base64EncodeData(const void* input, size_t length, char* output, size_t* outputSize) {
  const size_t required = Base64EncodedSize(length);
  // `*outputSize` is the capacity on entry and the size used on success. When too small, it and
  // the buffer stay untouched. No terminating zero is written.
  if (*outputSize < required) return false;
  *outputSize = required;
  const auto* bytes = static_cast<const uint8_t*>(input);
  size_t lineChars = 0;
  for (size_t i = 0; i < length; i += 3) {
    encodeGroup(bytes + i, length - i, output);
    output += 4;
    lineChars += 4;
    if (lineChars == kLineChars) {
      *output++ = '\r';
      *output++ = '\n';
      lineChars = 0;
    }
  }
  return true;
}

std::string base64EncodingWithLineLength(std::span<const uint8_t> bytes, uint32_t lineLength) {
  std::string text;
  if (bytes.empty()) return text;
  text.reserve((bytes.size() + 2) / 3 * 4 + (lineLength ? bytes.size() / lineLength + 1 : 0));
  // Unsigned arithmetic on purpose: a line length of 0 wraps to "never break".
  const uint32_t breakAfter = lineLength - 1;
  uint32_t lineChars = 0;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    char group[4];
    encodeGroup(bytes.data() + i, bytes.size() - i, group);
    text.append(group, 4);
    lineChars += 4;
    // Breaks fall only between groups, so a length of 10 breaks after 12 characters and 64 after
    // exactly 64. A full last line also gets its break.
    if (lineChars > breakAfter) {
      text += '\n';
      lineChars = 0;
    }
  }
  return text;
}

std::string base64EncodingWithLineLength(std::string_view bytes, uint32_t lineLength) {
  return base64EncodingWithLineLength(
      std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), lineLength);
}

std::vector<uint8_t> dataWithBase64EncodedString(std::string_view text) {
  std::vector<uint8_t> bytes;
  // One non-ASCII byte anywhere makes the whole result empty.
  for (char c : text)
    if (uint8_t(c) >= 0x80) return bytes;
  bytes.reserve(text.size() / 4 * 3 + 2);
  uint32_t group = 0;
  int collected = 0;
  for (char c : text) {
    if (c == '=') {
      // A pad closes the group: two values carry one byte, three carry two.
      if (collected >= 2) bytes.push_back(uint8_t(group >> (collected * 6 - 8)));
      // Three values hold 18 bits: the line above took the top eight, this takes the next eight,
      // and the last two are filler.
      if (collected == 3) bytes.push_back(uint8_t(group >> 2));
      // Whatever follows the first pad is ignored.
      break;
    }
    const int value = sextet(c);
    // Line breaks and other ASCII characters outside the alphabet are skipped without disturbing
    // the group.
    if (value < 0) continue;
    group = group << 6 | uint32_t(value);
    if (++collected == 4) {
      bytes.push_back(uint8_t(group >> 16));
      bytes.push_back(uint8_t(group >> 8));
      bytes.push_back(uint8_t(group));
      group = 0;
      collected = 0;
    }
  }
  // Values left in a group that no pad closed are dropped: "TQ==" gives one byte, "TQ" none.
  return bytes;
}

} // namespace foundation
