#include "effects/MonotoneByteMap.h"
#include "engine/PixelStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>

namespace {

// Every float in [0, 1] a stride apart, and each map's thresholds with their neighbours.
void expectSameBytes(const std::function<int(float)>& byteOf) {
  MonotoneByteMap map;
  map.build(byteOf);
  const uint32_t top = std::bit_cast<uint32_t>(1.0f);
  for (uint32_t bits = 0; bits <= top; bits += 997) {
    const float v = std::bit_cast<float>(bits);
    ASSERT_EQ(map(v), byteOf(v)) << v;
  }
  ASSERT_EQ(map(1.0f), byteOf(1.0f));
  ASSERT_EQ(map(-0.0f), byteOf(-0.0f));
  for (int cell = 0; cell <= MonotoneByteMap::kCells; ++cell) {
    const uint32_t bits = std::bit_cast<uint32_t>(float(cell) / MonotoneByteMap::kCells);
    for (uint32_t near = bits > 2 ? bits - 2 : 0; near <= std::min(bits + 2, top); ++near)
      ASSERT_EQ(map(std::bit_cast<float>(near)), byteOf(std::bit_cast<float>(near)));
  }
}

TEST(MonotoneByteMap, GivesTheFunctionsOwnByteEverywhere) {
  for (double lift : {-0.3, 0.0, 0.2, 0.9}) {
    SCOPED_TRACE(lift);
    // Curves of an ink, steep and flat, shifted and clamped as the looks store them.
    expectSameBytes([lift](float v) {
      const double inked = double(v * v) * 0.75 + 2.0 * double(v) * 0.125;
      return int(channelByte(float(double(float(inked)) + lift)));
    });
  }
  expectSameBytes([](float v) { return int(channelByte(std::sqrt(v))); });
  expectSameBytes([](float) { return 7; });
}

} // namespace
