/*
 * Reads, writes, converts and source-over blends pixels in the various layouts. convertRow() first
 * looks for a routine specialised for the pair of layouts: byte to byte, byte to 16-bit, then
 * 16-bit to byte, all in integers. What is left goes pixel by pixel through readPixel() and
 * writePixel() in doubles. blendRow() has a similar table for byte layouts alone and returns false
 * for other pairs, while blendPixel() handles one pixel of any layout. Nothing here keeps changing
 * state between calls.
 */
#include "platform/graphics/PixelAccess.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace graphics::detail {
namespace {

// ---- 8-bit layouts, integer arithmetic -------------------------------------------------

struct Pixel8 {
  int r, g, b, a; // premultiplied when a < 255
};

// Layouts without alpha report 255, so callers treat them as opaque whatever the skip byte holds;
// grey is repeated in the three colours.
template <PixelLayout L> Pixel8 read8(const uint8_t* p) {
  if constexpr (L == PixelLayout::XRGB8) return {p[1], p[2], p[3], 255};
  if constexpr (L == PixelLayout::ARGB8) return {p[1], p[2], p[3], p[0]};
  if constexpr (L == PixelLayout::RGBX8) return {p[0], p[1], p[2], 255};
  if constexpr (L == PixelLayout::BGRX8) return {p[2], p[1], p[0], 255};
  if constexpr (L == PixelLayout::RGBA8) return {p[0], p[1], p[2], p[3]};
  if constexpr (L == PixelLayout::Gray8) return {p[0], p[0], p[0], 255};
}

int luma8(int r, int g, int b) {
  // The weights add up to 1000 and the 500 rounds to nearest, so a grey pixel keeps its value: 77
  // gives 77500 / 1000 = 77.
  return (299 * r + 587 * g + 114 * b + 500) / 1000;
}

// `v` is premultiplied for layouts with alpha and straight (opaque) for the others.
template <PixelLayout L> void write8(uint8_t* p, const Pixel8& v) {
  // The cast keeps just the low eight bits, so callers must pass components already within 0 to
  // 255.
  auto u = [](int c) { return static_cast<uint8_t>(c); };
  if constexpr (L == PixelLayout::XRGB8) {
    p[0] = 255, p[1] = u(v.r), p[2] = u(v.g), p[3] = u(v.b);
  } else if constexpr (L == PixelLayout::ARGB8) {
    p[0] = u(v.a), p[1] = u(v.r), p[2] = u(v.g), p[3] = u(v.b);
  } else if constexpr (L == PixelLayout::RGBX8) {
    p[0] = u(v.r), p[1] = u(v.g), p[2] = u(v.b), p[3] = 255;
  } else if constexpr (L == PixelLayout::BGRX8) {
    p[0] = u(v.b), p[1] = u(v.g), p[2] = u(v.r), p[3] = 255;
  } else if constexpr (L == PixelLayout::RGBA8) {
    p[0] = u(v.r), p[1] = u(v.g), p[2] = u(v.b), p[3] = u(v.a);
  } else if constexpr (L == PixelLayout::Gray8) {
    p[0] = u(luma8(v.r, v.g, v.b));
  }
}

int unpremultiply8(int c, int a) {
  // No coverage leaves no colour to recover; returning black also avoids the division by zero.
  if (a == 0) return 0;
  // a / 2 rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. The cap catches a
  // colour brighter than its alpha, where 200 at alpha 100 would give 510.
  return std::min(255, (c * 255 + a / 2) / a);
}

// The word rewrites pick bytes by their place within a word, which follows memory order only on
// such a machine; elsewhere the per-byte code runs.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// Rewrites `count` 32-bit pixels word by word, which the compiler vectorises.
template <typename Rewrite>
void rewriteWords(const uint8_t* source, uint8_t* destination, int count, Rewrite rewrite) {
  for (int i = 0; i < count; ++i) {
    uint32_t word;
    // memcpy instead of a pointer cast, since a row may start at an address not aligned for words.
    std::memcpy(&word, source + size_t(i) * 4, 4);
    word = rewrite(word);
    std::memcpy(destination + size_t(i) * 4, &word, 4);
  }
}

#if defined(__SSE2__)
// The same, four pixels at a time through `rewriteFour` (one word per lane) where the
// compiler leaves the loop scalar.
template <typename Rewrite, typename RewriteFour>
void rewriteWords(const uint8_t* source, uint8_t* destination, int count, Rewrite rewrite,
                  RewriteFour rewriteFour) {
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + size_t(i) * 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + size_t(i) * 4), rewriteFour(words));
  }
  // The last zero to three pixels go through the scalar version, so both callables have to make
  // the same bytes: which one a pixel meets depends on its place in the row.
  rewriteWords(source + size_t(i) * 4, destination + size_t(i) * 4, count - i, rewrite);
}
#else
// Without SSE2 the four-pixel callable is accepted and ignored, which lets callers pass both on
// every platform.
template <typename Rewrite, typename RewriteFour>
void rewriteWords(const uint8_t* source, uint8_t* destination, int count, Rewrite rewrite,
                  RewriteFour) {
  rewriteWords(source, destination, count, rewrite);
}
#endif

