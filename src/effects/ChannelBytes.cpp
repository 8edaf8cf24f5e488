/*
 * Stores a row through one byte table per channel, by the widest path that fits. Adjacent pixels
 * are XORed where the tables only keep or invert bytes, or else looked up by AVX-512 permutes
 * where the processor has them. These paths answer how many pixels they stored, and the table loop
 * does the rest.
 */
#include "effects/ChannelBytes.h"

#include "effects/ChannelBytesLanes.h"
#include "effects/lanes/Avx2Lanes.h"
#include "effects/lanes/PixelBytesRowLoop.h"
#include "kernels/ProcessorFeatures.h"

// Inverting a byte is XOR with 255: with only red inverted the mask is 0x0000ff00. Three unchanged
// tables give a mask of 0, which still counts as an answer.
std::optional<uint32_t> ChannelBytes::flipMaskOf(const Tables& tables) {
  uint32_t mask = 0;
  for (size_t c = 0; c < 3; ++c) {
    bool keeps = true, inverts = true;
    for (size_t v = 0; v < 256; ++v) {
      keeps = keeps && tables[c][v] == v;
      inverts = inverts && tables[c][v] == 255 - v;
    }
    if (!keeps && !inverts) return std::nullopt;
    if (inverts) mask |= 0xffu << (8 * (c + 1));
  }
  return mask;
}

void ChannelBytes::renderRow(const GridRow& row) const {
  int32_t done = 0;
  // The wide paths read and write whole runs of adjacent pixels.
  if (row.sourceStep == 4 && row.targetStep == 4 && avx2_lanes::enabled()) {
    const int32_t count = row.count();
    if (m_flips)
      done = channel_bytes_lanes::flipWords(row.source, row.target, count, *m_flips);
    else if (processor_features::hasAvx512Vbmi())
      done = channel_bytes_lanes::lookUpWords(row.source, row.target, count, m_bytes);
    if (done == count) return;
  }
  GridRow rest = row;
  // Of 20 pixels the XOR path does 16, so the rest starts 64 bytes on with 4 pixels.
  rest.source += size_t(done) * row.sourceStep;
  rest.target += size_t(done) * row.targetStep;
  rest.width = row.count() - done;
  rest.step = 1;
  renderTableRow(rest);
}

void ChannelBytes::renderTableRow(const GridRow& row) const {
  // Locals, so the stores cannot be taken to move the tables.
  const uint8_t* red = m_bytes[0].data();
  const uint8_t* green = m_bytes[1].data();
  const uint8_t* blue = m_bytes[2].data();
  renderPixelWordsRow(row, [red, green, blue](uint32_t word) {
    return uint32_t(red[(word >> 8) & 0xff]) << 8 | uint32_t(green[(word >> 16) & 0xff]) << 16 |
           uint32_t(blue[word >> 24]) << 24;
  });
}
