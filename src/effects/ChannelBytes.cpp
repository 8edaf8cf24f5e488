#include "effects/ChannelBytes.h"

#include "effects/lanes/PixelBytesRowLoop.h"

void ChannelBytes::renderRow(const GridRow& row) const {
  // Locals, so the stores cannot be taken to move the tables.
  const uint8_t* red = m_bytes[0].data();
  const uint8_t* green = m_bytes[1].data();
  const uint8_t* blue = m_bytes[2].data();
  renderPixelWordsRow(row, [red, green, blue](uint32_t word) {
    return uint32_t(red[(word >> 8) & 0xff]) << 8 | uint32_t(green[(word >> 16) & 0xff]) << 16 |
           uint32_t(blue[word >> 24]) << 24;
  });
}
