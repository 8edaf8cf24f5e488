#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

// A float → byte function that never falls as its argument rises on [0, 1], held as the
// least argument reaching each byte: looking a value up gives exactly the byte the
// function gives it, without evaluating the function. A table of cells finds the first
// candidate; each cell spans fewer than one byte step of any such function a colour look
// computes, so a lookup steps up at most a byte or two.
class MonotoneByteMap {
public:
  static constexpr int kCells = 4096; // a power of two: v × kCells is exact

  // byteOf(v) for v in [0, 1], nondecreasing.
  template <class ByteOf> void build(ByteOf&& byteOf) {
    for (int k = 0; k <= 256; ++k)
      m_least[size_t(k)] = std::numeric_limits<float>::infinity();
    const uint32_t top = std::bit_cast<uint32_t>(1.0f);
    const int highest = byteOf(1.0f);
    for (int k = 0; k <= highest; ++k) {
      // The least bit pattern (order of non-negative floats) whose byte is k or more.
      uint32_t lo = 0, hi = top;
      while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (byteOf(std::bit_cast<float>(mid)) >= k)
          hi = mid;
        else
          lo = mid + 1;
      }
      m_least[size_t(k)] = std::bit_cast<float>(lo);
    }
    for (int cell = 0; cell <= kCells; ++cell)
      m_cellStart[size_t(cell)] = uint8_t(byteOf(float(cell) / float(kCells)));
  }

  // The byte of v, for v in [0, 1].
  uint8_t operator()(float v) const {
    int byte = m_cellStart[size_t(int(v * float(kCells)))];
    // The usual single step without a branch; further ones are rare.
    byte += v >= m_least[size_t(byte) + 1] ? 1 : 0;
    while (v >= m_least[size_t(byte) + 1])
      ++byte;
    return uint8_t(byte);
  }

  // The least argument reaching each byte k (at k), infinity for bytes never reached.
  const std::array<float, 257>& leastArguments() const { return m_least; }

private:
  std::array<float, 257> m_least{};
  std::array<uint8_t, kCells + 1> m_cellStart{};
};
