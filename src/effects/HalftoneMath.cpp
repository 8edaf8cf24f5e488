#include "effects/HalftoneMath.h"

#include "kernels/KernelThreads.h"

#include <array>
#include <cstring>
#include <emmintrin.h>

namespace halftone {

namespace {

constexpr float kFlatTolerance = 1e-5f;
constexpr float kByteScale = 1.0f / 255.0f;
constexpr int kMinBandRows = 16;

// Top-left, top, top-right, left, right, bottom-left, bottom, bottom-right.
constexpr float kNeighbourX[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
constexpr float kNeighbourY[8] = {-1, -1, -1, 0, 0, 1, 1, 1};

// The edge factor of one pixel from its own bytes and the float sums of the channels of
// the `accepted` neighbours that lie inside the picture.
float edgeFactor(const uint8_t* s, float sumR, float sumG, float sumB, int accepted, float gain) {
  float blur = 0.0f;
  if (accepted > 0) {
    const float k = 1.0f / float(accepted);
    blur = sumR * k + sumG * k + sumB * k;
  }
  const float lum = float(int(s[1]) + int(s[2]) + int(s[3])) / 255.0f;
  const float e = (lum - blur) * gain * 0.33333334f;
  // On flat areas lum and blur differ only by float rounding; a factor a hair below 1
  // would still cost a whole level after truncation.
  return e > -kFlatTolerance ? 1.0f : std::clamp(1.0f + e, 0.0f, 1.0f);
}

void darken(uint8_t* t, float k) {
  t[0] = 0;
  for (int c = 1; c <= 3; ++c)
    t[c] = uint8_t(float(t[c]) * k);
}

// The neighbours of (x, y) at `radius`, sampled where they fall inside the picture, in
// neighbour order.
void darkenPixel(const uint8_t* source, uint8_t* target, int32_t width, int32_t height, int32_t x,
                 int32_t y, float radius, float gain) {
  float sumR = 0, sumG = 0, sumB = 0;
  int accepted = 0;
  for (int n = 0; n < 8; ++n) {
    const int sx = int(float(x) + kNeighbourX[n] * radius);
    const int sy = int(float(y) + kNeighbourY[n] * radius);
    if (sx < 0 || sy < 0 || sx >= width || sy >= height) continue;
    const uint8_t* p = source + (int64_t(width) * sy + sx) * 4;
    sumR += p[1] * kByteScale;
    sumG += p[2] * kByteScale;
    sumB += p[3] * kByteScale;
    ++accepted;
  }
  const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 4;
  darken(target + at, edgeFactor(source + at, sumR, sumG, sumB, accepted, gain));
}

// Row y where all eight neighbours of columns first .. end - 1 lie `offset` whole
// pixels away inside the picture.
void darkenInnerRun(const uint8_t* source, uint8_t* target, int32_t width, int32_t y, int32_t first,
                    int32_t end, int32_t offset, float gain) {
  const int64_t row = int64_t(width) * 4, step = int64_t(offset) * 4;
  const int64_t neighbours[8] = {
      -offset * row - step, -offset * row, -offset * row + step, -step, step,
      offset * row - step,  offset * row,  offset * row + step};
  const uint8_t* s = source + int64_t(y) * row + int64_t(first) * 4;
  uint8_t* t = target + int64_t(y) * row + int64_t(first) * 4;
  // The three channel sums side by side in one register (lane 0 carries byte 0 along):
  // each lane takes the same float steps, in the same order, as a sum of its own.
  const __m128 scale = _mm_set1_ps(kByteScale);
  const __m128i zero = _mm_setzero_si128();
  for (int32_t x = first; x < end; ++x, s += 4, t += 4) {
    __m128 sums = _mm_setzero_ps();
    for (int64_t n : neighbours) {
      int32_t word;
      std::memcpy(&word, s + n, 4);
      const __m128i bytes =
          _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
      sums = _mm_add_ps(sums, _mm_mul_ps(_mm_cvtepi32_ps(bytes), scale));
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, sums);
    darken(t, edgeFactor(s, lanes[1], lanes[2], lanes[3], 8, gain));
  }
}

} // namespace

const uint8_t* overlayTable() {
  static const std::array<uint8_t, 65536> table = [] {
    std::array<uint8_t, 65536> bytes{};
    for (int base = 0; base < 256; ++base)
      for (int blend = 0; blend < 256; ++blend)
        bytes[size_t(base * 256 + blend)] = overlayByte(base / 255.0, blend / 255.0);
    return bytes;
  }();
  return table.data();
}

const double* byteUnits() {
  static const std::array<double, 256> units = [] {
    std::array<double, 256> values{};
    for (int b = 0; b < 256; ++b)
      values[size_t(b)] = b / 255.0;
    return values;
  }();
  return units.data();
}

int32_t posterizeStep(double colors) {
  const double n = std::round((1.0 - colors) * 128.0);
  if (!(n >= 1.0)) return 1; // also NaN
  return n > 255.0 ? 255 : int32_t(n);
}

void darkenEdges(const uint8_t* source, uint8_t* target, int32_t width, int32_t height,
                 float radius, float gain) {
  // A whole radius moves every neighbour by exactly that many pixels wherever float
  // holds the coordinates exactly; elsewhere each neighbour is placed as it falls.
  const bool wholeRadius = radius >= 1.0f && radius < 65536.0f && std::trunc(radius) == radius &&
                           width < (1 << 23) && height < (1 << 23);
  const int32_t offset = wholeRadius ? int32_t(radius) : 0;
  runInRowBands(height, kMinBandRows, int64_t(width) * 8, [&](int first, int end) {
    for (int32_t y = first; y < end; ++y) {
      const bool innerRow = wholeRadius && y >= offset && y + offset < height;
      const int32_t innerFirst = innerRow ? std::min(offset, width) : width;
      const int32_t innerEnd = innerRow ? std::max(innerFirst, width - offset) : width;
      for (int32_t x = 0; x < innerFirst; ++x)
        darkenPixel(source, target, width, height, x, y, radius, gain);
      if (innerFirst < innerEnd)
        darkenInnerRun(source, target, width, y, innerFirst, innerEnd, offset, gain);
      for (int32_t x = innerEnd; x < width; ++x)
        darkenPixel(source, target, width, height, x, y, radius, gain);
    }
  });
}

} // namespace halftone