// Pixels whose alpha is 255 from a layout with alpha into an opaque one, as whole words on a
// little-endian machine: the same bytes as convertRow8 writes for them.
template <PixelLayout From, PixelLayout To>
void convertOpaqueRun8(const uint8_t* source, uint8_t* destination, int count);

// The method is settled at compile time: a word rewrite for XRGB8 into BGRX8 or itself, a plain
// copy for equal layouts, else one pixel at a time. `count` must not be negative, as the copy
// casts it to size_t, and the rows must not overlap, as memcpy requires.
template <PixelLayout From, PixelLayout To>
void convertRow8(const uint8_t* source, uint8_t* destination, int count) {
  if constexpr (kLittleEndian && From == PixelLayout::XRGB8 && To == PixelLayout::BGRX8) {
    // X,R,G,B becomes B,G,R,255: the bytes reversed, the skip byte set.
    rewriteWords(
        source, destination, count, [](uint32_t w) { return __builtin_bswap32(w) | 0xff000000u; },
        [](auto w) {
#if defined(__SSE2__)
          // The top byte of the reversed word is set anyway: three bytes move.
          const __m128i low = _mm_srli_epi32(w, 24);
          // From the top byte down a lane holds B,G,R,X. `low` has brought B to the bottom, this
          // puts G in the second byte, and `high` puts R in the third.
          const __m128i middle = _mm_and_si128(_mm_srli_epi32(w, 8), _mm_set1_epi32(0xff00));
          const __m128i high = _mm_and_si128(_mm_slli_epi32(w, 8), _mm_set1_epi32(0xff0000));
          return _mm_or_si128(_mm_or_si128(low, middle),
                              _mm_or_si128(high, _mm_set1_epi32(int(0xff000000u))));
#else
          // Not called without SSE2; the lambda just needs a body that compiles.
          return w;
#endif
        });
    return;
  }
  if constexpr (kLittleEndian && From == PixelLayout::XRGB8 && To == PixelLayout::XRGB8) {
    // The skip byte is each word's low byte: set as the words move, in one pass.
    rewriteWords(
        source, destination, count, [](uint32_t w) { return w | 0xffu; },
        [](auto w) {
#if defined(__SSE2__)
          return _mm_or_si128(w, _mm_set1_epi32(0xff));
#else
          return w;
#endif
        });
    return;
  }
  constexpr int sourceStep = From == PixelLayout::Gray8 ? 1 : 4;
  constexpr int destinationStep = To == PixelLayout::Gray8 ? 1 : 4;
  constexpr bool destinationOpaque = !(To == PixelLayout::ARGB8 || To == PixelLayout::RGBA8);
  if constexpr (From == To) {
    std::memcpy(destination, source, size_t(count) * sourceStep);
    // The copy brings along whatever the source had in its skip byte, so a second pass sets it to
    // the 255 that the other routes write.
    if constexpr (To == PixelLayout::XRGB8 || To == PixelLayout::RGBX8 ||
                  To == PixelLayout::BGRX8) {
      constexpr int skip = To == PixelLayout::XRGB8 ? 0 : 3;
      for (int i = 0; i < count; ++i)
        destination[size_t(i) * 4 + skip] = 255;
    }
    return;
  }
  for (int i = 0; i < count; ++i, source += sourceStep, destination += destinationStep) {
    Pixel8 v = read8<From>(source);
    // Into an opaque layout, grey included, a translucent colour is divided by its alpha, not laid
    // over black: RGBA8 (64, 0, 0, 128) becomes XRGB8 (255, 128, 0, 0). A fully transparent pixel
    // becomes black.
    if (destinationOpaque && v.a != 255) {
      v = {unpremultiply8(v.r, v.a), unpremultiply8(v.g, v.a), unpremultiply8(v.b, v.a), 255};
    }
    write8<To>(destination, v);
  }
}

