/*
 * Rewrites one grid row by looking up each source byte and edges byte as a pair; prepare must have
 * filled the table first.
 */
#include "effects/SourceEdgeBytes.h"

void SourceEdgeBytes::renderRow(const GridRow& row, const BlurredPicture& edges) const {
  const uint8_t* tables[3];
  // With a shared table all three pointers address the same 65,536 bytes.
  for (int c = 0; c < 3; ++c)
    tables[c] = m_bytes.data() + (m_shared ? 0 : size_t(c) * kPairs);
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  for (int32_t x = 0; x < row.width; x += row.step) {
    const uint8_t alpha = source[0];
    target[0] = alpha;
    const uint8_t* e = edges.at(x, row.y);
    for (int c = 1; c <= 3; ++c)
      target[c] = alpha == 0 ? 0 : tables[c - 1][size_t(source[c]) * 256 + size_t(e[c])];
    source += row.sourceStep;
    target += row.targetStep;
  }
}
