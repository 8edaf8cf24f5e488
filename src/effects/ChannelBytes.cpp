#include "effects/ChannelBytes.h"

#include <bit>
#include <cstring>

void ChannelBytes::renderRow(const GridRow& row) const {
  // One word per pixel: byte 0 (alpha/skip) in the low bits, then red, green, blue.
  static_assert(std::endian::native == std::endian::little);
  // Locals, so the stores cannot be taken to move the tables or the steps.
  const uint8_t* red = m_bytes[0].data();
  const uint8_t* green = m_bytes[1].data();
  const uint8_t* blue = m_bytes[2].data();
  const size_t sourceStep = row.sourceStep, targetStep = row.targetStep;
  const int32_t count = row.count();
  const uint8_t* s = row.source;
  uint8_t* t = row.target;
  for (int32_t n = 0; n < count; ++n, s += sourceStep, t += targetStep) {
    uint32_t word;
    std::memcpy(&word, s, 4);
    const uint32_t alpha = word & 0xff;
    const uint32_t colour = uint32_t(red[(word >> 8) & 0xff]) << 8 |
                            uint32_t(green[(word >> 16) & 0xff]) << 16 |
                            uint32_t(blue[word >> 24]) << 24;
    const uint32_t result = alpha == 0 ? 0 : alpha | colour;
    std::memcpy(t, &result, 4);
  }
}