using RowConverter = void (*)(const uint8_t*, uint8_t*, int);

// The source layout is fixed by the template, so only the destination is chosen at run time;
// converter8() resolves the source first.
template <PixelLayout From> RowConverter converterTo(PixelLayout to) {
  switch (to) {
  case PixelLayout::XRGB8:
    return &convertRow8<From, PixelLayout::XRGB8>;
  case PixelLayout::ARGB8:
    return &convertRow8<From, PixelLayout::ARGB8>;
  case PixelLayout::RGBX8:
    return &convertRow8<From, PixelLayout::RGBX8>;
  case PixelLayout::BGRX8:
    return &convertRow8<From, PixelLayout::BGRX8>;
  case PixelLayout::RGBA8:
    return &convertRow8<From, PixelLayout::RGBA8>;
  case PixelLayout::Gray8:
    return &convertRow8<From, PixelLayout::Gray8>;
  default:
    return nullptr;
  }
}

// Null when either side is not a byte layout, which sends convertRow() on to its other routes. A
// new byte layout needs a case in both switches.
RowConverter converter8(PixelLayout from, PixelLayout to) {
  switch (from) {
  case PixelLayout::XRGB8:
    return converterTo<PixelLayout::XRGB8>(to);
  case PixelLayout::ARGB8:
    return converterTo<PixelLayout::ARGB8>(to);
  case PixelLayout::RGBX8:
    return converterTo<PixelLayout::RGBX8>(to);
  case PixelLayout::BGRX8:
    return converterTo<PixelLayout::BGRX8>(to);
  case PixelLayout::RGBA8:
    return converterTo<PixelLayout::RGBA8>(to);
  case PixelLayout::Gray8:
    return converterTo<PixelLayout::Gray8>(to);
  default:
    return nullptr;
  }
}

// ---- 8-bit to and from 16-bit, integer arithmetic ----------------------------------------

