/*
 * Checks that rows rendered through ChannelBytes hold, byte for byte, what a plain function of
 * channel and value asks for. That function is turned into tables, random pixels are rendered
 * through them, and each stored byte is compared with the function's answer while filler bytes
 * around the target must survive. The main test repeats this over many widths, steps, alignments
 * and in place, once under each of two processor level caps.
 */
#include "effects/ChannelBytes.h"
#include "kernels/ProcessorFeatures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using ByteOf = std::function<uint8_t(int channel, int v)>;

// Tables holding exactly byteOf's bytes: each colour is the middle of its byte's step.
ChannelBytes tablesOf(const ByteOf& byteOf) {
  ChannelBytes bytes;
  bytes.prepareFromGrey([&byteOf](pixel_t grey) {
    // Rounded, because v / 255 * 255 in float may land just below v and truncation would then pick
    // the entry before it.
    const int v = int(std::lround(grey.r * 255.0f));
    // Byte 255 becomes 255.5 / 255, slightly above one, so the last step also relies on the
    // conversion stopping at 255.
    auto unit = [&](int c) { return (float(byteOf(c, v)) + 0.5f) / 255.0f; };
    return pixel_t{unit(0), unit(1), unit(2)};
  });
  return bytes;
}

// Random pixels, one in four with byte 0 clear.
std::vector<uint8_t> randomPixels(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count * 4);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = uint8_t(random());
  // Chance alone would clear byte 0 in one pixel of 256, too rarely for short rows to meet the
  // case.
  for (size_t n = 0; n < count; ++n)
    if (random() % 4 == 0) bytes[n * 4] = 0;
  return bytes;
}

GridRow rowOf(const uint8_t* source, uint8_t* target, int32_t count, int32_t step) {
  GridRow row;
  // Spans first to last grid pixel: 7 pixels at step 3 cover 19 source pixels, not 21.
  row.width = (count - 1) * step + 1;
  row.step = step;
  row.source = source;
  row.sourceStep = size_t(step) * 4;
  row.target = target;
  row.targetStep = 4;
  return row;
}

// Renders `count` grid pixels `step` apart and checks every stored byte against byteOf. The
// target starts `offset` bytes into a 64-byte line (its bytes before are checked untouched).
void expectTableBytes(const ChannelBytes& bytes, const ByteOf& byteOf, int32_t count, int32_t step,
                      bool inPlace, size_t offset = 0) {
  const std::vector<uint8_t> source = randomPixels(size_t(count) * size_t(step), uint32_t(count));
  // Alignment takes up to 63 bytes and the offset up to 60, so at least 69 filler bytes remain
  // behind the row.
  std::vector<uint8_t> buffer(size_t(count) * 4 + 192, 0xa5);
  const size_t lineStart = (64 - reinterpret_cast<uintptr_t>(buffer.data()) % 64) % 64;
  const size_t start = lineStart + offset;
  // In place the render overwrites its input, so it works on a copy and `source` stays as the
  // reference. This branch renders at step 1, so callers must pass step 1 with it.
  std::vector<uint8_t> shared = source;
  if (inPlace)
    bytes.renderRow(rowOf(shared.data(), shared.data(), count, 1));
  else
    bytes.renderRow(rowOf(source.data(), buffer.data() + start, count, step));
  const uint8_t* result = inPlace ? shared.data() : buffer.data() + start;
  for (int32_t n = 0; n < count; ++n) {
    const uint8_t* s = source.data() + size_t(n) * size_t(step) * 4;
    const uint8_t* t = result + size_t(n) * 4;
    SCOPED_TRACE("pixel " + std::to_string(n));
    ASSERT_EQ(t[0], s[0]);
    // Source byte c + 1 goes through table c. A clear byte 0 demands zero even where the table, as
    // in "white", holds 255.
    for (int c = 0; c < 3; ++c)
      ASSERT_EQ(t[c + 1], s[0] == 0 ? 0 : byteOf(c, s[c + 1])) << "channel " << c;
  }
  if (inPlace) return;
  for (size_t i = 0; i < start; ++i)
    ASSERT_EQ(buffer[i], 0xa5) << "written before the row";
  for (size_t i = start + size_t(count) * 4; i < buffer.size(); ++i)
    ASSERT_EQ(buffer[i], 0xa5) << "written past the row";
}

