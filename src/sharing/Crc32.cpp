/*
 * Computes the checksum a byte at a time through a table built at compile time, and converts it to
 * and from its hexadecimal code.
 */
#include "sharing/Crc32.h"

#include <array>
#include <cstdio>

namespace {

constexpr std::array<uint32_t, 256> makeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    // Each round shifts out one bit: 128 becomes 1 after seven rounds, and the eighth makes its
    // entry 0xEDB88320.
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = makeTable();

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

} // namespace

uint32_t Crc32(const uint8_t* bytes, int64_t length) {
  if (!bytes || length <= 0) return 0;
  uint32_t crc = 0xFFFFFFFFu;
  for (int64_t i = 0; i < length; ++i)
    crc = kTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::string presetCodeFromCrc32(uint32_t crc) {
  // Eight digits and the terminator.
  char text[9];
  std::snprintf(text, sizeof text, "%X", crc);
  return text;
}

std::optional<uint32_t> crc32FromPresetCode(const std::string& code) {
  if (code.empty() || code.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : code) {
    const int digit = hexDigitValue(c);
    if (digit < 0) return std::nullopt;
    // Each digit moves the earlier ones up four bits: "1F" gives 1, then 31.
    value = value << 4 | uint32_t(digit);
  }
  return value;
}