uint16_t load16(const uint8_t* p) {
  // Components are in native byte order and may sit at an unaligned address, hence the memcpy.
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void store16(uint8_t* p, uint16_t v) {
  std::memcpy(p, &v, sizeof v);
}

// Both sides premultiplied (or opaque), so widening is scaling by 65535 / 255 = 257.
template <PixelLayout From>
void convertRow8To16(const uint8_t* source, uint8_t* destination, int count) {
  constexpr int sourceStep = From == PixelLayout::Gray8 ? 1 : 4;
  for (int i = 0; i < count; ++i, source += sourceStep, destination += 8) {
    // A layout without alpha reads as 255, so its alpha widens to 65535, fully opaque.
    const Pixel8 v = read8<From>(source);
    store16(destination, uint16_t(v.r * 257)), store16(destination + 2, uint16_t(v.g * 257));
    store16(destination + 4, uint16_t(v.b * 257)), store16(destination + 6, uint16_t(v.a * 257));
  }
}

// Round to nearest: v / 257 never falls halfway between two integers.
int narrow16(int v) {
  // 128 gives 256 / 257 = 0 and 129 gives 257 / 257 = 1. A widened byte c × 257 comes back as c,
  // so widening and narrowing again loses nothing.
  return (v + 128) / 257;
}

// Narrowing that needs no unpremultiplying: into premultiplied layouts, or opaque pixels.
// Returns the number of pixels converted (stops at the first one that needs more).
template <PixelLayout To>
int convertRow16To8(const uint8_t* source, uint8_t* destination, int count) {
  constexpr int destinationStep = To == PixelLayout::Gray8 ? 1 : 4;
  constexpr bool destinationOpaque = !(To == PixelLayout::ARGB8 || To == PixelLayout::RGBA8);
  for (int i = 0; i < count; ++i, source += 8, destination += destinationStep) {
    const int a = load16(source + 6);
    // Dividing by alpha is left to convertRow(), which handles this one pixel in doubles and then
    // calls again for the rest.
    if (destinationOpaque && a != 65535) return i;
    // Colours are capped at alpha before narrowing, as clampPremultiplied() does on the double
    // path, so the result stays premultiplied.
    write8<To>(destination, {narrow16(std::min<int>(load16(source), a)),
                             narrow16(std::min<int>(load16(source + 2), a)),
                             narrow16(std::min<int>(load16(source + 4), a)), narrow16(a)});
  }
  return count;
}

using NarrowingConverter = int (*)(const uint8_t*, uint8_t*, int);

// Null for a source that is 16-bit or float already.
RowConverter widener(PixelLayout from) {
  switch (from) {
  case PixelLayout::XRGB8:
    return &convertRow8To16<PixelLayout::XRGB8>;
  case PixelLayout::ARGB8:
    return &convertRow8To16<PixelLayout::ARGB8>;
  case PixelLayout::RGBX8:
    return &convertRow8To16<PixelLayout::RGBX8>;
  case PixelLayout::BGRX8:
    return &convertRow8To16<PixelLayout::BGRX8>;
  case PixelLayout::RGBA8:
    return &convertRow8To16<PixelLayout::RGBA8>;
  case PixelLayout::Gray8:
    return &convertRow8To16<PixelLayout::Gray8>;
  default:
    return nullptr;
  }
}

// Null for 16-bit and float destinations, which then take the double path.
NarrowingConverter narrower(PixelLayout to) {
  switch (to) {
  case PixelLayout::XRGB8:
    return &convertRow16To8<PixelLayout::XRGB8>;
  case PixelLayout::ARGB8:
    return &convertRow16To8<PixelLayout::ARGB8>;
  case PixelLayout::RGBX8:
    return &convertRow16To8<PixelLayout::RGBX8>;
  case PixelLayout::BGRX8:
    return &convertRow16To8<PixelLayout::BGRX8>;
  case PixelLayout::RGBA8:
    return &convertRow16To8<PixelLayout::RGBA8>;
  case PixelLayout::Gray8:
    return &convertRow16To8<PixelLayout::Gray8>;
  default:
    return nullptr;
  }
}

// ---- any layout, double arithmetic -----------------------------------------------------

// NaN (a broken float pixel) becomes 0.
double clamp01(double v) {
  // NaN fails `v > 0.0`, so this test has to come first; a NaN reaching the integer casts below
  // would be undefined behaviour.
  return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0;
}
uint8_t quantize8(double v) {
  // Rounds to nearest: 0.5 gives floor(127.5 + 0.5) = 128.
  return static_cast<uint8_t>(std::floor(clamp01(v) * 255.0 + 0.5));
}
uint16_t quantize16(double v) {
  return static_cast<uint16_t>(std::floor(clamp01(v) * 65535.0 + 0.5));
}
double luma(double r, double g, double b) {
  return 0.299 * r + 0.587 * g + 0.114 * b;
}

float loadFloat(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void storeFloat(uint8_t* p, float v) {
  std::memcpy(p, &v, sizeof v);
}

Premul fromPixel8(const Pixel8& v) {
  return {v.r / 255.0, v.g / 255.0, v.b / 255.0, v.a / 255.0};
}

// The straight colour written into a layout without alpha.
Premul opaqueColour(const Premul& v, OpaqueWrite mode) {
  // A premultiplied colour over black is already the result, so only alpha changes. With 0.25 at
  // alpha 0.5, OverBlack keeps 0.25 (byte 64), while unpremultiplying gives 0.5 (byte 128).
  if (mode == OpaqueWrite::OverBlack || v.a >= 1.0) return {v.r, v.g, v.b, 1.0};
  // Nothing to divide by: a transparent pixel turns black.
  if (v.a <= 0.0) return {0, 0, 0, 1.0};
  // The quotient can exceed 1 when a colour is brighter than its alpha; the quantizers clamp it.
  return {v.r / v.a, v.g / v.a, v.b / v.a, 1.0};
}

// Integer premultiplied layouts cannot hold a colour brighter than its coverage.
Premul clampPremultiplied(const Premul& v) {
  // Alpha is clamped first because std::clamp needs an upper bound that is not below the lower
  // one.
  const double a = clamp01(v.a);
  return {std::clamp(v.r, 0.0, a), std::clamp(v.g, 0.0, a), std::clamp(v.b, 0.0, a), a};
}

// ---- 8-bit source-over, the arithmetic of blendPixel without its dispatch ----------------

// c / 255.0 for every byte, the very quotients readPixel computes (IEEE division is exact
// to the last bit at compile time too).
struct ByteFractions {
  double of[256];
  constexpr ByteFractions() : of() {
    for (int c = 0; c < 256; ++c)
      of[c] = c / 255.0;
  }
};
constexpr ByteFractions kByteFractions;

// quantize8 with the floor of a non-negative value taken by truncation: the same byte.
uint8_t quantizeFraction8(double v) {
  // clamp01 keeps the sum within 0.5 to 255.5, so truncation and floor agree and the result fits a
  // byte.
  return static_cast<uint8_t>(static_cast<int>(clamp01(v) * 255.0 + 0.5));
}

template <PixelLayout To> void writeBlended8(uint8_t* p, double r, double g, double b, double a) {
  // Shadows the outer quantize8(): the calls in this function use the truncating version.
  const auto quantize8 = quantizeFraction8;
  if constexpr (To == PixelLayout::ARGB8 || To == PixelLayout::RGBA8) {
    // Caps the colours at the clamped alpha as clampPremultiplied() does. The opaque branches
    // further down drop alpha, which amounts to a result over black.
    const double ca = clamp01(a);
    const uint8_t qr = quantize8(std::clamp(r, 0.0, ca)), qg = quantize8(std::clamp(g, 0.0, ca));
    const uint8_t qb = quantize8(std::clamp(b, 0.0, ca)), qa = quantize8(ca);
    if constexpr (To == PixelLayout::ARGB8) {
      p[0] = qa, p[1] = qr, p[2] = qg, p[3] = qb;
    } else {
      p[0] = qr, p[1] = qg, p[2] = qb, p[3] = qa;
    }
  } else if constexpr (To == PixelLayout::XRGB8) {
    p[0] = 255, p[1] = quantize8(r), p[2] = quantize8(g), p[3] = quantize8(b);
  } else if constexpr (To == PixelLayout::RGBX8) {
    p[0] = quantize8(r), p[1] = quantize8(g), p[2] = quantize8(b), p[3] = 255;
  } else if constexpr (To == PixelLayout::BGRX8) {
    p[0] = quantize8(b), p[1] = quantize8(g), p[2] = quantize8(r), p[3] = 255;
  } else if constexpr (To == PixelLayout::Gray8) {
    p[0] = quantize8(luma(r, g, b));
  }
}

// Where the alpha byte of a layout with alpha sits.
template <PixelLayout L> constexpr size_t alphaOffset() {
  return L == PixelLayout::ARGB8 ? 0 : 3;
}

template <PixelLayout From, PixelLayout To>
void convertOpaqueRun8(const uint8_t* source, uint8_t* destination, int count);

// Converts pixels from the first (which is opaque) on for as long as they stay opaque;
// returns how many it converted.
template <PixelLayout From, PixelLayout To>
int convertOpaquePrefix8(const uint8_t* source, uint8_t* destination, int count) {
  constexpr size_t alpha = alphaOffset<From>();
  int converted = 0;
#if defined(__SSE2__)
  if constexpr (kLittleEndian && To == PixelLayout::XRGB8 &&
                (From == PixelLayout::ARGB8 || From == PixelLayout::RGBA8)) {
    // _mm_movemask_epi8 gives one bit per byte. The alpha of four pixels sits in bytes 0, 4, 8 and
    // 12 for ARGB8 (0x1111) and in 3, 7, 11 and 15 for RGBA8 (0x8888).
    constexpr int alphaBytes = From == PixelLayout::ARGB8 ? 0x1111 : 0x8888;
    const __m128i ones = _mm_set1_epi32(-1), skip = _mm_set1_epi32(0xff);
    for (; converted + 4 <= count; converted += 4) {
      const uint8_t* in = source + size_t(converted) * 4;
      const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      // Colour bytes of 255 match too, so only the alpha bits count. One pixel that is not opaque
      // ends the loop, and the scalar part below looks at this group again.
      if ((_mm_movemask_epi8(_mm_cmpeq_epi8(words, ones)) & alphaBytes) != alphaBytes) break;
      // An RGBA8 word has R at the bottom: moving up one byte drops A and frees the low byte for
      // the skip value. In ARGB8 the colours are in place already.
      const __m128i rgb = From == PixelLayout::RGBA8 ? _mm_slli_epi32(words, 8) : words;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + size_t(converted) * 4),
                       _mm_or_si128(rgb, skip));
    }
  }
#endif
  // The first pixel is opaque by contract and not tested again, so the result is at least 1 and
  // the caller moves on. With six opaque pixels before a translucent one, the vector loop takes
  // four, `end` grows to 6, and the last two are converted below.
  int end = std::max(converted, 1);
  while (end < count && source[size_t(end) * 4 + alpha] == 255)
    ++end;
  convertOpaqueRun8<From, To>(source + size_t(converted) * 4, destination + size_t(converted) * 4,
                              end - converted);
  return end;
}

