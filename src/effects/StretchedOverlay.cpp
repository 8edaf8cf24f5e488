#include "effects/StretchedOverlay.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace {

constexpr int kFixedScale = 1 << 16;
constexpr int kHalfPoint = 1 << 15;
// The context's span buffer: a row is fetched in pieces of this many pixels.
constexpr int kSpanPiece = 2048;
// Beyond this the fixed-point positions would need a different path.
constexpr int kLargestSide = 16384;

} // namespace

std::unique_ptr<StretchedOverlay> StretchedOverlay::make(graphics::ImageRef picture, int width,
                                                         int height) {
  if (!picture || !canStretch(*picture, width, height)) return nullptr;
  return std::unique_ptr<StretchedOverlay>(new StretchedOverlay(std::move(picture), width, height));
}

bool StretchedOverlay::canStretch(const graphics::Image& picture, int width, int height) {
  const int iw = picture.width(), ih = picture.height();
  if (picture.layout() != graphics::PixelLayout::RGBX8) return false;
  if (iw < 1 || ih < 1 || width > kLargestSide || height > kLargestSide) return false;
  // Only enlargements: a shrink is averaged first, a 1:1 draw is a plain copy.
  if (width < iw || height < ih || (width == iw && height == ih)) return false;
  // Beyond 256 times the context samples in floating point instead of fixed point.
  if (!hasFixedPointSteps(width, iw) || !hasFixedPointSteps(height, ih)) return false;
  for (int y = 0; y < ih; ++y) {
    const uint8_t* p = picture.row(y);
    for (int x = 0; x < iw; ++x)
      if (p[size_t(x) * 4 + 3] != 255) return false;
  }
  return true;
}

bool StretchedOverlay::hasFixedPointSteps(int holderSize, int pictureSize) {
  const double inverse = 1.0 / (double(holderSize) / double(pictureSize));
  const double squared = inverse * inverse;
  return squared < 1e4 && squared > 1.0 / 65536;
}

StretchedOverlay::StretchedOverlay(graphics::ImageRef picture, int width, int height)
    : m_picture(std::move(picture)), m_width(width), m_height(height),
      m_columns(tapsAlong(width, m_picture->width(), kSpanPiece)),
      m_rows(tapsAlong(height, m_picture->height(), 0)) {}

std::vector<StretchedOverlay::Tap> StretchedOverlay::tapsAlong(int holderSize, int pictureSize,
                                                               int restartEvery) {
  // The placement scales by holder ÷ picture; the context nudges it by 1/65536 of a pixel
  // before inverting, and samples pixel centres.
  const double scale = double(holderSize) / double(pictureSize);
  const double nudged = (1.0 / 65536) * scale;
  const double inverse = 1.0 / scale;
  const double offset = -nudged * inverse;
  const int step = int(inverse * kFixedScale);
  auto positionAt = [&](int v) {
    const double centre = v + 0.5;
    return int((inverse * centre + offset) * kFixedScale) - kHalfPoint;
  };

  std::vector<Tap> taps(static_cast<size_t>(holderSize));
  int position = 0;
  for (int v = 0; v < holderSize; ++v) {
    if (v == 0 || (restartEvery > 0 && v % restartEvery == 0) || restartEvery == 0)
      position = positionAt(v);
    Tap& tap = taps[size_t(v)];
    tap.first = position >> 16;
    if (tap.first < 0) {
      tap.first = tap.second = 0;
    } else if (tap.first >= pictureSize - 1) {
      tap.first = tap.second = pictureSize - 1;
    } else {
      tap.second = tap.first + 1;
    }
    tap.weight = uint32_t(position & 0xffff) >> 8;
    position += step;
  }
  return taps;
}

int64_t StretchedOverlay::sampledIndex(int v, int of, int size) {
  if (of <= 0) return -1;
  const float position = float(v) / float(of) * float(uint64_t(size));
  if (!std::isfinite(position)) return -1;
  const int64_t index = int64_t(std::trunc(position));
  return index >= 0 && index < size ? index : -1;
}

int64_t StretchedOverlay::sampledColumn(int x, int w) const {
  return sampledIndex(x, w, m_width);
}

int64_t StretchedOverlay::sampledRow(int y, int h) const {
  return sampledIndex(y, h, m_height);
}

namespace {

// (a × (256 − k) + b × k) >> 8 for each of `count` bytes, eight at a time in 16-bit lanes
// (no sum exceeds 255 × 256).
void blendBytes(const uint8_t* a, const uint8_t* b, uint32_t k, size_t count, uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i keepA = _mm_set1_epi16(int16_t(256 - k));
  const __m128i keepB = _mm_set1_epi16(int16_t(k));
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i va =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + i)), zero);
    const __m128i vb =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + i)), zero);
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(va, keepA), _mm_mullo_epi16(vb, keepB));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i),
                     _mm_packus_epi16(_mm_srli_epi16(sum, 8), zero));
  }
  for (; i < count; ++i)
    out[i] = uint8_t((a[i] * (256 - k) + b[i] * k) >> 8);
}

// The same blend of two 4-byte pixels, the fourth byte then set to 255.
void blendPixel(const uint8_t* a, const uint8_t* b, uint32_t k, uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  int32_t pa, pb;
  std::memcpy(&pa, a, 4);
  std::memcpy(&pb, b, 4);
  const __m128i va = _mm_unpacklo_epi8(_mm_cvtsi32_si128(pa), zero);
  const __m128i vb = _mm_unpacklo_epi8(_mm_cvtsi32_si128(pb), zero);
  const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(va, _mm_set1_epi16(int16_t(256 - k))),
                                    _mm_mullo_epi16(vb, _mm_set1_epi16(int16_t(k))));
  const uint32_t bytes =
      uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_srli_epi16(sum, 8), zero))) | 0xff000000u;
  std::memcpy(out, &bytes, 4);
}

} // namespace

void StretchedOverlay::sampleLine(int64_t along, bool transposed, const int64_t* across,
                                  int32_t count, uint8_t* out) const {
  if (transposed) {
    // The line's two picture columns are gathered once, then each pixel down.
    thread_local std::vector<uint8_t> columns;
    columns.resize(size_t(pictureHeight()) * 8);
    columnsOf(along, columns.data());
    for (int32_t n = 0; n < count; ++n, out += 4) {
      if (across[n] < 0)
        std::fill_n(out, 4, uint8_t(0));
      else
        pixelInColumn(columns.data(), along, across[n], out);
    }
    return;
  }
  // The line's two picture rows are blended once (as blendRowsOf), then each pixel across
  // (as pixelInRow).
  thread_local std::vector<uint8_t> blended;
  const Tap& down = m_rows[size_t(along)];
  blended.resize(size_t(pictureWidth()) * 4);
  blendBytes(m_picture->row(down.first), m_picture->row(down.second), down.weight, blended.size(),
             blended.data());
  for (int32_t n = 0; n < count; ++n, out += 4) {
    if (across[n] < 0) {
      std::fill_n(out, 4, uint8_t(0));
      continue;
    }
    const Tap& tap = m_columns[size_t(across[n])];
    blendPixel(blended.data() + size_t(tap.first) * 4, blended.data() + size_t(tap.second) * 4,
               tap.weight, out);
  }
}
