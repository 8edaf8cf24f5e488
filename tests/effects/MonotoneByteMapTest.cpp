/*
 * Checks that lookup maps from a float in [0, 1] to a byte return what the function they were
 * built from returns. expectSameBytes builds one map from a callable and compares the two across
 * the range. The second test packs three such maps into one and takes the single maps as its
 * reference, so it means little if the first test fails.
 */
#include "effects/MonotoneByteMap.h"
#include "effects/MonotoneColourMap.h"
#include "engine/PixelStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
  // Non-negative floats sort like their bit patterns, so this climbs from 0 to 1 in about 1.07
  // million samples.
  for (uint32_t bits = 0; bits <= top; bits += 997) {
    const float v = std::bit_cast<float>(bits);
    ASSERT_EQ(map(v), byteOf(v)) << v;
  }
  // The stride ends 890 patterns short of 1.0f, and -0.0f has its sign bit set, so the loop
  // reaches neither.
  ASSERT_EQ(map(1.0f), byteOf(1.0f));
  ASSERT_EQ(map(-0.0f), byteOf(-0.0f));
  for (int cell = 0; cell <= MonotoneByteMap::kCells; ++cell) {
    const uint32_t bits = std::bit_cast<uint32_t>(float(cell) / MonotoneByteMap::kCells);
    // Guards both ends: subtracting from 0 would wrap the unsigned value, and patterns above top
    // leave the range.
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
  // A constant function has no step at all.
  expectSameBytes([](float) { return 7; });
}

TEST(MonotoneColourMap, GivesTheThreeMapsBytesEverywhere) {
  std::array<MonotoneByteMap, 3> maps;
  maps[0].build([](float v) { return int(channelByte(v * v * 0.8f + 0.1f)); });
  maps[1].build([](float v) { return int(channelByte(std::sqrt(v))); });
  maps[2].build([](float) { return 7; });
  MonotoneColourMap colours;
  colours.build(maps[0], maps[1], maps[2]);
  auto expectSame = [&](float v) {
    const uint32_t packed = colours(v);
    ASSERT_EQ(packed & 0xff, maps[0](v)) << v;
    ASSERT_EQ((packed >> 8) & 0xff, maps[1](v)) << v;
    // Left unmasked on purpose: a stray bit in the top byte fails too.
    ASSERT_EQ(packed >> 16, maps[2](v)) << v;
  };
  const uint32_t top = std::bit_cast<uint32_t>(1.0f);
  for (uint32_t bits = 0; bits <= top; bits += 997)
    expectSame(std::bit_cast<float>(bits));
  expectSame(1.0f);
  expectSame(-0.0f);
  // Each step of every map, and the floats either side of it.
  for (const MonotoneByteMap& map : maps)
    for (float least : map.leastArguments())
      if (least <= 1.0f)
        for (float v : {std::nextafter(least, 0.0f), least, std::nextafter(least, 2.0f)})
          if (v >= 0.0f && v <= 1.0f) expectSame(v);
}

} // namespace