TEST(ChannelBytes, WidePathsStoreTheTableBytesAtEveryWidth) {
  struct Case {
    const char* name;
    ByteOf byteOf;
    bool flips;
  };
  // `flips` is true where each channel is wholly kept or wholly inverted. One deviating byte, or
  // an XOR with a single bit, must yield no mask.
  const Case cases[] = {
      {"kept", [](int, int v) { return uint8_t(v); }, true},
      {"inverted", [](int, int v) { return uint8_t(255 - v); }, true},
      {"green inverted", [](int c, int v) { return uint8_t(c == 1 ? 255 - v : v); }, true},
      {"inverted but one byte", [](int, int v) { return uint8_t(v == 200 ? 0 : 255 - v); }, false},
      {"black", [](int, int) { return uint8_t(0); }, false},
      {"white", [](int, int) { return uint8_t(255); }, false},
      {"high bit flipped", [](int c, int v) { return uint8_t(v ^ (0x80 >> c)); }, false},
      {"scattered", [](int c, int v) { return uint8_t((v * 167 + c * 59 + (v >> 3) * 11) & 0xff); },
       false},
  };
  const int32_t counts[] = {1, 7, 8, 9, 15, 16, 17, 31, 33, 63, 64, 65, 101, 128, 203};
  for (const bool wide : {true, false}) {
    processor_features::setLevelCap(wide ? processor_features::Level::avx512
                                         : processor_features::Level::sse);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (wide ? " wide" : " pixel by pixel"));
      const ChannelBytes bytes = tablesOf(c.byteOf);
      ChannelBytes::Tables tables;
      for (int ch = 0; ch < 3; ++ch)
        for (int v = 0; v < 256; ++v)
          tables[size_t(ch)][size_t(v)] = c.byteOf(ch, v);
      EXPECT_EQ(ChannelBytes::flipMaskOf(tables).has_value(), c.flips);
      for (const int32_t count : counts) {
        SCOPED_TRACE("count " + std::to_string(count));
        expectTableBytes(bytes, c.byteOf, count, 1, false);
        expectTableBytes(bytes, c.byteOf, count, 3, false);
      }
      // Rows whose first pixel lies anywhere in a cache line, short and long.
      for (const size_t offset : {4, 12, 36, 60})
        for (const int32_t count : {3, 14, 15, 16, 40, 101}) {
          SCOPED_TRACE("offset " + std::to_string(offset) + " count " + std::to_string(count));
          expectTableBytes(bytes, c.byteOf, count, 1, false, offset);
        }
      expectTableBytes(bytes, c.byteOf, 37, 1, true);
    }
  }
  // The loop ends on the sse cap, which would otherwise carry over to later tests. A failed ASSERT
  // in expectTableBytes leaves just that helper, so this line is still reached.
  processor_features::setLevelCap(processor_features::Level::avx512);
}

TEST(ChannelBytes, FlipMaskNamesTheInvertedChannels) {
  ChannelBytes::Tables tables;
  for (size_t v = 0; v < 256; ++v) {
    tables[0][v] = uint8_t(255 - v);
    tables[1][v] = uint8_t(v);
    tables[2][v] = uint8_t(255 - v);
  }
  // Read from the low end: 00 keeps byte 0, ff inverts channel 0, 00 keeps channel 1, ff inverts
  // channel 2.
  EXPECT_EQ(ChannelBytes::flipMaskOf(tables), 0xff00ff00u);
}

} // namespace