// The byte writeBlended8 makes of s / 255 + d / 255 × keep / 255 in doubles, from integers:
// with n = 255 s + d keep that value times 255 is n / 255, which always lies at least 1/510
// away from the halfway point between two bytes, far beyond the doubles' rounding error.
int blendedByte8(int s, int d, int keep) {
  // n is at most 2 × 65025, well within an int. For s = 128, d = 100, keep = 127: n = 45340 and
  // (90680 + 255) / 510 = 178, the rounding of 177.8.
  const int n = 255 * s + d * keep;
  // A source colour brighter than its alpha can push the sum past 255, hence the cap.
  return std::min(255, (2 * n + 255) / 510);
}

// A pixel goes one of four ways: opaque ones are written as they are, empty ones skipped, and
// translucent ones blended in integers, or in doubles for grey. The bytes are meant to equal those
// of blendPixel(), so a change to rounding or clamping there belongs here too.
template <PixelLayout From, PixelLayout To>
void blendRow8(const uint8_t* source, uint8_t* destination, int count) {
  constexpr int sourceStep = From == PixelLayout::Gray8 ? 1 : 4;
  constexpr int destinationStep = To == PixelLayout::Gray8 ? 1 : 4;
  for (int i = 0; i < count; ++i, source += sourceStep, destination += destinationStep) {
    const Pixel8 s = read8<From>(source);
    if (s.a == 255) { // written as it is
      // Opaque pixels are not converted into grey because luma8() may round differently from
      // luma(): (0, 0, 250) weighs exactly 28.5, which luma8() takes up to 29, while doubles may
      // land a hair below.
      if constexpr (To == PixelLayout::Gray8) {
        const double* f = kByteFractions.of;
        writeBlended8<To>(destination, f[s.r], f[s.g], f[s.b], 1.0);
      } else { // c / 255.0 quantizes back to c: a run of opaque pixels is a conversion
        int run = count - i;
        // A source without alpha reads as 255 throughout, so the rest of the row is one run.
        if constexpr (From == PixelLayout::ARGB8 || From == PixelLayout::RGBA8) {
          run = convertOpaquePrefix8<From, To>(source, destination, count - i);
        } else {
          convertOpaqueRun8<From, To>(source, destination, run);
        }
        // The loop header adds one more step, so the jump is one less than the run.
        i += run - 1;
        source += size_t(run - 1) * sourceStep, destination += size_t(run - 1) * destinationStep;
      }
      continue;
    }
    // Alpha 0 alone is not enough to skip: a pixel with colour but no alpha still adds its colour
    // to the destination.
    if ((s.a | s.r | s.g | s.b) == 0) continue;
    const Pixel8 d = read8<To>(destination);
    if constexpr (To != PixelLayout::Gray8) {
      const int keep = 255 - s.a;
      // An opaque destination has d.a = 255, which makes a = 255 whatever s.a is, so the cap in
      // `colour` takes effect only for layouts with alpha.
      const int a = blendedByte8(s.a, d.a, keep);
      auto colour = [&](int sc, int dc) {
        const int c = blendedByte8(sc, dc, keep);
        return std::min(c, a);
      };
      write8<To>(destination, {colour(s.r, d.r), colour(s.g, d.g), colour(s.b, d.b), a});
      continue;
    }
    // Grey alone gets here. Its luma is taken from the unrounded blend and rounded once: (128,
    // 128, 128, 128) over 100 gives 0.502 + 0.392 × 0.498 = 0.697, byte 178.
    const double* f = kByteFractions.of;
    const double keep = 1.0 - f[s.a];
    writeBlended8<To>(destination, f[s.r] + f[d.r] * keep, f[s.g] + f[d.g] * keep,
                      f[s.b] + f[d.b] * keep, f[s.a] + f[d.a] * keep);
  }
}

