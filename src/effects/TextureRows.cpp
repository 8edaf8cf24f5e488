/*
 * Copies texture colours into a target row, taking the alpha byte from the source row and writing
 * black where that alpha is 0. A texture of the picture's size goes straight to the
 * texel-for-texel routine; other sizes are mapped by integer scaling. Colour bytes pass through a
 * table built once on first use, and if that table turns out to change nothing, tightly packed
 * rows are copied four pixels at a time.
 */
#include "effects/TextureRows.h"

#include "engine/PixelStore.h"

#include <array>
#include <emmintrin.h>

const std::array<uint8_t, 256>& storedTexelBytes() {
  static const std::array<uint8_t, 256> bytes = [] {
    std::array<uint8_t, 256> table{};
    // Runs each possible byte through the float conversion and channelByte once, so the row loops
    // get the same result from a lookup.
    for (int v = 0; v < 256; ++v)
      table[size_t(v)] = channelByte(float(v / 255.0));
    return table;
  }();
  return bytes;
}

bool texelBytesStoreAsThemselves() {
  static const bool same = [] {
    const std::array<uint8_t, 256>& stored = storedTexelBytes();
    for (int v = 0; v < 256; ++v)
      if (stored[size_t(v)] != v) return false;
    return true;
  }();
  return same;
}

namespace {

// renderTexelRow of a row of neighbouring pixels when texel bytes store as themselves:
// the source's alpha byte and the texel's colour, or 0 where that byte is 0; four at a time.
void storeTexelWords(const uint8_t* texels, const uint8_t* source, uint8_t* target, int32_t count) {
  // Alpha is byte 0 of a pixel, which is the low byte of a little-endian 32-bit lane, so 0xFF
  // selects it and the inverted mask selects the three colour bytes.
  const __m128i alphaByte = _mm_set1_epi32(0xFF), zero = _mm_setzero_si128();
  int32_t x = 0;
  for (; x + 4 <= count; x += 4, texels += 16, source += 16, target += 16) {
    const __m128i alpha =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source)), alphaByte);
    const __m128i colour =
        _mm_andnot_si128(alphaByte, _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels)));
    // The comparison marks lanes with alpha 0, and the and-not flips it into a mask that is all
    // ones where the colour is to be kept.
    const __m128i opaque = _mm_andnot_si128(_mm_cmpeq_epi32(alpha, zero), _mm_set1_epi32(-1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target),
                     _mm_or_si128(alpha, _mm_and_si128(colour, opaque)));
  }
  for (; x < count; ++x, texels += 4, source += 4, target += 4) {
    target[0] = source[0];
    for (int c = 1; c <= 3; ++c)
      target[c] = source[0] == 0 ? 0 : texels[c];
  }
}

} // namespace

void renderTextureRow(const tex_t* texture, int32_t width, int32_t height, const GridRow& row) {
  // A texture of the picture's own size maps every pixel onto its own texel.
  if (texture && texture->width == width && texture->height == height && row.y >= 0 &&
      row.y < height) {
    renderTexelRow(texture->data + size_t(row.y) * size_t(width) * 4, row);
    return;
  }
  const std::array<uint8_t, 256>& stored = storedTexelBytes();
  const bool usable = texture && width > 0 && height > 0;
  // The product is formed in 64 bits so that large sizes cannot overflow it. Row 999 of a 1000-row
  // picture maps to 999 × 500 / 1000 = 499 in a 500-row texture. Without a usable texture, -1
  // makes rowInside false and the row black.
  const int64_t ty = usable ? int64_t(row.y) * texture->height / height : -1;
  const bool rowInside = usable && ty >= 0 && ty < texture->height;
  const bool sameWidth = usable && texture->width == width;
  const uint8_t* texels = rowInside ? texture->data + ty * texture->width * 4 : nullptr;
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  // x counts picture columns and moves by row.step, while the source and target pointers move by
  // their own byte steps.
  for (int32_t x = 0; x < row.width; x += row.step) {
    const uint8_t alpha = *source;
    target[0] = alpha;
    // With equal widths the scaling would return x itself, so the division is skipped.
    const int64_t tx = sameWidth ? x : (rowInside ? int64_t(x) * texture->width / width : -1);
    if (alpha == 0 || !rowInside || tx < 0 || tx >= texture->width) {
      target[1] = target[2] = target[3] = 0;
    } else {
      const uint8_t* p = texels + tx * 4;
      target[1] = stored[p[1]];
      target[2] = stored[p[2]];
      target[3] = stored[p[3]];
    }
    source += row.sourceStep;
    target += row.targetStep;
  }
}

void renderTexelRow(const uint8_t* texels, const GridRow& row) {
  // The word copy skips the table and assumes 4-byte neighbours on both sides, so it needs an
  // identity table as well as these three steps.
  if (texelBytesStoreAsThemselves() && row.step == 1 && row.sourceStep == 4 &&
      row.targetStep == 4) {
    storeTexelWords(texels, row.source, row.target, row.width);
    return;
  }
  const std::array<uint8_t, 256>& stored = storedTexelBytes();
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  for (int32_t x = 0; x < row.width; x += row.step) {
    const uint8_t alpha = *source;
    // Indexed by x rather than by pixels written: with a step of 2 the row reads texels 0, 2, 4
    // and so on.
    const uint8_t* p = texels + int64_t(x) * 4;
    target[0] = alpha;
    target[1] = alpha == 0 ? 0 : stored[p[1]];
    target[2] = alpha == 0 ? 0 : stored[p[2]];
    target[3] = alpha == 0 ? 0 : stored[p[3]];
    source += row.sourceStep;
    target += row.targetStep;
  }
}
