#include "web/StringUUID.h"

#include <QRandomGenerator>

#include <array>
#include <cstdint>

namespace web {

std::string stringWithNewUUID() {
  std::array<uint32_t, 4> words;
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  std::array<uint8_t, 16> bytes;
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = uint8_t(words[i / 4] >> (8 * (i % 4)));
  bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40); // version 4: random
  bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant

  static constexpr char hex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += hex[bytes[i] >> 4];
    text += hex[bytes[i] & 0x0F];
  }
  return text;
}

} // namespace web