template <PixelLayout From, PixelLayout To>
void convertOpaqueRun8(const uint8_t* source, uint8_t* destination, int count) {
  // The word forms hold only because alpha is 255 throughout the run: no colour has to be divided,
  // and the alpha byte can be shifted out or become the skip byte.
  if constexpr (kLittleEndian && From == PixelLayout::RGBA8 && To == PixelLayout::XRGB8) {
    rewriteWords(source, destination, count, [](uint32_t w) { return (w << 8) | 0xffu; });
  } else if constexpr (kLittleEndian && From == PixelLayout::ARGB8 && To == PixelLayout::XRGB8) {
    rewriteWords(source, destination, count, [](uint32_t w) { return w | 0xffu; });
  } else {
    convertRow8<From, To>(source, destination, count);
  }
}

// Same scheme as converterTo(), with the blending routines.
template <PixelLayout From> RowConverter blenderTo(PixelLayout to) {
  switch (to) {
  case PixelLayout::XRGB8:
    return &blendRow8<From, PixelLayout::XRGB8>;
  case PixelLayout::ARGB8:
    return &blendRow8<From, PixelLayout::ARGB8>;
  case PixelLayout::RGBX8:
    return &blendRow8<From, PixelLayout::RGBX8>;
  case PixelLayout::BGRX8:
    return &blendRow8<From, PixelLayout::BGRX8>;
  case PixelLayout::RGBA8:
    return &blendRow8<From, PixelLayout::RGBA8>;
  case PixelLayout::Gray8:
    return &blendRow8<From, PixelLayout::Gray8>;
  default:
    return nullptr;
  }
}

