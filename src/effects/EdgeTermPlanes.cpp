#include "effects/EdgeTermPlanes.h"

#include "effects/SketchStrokes.h"
#include "effects/lanes/Avx2Lanes.h"
#include "engine/PostProcess.h"
#include "kernels/ProcessorFeatures.h"
#include "kernels/WorkingImage.h"

#include <algorithm>
#include <immintrin.h>

namespace {

#if defined(__x86_64__)
#define LUMI_EDGE_PLANES __attribute__((target("avx2,avx512f,avx512dq,avx512vl,avx512bw")))
// The AVX-512 headers' undefined vectors read as uninitialised to the compiler.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Channel `shift` of sixteen pixels, each byte × (1 / 255) in float.
LUMI_EDGE_PLANES inline __m512 channelFloats(__m512i pixels, unsigned shift) {
  const __m512i bytes = _mm512_and_si512(_mm512_srli_epi32(pixels, shift), _mm512_set1_epi32(0xff));
  return _mm512_mul_ps(_mm512_cvtepi32_ps(bytes), _mm512_set1_ps(1.0f / 255.0f));
}

// The channel floats of `width` pixels into planes red, green, blue, each `plane` long.
LUMI_EDGE_PLANES void convertPixels(const uint8_t* pixels, int width, float* planes, size_t plane) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m512i words = _mm512_loadu_si512(pixels + size_t(x) * 4);
    _mm512_storeu_ps(planes + x, channelFloats(words, 8));
    _mm512_storeu_ps(planes + plane + x, channelFloats(words, 16));
    _mm512_storeu_ps(planes + 2 * plane + x, channelFloats(words, 24));
  }
  constexpr float k = 1.0f / 255.0f;
  for (; x < width; ++x)
    for (size_t c = 0; c < 3; ++c)
      planes[c * plane + size_t(x)] = float(pixels[size_t(x) * 4 + 1 + c]) * k;
}

// Where one neighbour's floats lie: its row's planes and its column offset.
struct Neighbour {
  const float* planes;
  int dx;
};

// The edge terms of sixteen pixels from x on: the own channel sum, the neighbours' channel
// sums in their order, their mean and the term, as sixteenEdgeTerms takes them.
LUMI_EDGE_PLANES int termsFromPlanes(const float* own, const Neighbour* around, int count,
                                     float share, size_t plane, int origin, int x, int end,
                                     float* terms) {
  const __m512 shares = _mm512_set1_ps(share);
  const __m512 one = _mm512_set1_ps(1.0f);
  for (; x + 16 <= end; x += 16) {
    const __m512 sum = _mm512_add_ps(_mm512_add_ps(_mm512_loadu_ps(own + (x - origin)),
                                                   _mm512_loadu_ps(own + plane + (x - origin))),
                                     _mm512_loadu_ps(own + 2 * plane + (x - origin)));
    __m512 r = _mm512_setzero_ps(), g = _mm512_setzero_ps(), b = _mm512_setzero_ps();
    for (int i = 0; i < count; ++i) {
      const float* at = around[i].planes + (x + around[i].dx - origin);
      r = _mm512_add_ps(r, _mm512_loadu_ps(at));
      g = _mm512_add_ps(g, _mm512_loadu_ps(at + plane));
      b = _mm512_add_ps(b, _mm512_loadu_ps(at + 2 * plane));
    }
    const __m512 blurredSum =
        _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(r, shares), _mm512_mul_ps(g, shares)),
                      _mm512_mul_ps(b, shares));
    const __m512 dd =
        _mm512_mul_ps(_mm512_mul_ps(_mm512_sub_ps(sum, blurredSum), _mm512_set1_ps(4.0f)),
                      _mm512_set1_ps(0.3333333f));
    const __m512 falling = _mm512_max_ps(_mm512_setzero_ps(), _mm512_add_ps(one, dd));
    const __mmask16 lighter = _mm512_cmp_ps_mask(dd, _mm512_setzero_ps(), _CMP_GT_OQ);
    _mm512_storeu_ps(terms + x, _mm512_mask_blend_ps(lighter, falling, one));
  }
  return x;
}

#pragma GCC diagnostic pop
#endif

// edgeTermsOfRow's term of one pixel, its own sum from its source floats.
float termOfPixel(const WorkingImage& image, int x, int y, int radius) {
  const pixel_t s = sourcePixelOf(image, x, y);
  return sketch::edgeTerm(image, x, y, s.r + s.g + s.b, radius);
}

} // namespace

bool EdgeTermPlanes::available() {
#if defined(__x86_64__)
  return processor_features::hasAvx512BwVlDq() && avx2_lanes::enabled();
#else
  return false;
#endif
}

void EdgeTermPlanes::convertColumns(const WorkingImage& image, int y, int from, int columns,
                                    float* planes) const {
#if defined(__x86_64__)
  convertPixels(image.data + (size_t(y) * size_t(image.width) + size_t(from)) * 4, columns, planes,
                m_plane);
#endif
}

void EdgeTermPlanes::termsOfRow(const WorkingImage& image, const GridRow& row, int radius,
                                float* terms) {
  const int y = row.y;
  const bool wholeRow = available() && image.data != nullptr && WorkingImage::bytesPerPixel == 4 &&
                        row.step == 1 && row.width == image.width && y >= 0 && y < image.height &&
                        radius >= 1;
  if (!wholeRow) {
    sketch::edgeTermsOfRow(image, row, radius, terms);
    return;
  }
  const int width = row.width;
  const int firstInside = std::min(radius, width);
  // Pixels whose left and right neighbours lie inside the row.
  const int end = std::max(firstInside, width - radius);
  int x = 0;
  for (; x < firstInside; ++x)
    terms[x] = termOfPixel(image, x, y, radius);
#if defined(__x86_64__)
  // Pieces of the row at a time, so that the floats stay in the first-level cache: each
  // piece's columns and those `radius` either side of it, of the rows above and below (where
  // inside the picture) and of the row itself, in the order edgeTermsOfRow's neighbours
  // take them.
  constexpr int kPiece = 512;
  m_plane = size_t(kPiece + 2 * radius + 16);
  m_planes.resize(m_plane * 9);
  const bool above = y >= radius, below = y + radius < image.height;
  float* upper = m_planes.data();
  float* middle = upper + 3 * m_plane;
  float* lower = middle + 3 * m_plane;
  Neighbour around[8];
  int count = 0;
  if (above)
    for (int dx : {-radius, 0, radius})
      around[count++] = {upper, dx};
  around[count++] = {middle, -radius};
  around[count++] = {middle, radius};
  if (below)
    for (int dx : {-radius, 0, radius})
      around[count++] = {lower, dx};
  const float share = 1.0f / float(count);
  while (x + 16 <= end) {
    const int pieceEnd = std::min(x + kPiece, end);
    const int from = x - radius, columns = pieceEnd + radius - from;
    if (above) convertColumns(image, y - radius, from, columns, upper);
    convertColumns(image, y, from, columns, middle);
    if (below) convertColumns(image, y + radius, from, columns, lower);
    x = termsFromPlanes(middle, around, count, share, m_plane, from, x, pieceEnd, terms);
    if (x < pieceEnd) break;
  }
#endif
  for (; x < width; ++x)
    terms[x] = termOfPixel(image, x, y, radius);
}
