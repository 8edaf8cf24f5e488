#pragma once

#include "effects/MonotoneByteMap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// Three MonotoneByteMaps looked up at once: [0, 1] is cut at every argument where any of
// them steps up, and each piece holds the three bytes packed (first in bits 0-7). A lookup
// gives exactly the bytes of the three maps for one search instead of three.
class MonotoneColourMap {
public:
  // A power of two (v × kCells is exact), fine enough that a cell seldom holds more than
  // one step of the three maps together.
  static constexpr int kCells = 65536;

  void build(const MonotoneByteMap& first, const MonotoneByteMap& second,
             const MonotoneByteMap& third) {
    m_least.assign(1, 0.0f);
    for (const MonotoneByteMap* map : {&first, &second, &third})
      for (float least : map->leastArguments())
        if (least > 0.0f && least <= 1.0f) m_least.push_back(least);
    std::sort(m_least.begin(), m_least.end());
    m_least.erase(std::unique(m_least.begin(), m_least.end()), m_least.end());
    m_bytes.resize(m_least.size());
    for (size_t piece = 0; piece < m_least.size(); ++piece) {
      const float v = m_least[piece];
      m_bytes[piece] = uint32_t(first(v)) | uint32_t(second(v)) << 8 | uint32_t(third(v)) << 16;
    }
    m_least.push_back(std::numeric_limits<float>::infinity());
    for (int cell = 0; cell <= kCells; ++cell)
      m_cellStart[size_t(cell)] = uint16_t(pieceOf(float(cell) / float(kCells)));
  }

  // The three bytes of v, for v in [0, 1].
  uint32_t operator()(float v) const {
    size_t piece = m_cellStart[size_t(int(v * float(kCells)))];
    // The usual single step without a branch; further ones are rare.
    piece += v >= m_least[piece + 1] ? 1 : 0;
    while (v >= m_least[piece + 1])
      ++piece;
    return m_bytes[piece];
  }

  // The tables operator() reads, for lookups in vector lanes: each cell's first piece (one
  // spare entry past the last cell lets lanes gather it as a 32-bit word), each piece's
  // first argument followed by infinity, and each piece's bytes.
  const uint16_t* cellStarts() const { return m_cellStart.data(); }
  const float* leastArguments() const { return m_least.data(); }
  const uint32_t* pieceBytes() const { return m_bytes.data(); }

private:
  size_t pieceOf(float v) const {
    return size_t(std::upper_bound(m_least.begin(), m_least.end(), v) - m_least.begin()) - 1;
  }

  std::vector<float> m_least; // each piece's first argument, then infinity
  std::vector<uint32_t> m_bytes;
  std::vector<uint16_t> m_cellStart = std::vector<uint16_t>(kCells + 2);
};