// Null when either side is 16-bit or float, which blendRow() reports as false.
RowConverter blender8(PixelLayout from, PixelLayout to) {
  switch (from) {
  case PixelLayout::XRGB8:
    return blenderTo<PixelLayout::XRGB8>(to);
  case PixelLayout::ARGB8:
    return blenderTo<PixelLayout::ARGB8>(to);
  case PixelLayout::RGBX8:
    return blenderTo<PixelLayout::RGBX8>(to);
  case PixelLayout::BGRX8:
    return blenderTo<PixelLayout::BGRX8>(to);
  case PixelLayout::RGBA8:
    return blenderTo<PixelLayout::RGBA8>(to);
  case PixelLayout::Gray8:
    return blenderTo<PixelLayout::Gray8>(to);
  default:
    return nullptr;
  }
}

} // namespace

Premul readPixel(PixelLayout layout, const uint8_t* p) {
  switch (layout) {
  case PixelLayout::XRGB8:
    return fromPixel8(read8<PixelLayout::XRGB8>(p));
  case PixelLayout::ARGB8:
    return fromPixel8(read8<PixelLayout::ARGB8>(p));
  case PixelLayout::RGBX8:
    return fromPixel8(read8<PixelLayout::RGBX8>(p));
  case PixelLayout::BGRX8:
    return fromPixel8(read8<PixelLayout::BGRX8>(p));
  case PixelLayout::RGBA8:
    return fromPixel8(read8<PixelLayout::RGBA8>(p));
  case PixelLayout::Gray8:
    return fromPixel8(read8<PixelLayout::Gray8>(p));
  case PixelLayout::RGBA16:
    return {load16(p) / 65535.0, load16(p + 2) / 65535.0, load16(p + 4) / 65535.0,
            load16(p + 6) / 65535.0};
  case PixelLayout::RGBAFloat:
    // Taken as stored, so components may be negative, above 1 or NaN; limits are applied when
    // writing to an integer layout.
    return {loadFloat(p), loadFloat(p + 4), loadFloat(p + 8), loadFloat(p + 12)};
  }
  // Reached only by a value outside the enumeration.
  return {};
}

