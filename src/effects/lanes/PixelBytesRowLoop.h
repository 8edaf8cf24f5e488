#pragma once

#include "engine/GridRow.h"
#include "engine/PixelStore.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE__)
#include <immintrin.h>
#endif

// The row loop of a look that colours each pixel on its own. For every grid pixel n whose
// alpha/skip byte is not 0, colourBytes(source, target, n) writes the result colour into
// target[1..3]; the loop copies the alpha byte and stores black where it is 0, as
// storePixel does.
template <class ColourBytes>
inline void renderOpaquePixelsRow(const GridRow& row, ColourBytes&& colourBytes) {
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  const size_t sourceStep = row.sourceStep, targetStep = row.targetStep;
  for (int32_t n = 0, count = row.count(); n < count;
       ++n, source += sourceStep, target += targetStep) {
    const uint8_t alpha = source[0];
    if (alpha == 0) {
      target[0] = target[1] = target[2] = target[3] = 0;
      continue;
    }
    colourBytes(source, target, n);
    target[0] = alpha;
  }
}

// The same for a look whose colour depends only on its own pixel's bytes:
// colourBytes(source, target).
template <class ColourBytes>
inline void renderPixelBytesRow(const GridRow& row, ColourBytes&& colourBytes) {
  renderOpaquePixelsRow(row, [&colourBytes](const uint8_t* source, uint8_t* target, int32_t) {
    colourBytes(source, target);
  });
}

// The row loop of a look that maps each pixel's word on its own, without branches: for
// every grid pixel, colourOfWord(word) answers the result's colour in bytes 1..3 of a
// word (byte 0 clear) from the source's word (byte 0 alpha/skip in the low bits, then
// red, green, blue). The loop keeps the alpha byte and stores black where it is 0, as
// storePixel does.
template <class ColourOfWord>
[[gnu::always_inline]] inline void renderPixelWordsRow(const GridRow& row,
                                                       ColourOfWord&& colourOfWord) {
  static_assert(std::endian::native == std::endian::little);
  // Locals, so the stores cannot be taken to move the steps.
  const size_t sourceStep = row.sourceStep, targetStep = row.targetStep;
  const int32_t count = row.count();
  const uint8_t* s = row.source;
  uint8_t* t = row.target;
  for (int32_t n = 0; n < count; ++n, s += sourceStep, t += targetStep) {
    uint32_t word;
    std::memcpy(&word, s, 4);
    const uint32_t alpha = word & 0xff;
    const uint32_t result = alpha == 0 ? 0 : alpha | colourOfWord(word);
    std::memcpy(t, &result, 4);
  }
}

// The source bytes as sourcePixel scales them.
inline pixel_t pixelOfBytes(const uint8_t* source) {
  constexpr float k = 1.0f / 255.0f;
  return {float(source[1]) * k, float(source[2]) * k, float(source[3]) * k};
}

// channelByte's byte, clamped by selections rather than branches: strong looks clip often
// and unpredictably. NaN stores as 0, as there.
inline uint8_t clampedChannelByte(float v) {
#if defined(__SSE__)
  // max_ss(v, 0) answers 0 for NaN; min_ss(x, 1) then cannot meet a NaN.
  const __m128 low = _mm_max_ss(_mm_set_ss(v), _mm_setzero_ps());
  const float clamped = _mm_cvtss_f32(_mm_min_ss(low, _mm_set_ss(1.0f)));
#else
  const float low = v > 0.0f ? v : 0.0f;
  const float clamped = low > 1.0f ? 1.0f : low;
#endif
  return uint8_t(clamped * 255.0f);
}

inline void storeColourBytes(uint8_t* target, const pixel_t& colour) {
  target[1] = clampedChannelByte(colour.r);
  target[2] = clampedChannelByte(colour.g);
  target[3] = clampedChannelByte(colour.b);
}
