#pragma once

#include "effects/caches/BlurredPicture.h"
#include "engine/GridRow.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The stored bytes of a look whose every channel depends on the source's byte and the
// blurred-edges picture's byte of that channel alone: a table of all 256 × 256 pairs (one
// per channel where the channels' formulas differ), made once per set of parameters, from
// which whole rows are stored.
class SourceEdgeBytes {
public:
  // Fills the table with byteOf(channel, sourceByte, edgesByte) unless it was made for `key`
  // (the bits of the parameters it depends on); channels 1..3, or 0 alone where every
  // channel has the same bytes (sameForEveryChannel).
  template <typename ByteOf>
  void prepare(const std::array<uint64_t, 2>& key, bool sameForEveryChannel, ByteOf byteOf) {
    if (!m_bytes.empty() && key == m_key && sameForEveryChannel == m_shared) return;
    m_key = key;
    m_shared = sameForEveryChannel;
    const int tables = m_shared ? 1 : 3;
    m_bytes.resize(size_t(tables) * kPairs);
    for (int t = 0; t < tables; ++t)
      for (int source = 0; source < 256; ++source)
        for (int edges = 0; edges < 256; ++edges)
          m_bytes[size_t(t) * kPairs + size_t(source) * 256 + size_t(edges)] =
              byteOf(m_shared ? 0 : t + 1, source, edges);
  }
  bool ready() const { return !m_bytes.empty(); }

  // Stores grid row `row` (inside the picture of `edges`): each pixel's byte 0 from the
  // source, its channels from the table, black where byte 0 is 0.
  void renderRow(const GridRow& row, const BlurredPicture& edges) const;

private:
  static constexpr size_t kPairs = 256 * 256;
  std::vector<uint8_t> m_bytes;
  std::array<uint64_t, 2> m_key{};
  bool m_shared = true;
};