// `mode` matters only for layouts without alpha, where it decides how a translucent colour is made
// opaque.
void writePixel(PixelLayout layout, uint8_t* p, const Premul& value, OpaqueWrite mode) {
  if (!hasAlpha(layout)) {
    const Premul c = opaqueColour(value, mode);
    switch (layout) {
    case PixelLayout::XRGB8:
      p[0] = 255, p[1] = quantize8(c.r), p[2] = quantize8(c.g), p[3] = quantize8(c.b);
      break;
    case PixelLayout::RGBX8:
      p[0] = quantize8(c.r), p[1] = quantize8(c.g), p[2] = quantize8(c.b), p[3] = 255;
      break;
    case PixelLayout::BGRX8:
      p[0] = quantize8(c.b), p[1] = quantize8(c.g), p[2] = quantize8(c.r), p[3] = 255;
      break;
    case PixelLayout::Gray8:
      p[0] = quantize8(luma(c.r, c.g, c.b));
      break;
    default:
      break;
    }
    return;
  }
  // Floats are stored unclamped, so values above 1 survive; the integer layouts after this are
  // clamped.
  if (layout == PixelLayout::RGBAFloat) {
    storeFloat(p, float(value.r)), storeFloat(p + 4, float(value.g));
    storeFloat(p + 8, float(value.b)), storeFloat(p + 12, float(value.a));
    return;
  }
  const Premul c = clampPremultiplied(value);
  switch (layout) {
  case PixelLayout::ARGB8:
    p[0] = quantize8(c.a), p[1] = quantize8(c.r), p[2] = quantize8(c.g), p[3] = quantize8(c.b);
    break;
  case PixelLayout::RGBA8:
    p[0] = quantize8(c.r), p[1] = quantize8(c.g), p[2] = quantize8(c.b), p[3] = quantize8(c.a);
    break;
  case PixelLayout::RGBA16:
    store16(p, quantize16(c.r)), store16(p + 2, quantize16(c.g));
    store16(p + 4, quantize16(c.b)), store16(p + 6, quantize16(c.a));
    break;
  default:
    break;
  }
}

void convertRow(PixelLayout from, const uint8_t* source, PixelLayout to, uint8_t* destination,
                int count) {
  if (RowConverter convert = converter8(from, to)) {
    convert(source, destination, count);
    return;
  }
  if (to == PixelLayout::RGBA16) {
    if (RowConverter widen = widener(from)) {
      widen(source, destination, count);
      return;
    }
  }
  const int sourceStep = bytesPerPixel(from);
  const int destinationStep = bytesPerPixel(to);
  if (from == PixelLayout::RGBA16) {
    if (NarrowingConverter narrow = narrower(to)) {
      // Alternates between integer runs and single pixels in doubles: five pixels with the third
      // translucent, into XRGB8, go as two, one, two. Each pass uses up at least one pixel, even
      // when `done` is 0, so the loop ends.
      while (count > 0) {
        const int done = narrow(source, destination, count);
        source += size_t(done) * sourceStep, destination += size_t(done) * destinationStep;
        count -= done;
        // Has to come before the read below, which would otherwise go past the end of the row.
        if (count == 0) return;
        writePixel(to, destination, readPixel(from, source), OpaqueWrite::Unpremultiply);
        source += sourceStep, destination += destinationStep, --count;
      }
      return;
    }
  }
  // Left for this loop are pairs with RGBAFloat on either side, and RGBA16 into itself, which is
  // therefore clamped to its alpha and not just copied.
  for (int i = 0; i < count; ++i, source += sourceStep, destination += destinationStep) {
    writePixel(to, destination, readPixel(from, source), OpaqueWrite::Unpremultiply);
  }
}

void blendPixel(PixelLayout layout, uint8_t* pixel, const Premul& source, bool copy) {
  // At alpha 1 or more nothing of the destination remains, so it need not be read. A copy replaces
  // it even when the source is translucent; an opaque layout then gets the colour over black.
  if (copy || source.a >= 1.0) {
    writePixel(layout, pixel, source, OpaqueWrite::OverBlack);
    return;
  }
  // The same test as in blendRow8(): colour with zero alpha is still added.
  if (source.a <= 0.0 && source.r <= 0.0 && source.g <= 0.0 && source.b <= 0.0) return;
  const Premul d = readPixel(layout, pixel);
  // Half-covered white (0.5 at alpha 0.5) over an opaque 0.2 gives 0.5 + 0.2 × 0.5 = 0.6, with
  // alpha 0.5 + 1 × 0.5 = 1.
  const double keep = 1.0 - source.a;
  writePixel(
      layout, pixel,
      {source.r + d.r * keep, source.g + d.g * keep, source.b + d.b * keep, source.a + d.a * keep},
      OpaqueWrite::OverBlack);
}

bool blendRow(PixelLayout from, const uint8_t* source, PixelLayout to, uint8_t* destination,
              int count) {
  const RowConverter blend = blender8(from, to);
  // Returns before anything is written, so the caller can still blend the row another way.
  if (!blend) return false;
  blend(source, destination, count);
  return true;
}

} // namespace graphics::detail
