/*
 * Computes soft glows and Sobel edge strengths for a whole image row at once, from that row and
 * its neighbour rows, for effects that would otherwise gather neighbours at each pixel. The rows
 * are first unpacked into float channels or integer greys, then combined. Vector code does the
 * leading columns where it can and reports where it stopped, and plain loops finish the row.
 * Results live in thread_local buffers, so threads do not disturb each other, but a returned
 * pointer is good only until the same method runs again on that thread.
 */
#include "effects/PP_HFX_RowNeighbours.h"

#include "effects/lanes/Avx2Lanes.h"
#include "effects/lanes/PixelLanes.h"
#include "effects/lanes/SobelRowAvx2.h"
#include "effects/lanes/SoftGlowRowAvx2.h"

#include <array>

namespace {

constexpr float kByte = 1.0f / 255.0f;

#if PIXEL_LANES
PIXEL_LANES_BEGIN
// channelsOf for the first whole fours of a row of four-byte pixels, float(v) × 1/255 each;
// the number of pixels done.
size_t channelsOfInLanes(const uint8_t* row, int width, float* const out[3]) {
  using namespace pixel_lanes;
  const __m128 k = _mm_set1_ps(kByte);
  size_t x = 0;
  // Stops before a load would pass the end of the row; with width 10 it does 8 pixels and leaves
  // 2.
  for (; x + kLanes <= size_t(width); x += kLanes) {
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x * 4));
    _mm_storeu_ps(out[0] + x, _mm_mul_ps(byteOf<1>(words), k));
    _mm_storeu_ps(out[1] + x, _mm_mul_ps(byteOf<2>(words), k));
    _mm_storeu_ps(out[2] + x, _mm_mul_ps(byteOf<3>(words), k));
  }
  return x;
}
PIXEL_LANES_END
#endif

// The three channels of a row as floats, each in its own array.
void channelsOf(const uint8_t* row, int width, size_t bytesPerPixel, float* const out[3]) {
  // Holds the same float(v) × kByte products as the lanes, so the columns finished here match
  // theirs bit for bit. It is built once, on first use.
  static const auto channelOfByte = [] {
    std::array<float, 256> values{};
    for (int v = 0; v < 256; ++v)
      values[size_t(v)] = float(v) * kByte;
    return values;
  }();
  size_t first = 0;
  if (bytesPerPixel == 4 && avx2_lanes::enabled())
    first = size_t(soft_glow_avx2::channelsOf(row, width, out));
#if PIXEL_LANES
  else if (bytesPerPixel == 4 && pixel_lanes::available())
    first = channelsOfInLanes(row, width, out);
#endif
  // Goes on at the first column the vector code left, or at column 0 if none ran.
  const uint8_t* p = row + first * bytesPerPixel;
  for (size_t x = first; x < size_t(width); ++x, p += bytesPerPixel) {
    out[0][x] = channelOfByte[p[1]];
    out[1][x] = channelOfByte[p[2]];
    out[2][x] = channelOfByte[p[3]];
  }
}

#pragma GCC push_options
#pragma GCC optimize("tree-vectorize")
// The glow of columns 3 .. width - 4 of a row whose rows at distance 3 both lie in the
// image: all eight neighbours count, summed in neighbour order.
void innerGlow(const float* const above[3], const float* const level[3],
               const float* const below[3], int width, double* glow) {
  const size_t first = avx2_lanes::enabled()
                           ? size_t(soft_glow_avx2::innerGlow(above, level, below, width, glow))
                           : 3;
  // Raises contrast by half around mid-grey. Neighbours all at 0.9 give 1.1 and a glow of 0.11;
  // all black gives -0.25 and a glow of -0.025, which darkens.
  auto raised = [](float v) { return (v - 0.5f) * 1.5f + 0.5f; };
  auto mean = [](const float* a, const float* l, const float* b, size_t x) {
    // Float sums round at each addition, so regrouping these could change the last bits. The pixel
    // itself does not count.
    float sum = a[x - 3];
    sum += a[x];
    sum += a[x + 3];
    sum += l[x - 3];
    sum += l[x + 3];
    sum += b[x - 3];
    sum += b[x];
    sum += b[x + 3];
    return sum * (1.0f / 8.0f);
  };
  // Written as x + 3 < width because width - 3 would wrap round for an unsigned width below 3.
  for (size_t x = first; x + 3 < size_t(width); ++x) {
    const float r = mean(above[0], level[0], below[0], x);
    const float g = mean(above[1], level[1], below[1], x);
    const float b = mean(above[2], level[2], below[2], x);
    glow[x] = double((raised(r) + raised(g) + raised(b)) / 3.0f) * 0.1;
  }
}

// Integer grey (R + G + B) / 3 of a row, columns -1 .. width clamped into the image.
void paddedGreys(const uint8_t* row, int width, size_t bytesPerPixel, int* out) {
  const size_t first = bytesPerPixel == 4 && avx2_lanes::enabled()
                           ? size_t(sobel_avx2::paddedGreys(row, width, out))
                           : 0;
  const uint8_t* p = row + first * bytesPerPixel;
  // Column x lands at out[x + 1], so out needs width + 2 entries.
  for (size_t x = first; x < size_t(width); ++x, p += bytesPerPixel)
    out[x + 1] = (p[1] + p[2] + p[3]) / 3;
  // Repeats the border greys, so the Sobel loop needs no test at either end; this has to follow
  // the loop that writes them.
  out[0] = out[1];
  out[size_t(width) + 1] = out[size_t(width)];
}

// Sobel magnitudes of a row from the padded greys of it and its neighbour rows.
void sobelMagnitudes(const int* above, const int* level, const int* below, int width, float* edge) {
  const size_t first =
      avx2_lanes::enabled() ? size_t(sobel_avx2::magnitudes(above, level, below, width, edge)) : 0;
  for (size_t x = first; x < size_t(width); ++x) {
    // Because of the padding, x, x + 1 and x + 2 stand for the columns left of, at and right of
    // the pixel.
    const int gx =
        (above[x + 2] + below[x + 2] + 2 * level[x + 2]) - (above[x] + below[x] + 2 * level[x]);
    const int gy =
        (below[x] + below[x + 2] + 2 * below[x + 1]) - (above[x] + above[x + 2] + 2 * above[x + 1]);
    // Each gradient is at most 4 × 255 = 1020, so the squares fit an int. A vertical edge with a
    // grey jump of 20 gives gx = 80 and a strength of 0.31.
    const float e = static_cast<float>(std::sqrt(double(gx * gx + gy * gy)) / 255.0);
    // A jump from black to white would give 4, so strong edges are cut to 1.
    edge[x] = e < 0.0f ? 0.0f : (e > 1.0f ? 1.0f : e);
  }
}
#pragma GCC pop_options

} // namespace

const float* PP_HFX_RowNeighbours::sobelRowAtFullStep(const Sobel& rows, int step) const {
  // Null tells the caller to take sobelAt for the columns it visits.
  if (step != 1) return nullptr;
  const size_t padded = size_t(m_width) + 2;
  thread_local std::vector<int> greys;
  thread_local std::vector<float> edge;
  // Three padded rows lie one after another: above, level, below.
  greys.resize(3 * padded);
  edge.resize(size_t(m_width));
  paddedGreys(rows.above, m_width, m_bytesPerPixel, greys.data());
  paddedGreys(rows.level, m_width, m_bytesPerPixel, greys.data() + padded);
  paddedGreys(rows.below, m_width, m_bytesPerPixel, greys.data() + 2 * padded);
  sobelMagnitudes(greys.data(), greys.data() + padded, greys.data() + 2 * padded, m_width,
                  edge.data());
  return edge.data();
}

const double* PP_HFX_RowNeighbours::softGlowRowAtFullStep(const Glow& rows, int step) const {
  if (step != 1) return nullptr;
  thread_local std::vector<double> glow;
  // Sized again at each call, since the image width can differ between runs on one thread.
  glow.resize(size_t(m_width));
  softGlowRow(rows, glow.data());
  return glow.data();
}

const double* PP_HFX_RowNeighbours::softGlowsOfGrid(const Glow& rows, const double* fullStepRow,
                                                    const GridRow& row) const {
  // At step 1 the grid index equals the column, so the full row already has the wanted layout.
  if (fullStepRow) return fullStepRow;
  thread_local std::vector<double> glows;
  glows.resize(size_t(row.count()));
  // Packed by grid index, not by column: with step 4, entry 3 holds the glow of column 12.
  for (int32_t i = 0; i < row.count(); ++i)
    glows[size_t(i)] = softGlowAt(rows, i * row.step);
  return glows.data();
}

void PP_HFX_RowNeighbours::softGlowRow(const Glow& rows, double* glow) const {
  // Near the top or bottom a row at distance 3 is missing, and below width 7 no column has both
  // side neighbours. softGlowAt handles such pixels one at a time.
  if (!rows.above || !rows.below || m_width < 7) {
    for (int x = 0; x < m_width; ++x)
      glow[x] = softGlowAt(rows, x);
    return;
  }
  const size_t width = size_t(m_width);
  thread_local std::vector<float> scratch;
  // Nine float rows, three channels for each of three image rows. The resize comes before the
  // pointers are taken, as it may move the buffer.
  scratch.resize(9 * width);
  float* const channels[9] = {scratch.data(),
                              scratch.data() + width,
                              scratch.data() + 2 * width,
                              scratch.data() + 3 * width,
                              scratch.data() + 4 * width,
                              scratch.data() + 5 * width,
                              scratch.data() + 6 * width,
                              scratch.data() + 7 * width,
                              scratch.data() + 8 * width};
  channelsOf(rows.above, m_width, m_bytesPerPixel, channels);
  channelsOf(rows.level, m_width, m_bytesPerPixel, channels + 3);
  channelsOf(rows.below, m_width, m_bytesPerPixel, channels + 6);
  innerGlow(channels, channels + 3, channels + 6, m_width, glow);
  // innerGlow leaves three columns at each end, where a side neighbour falls outside. At width 7
  // these are 0 .. 2 and 4 .. 6, with column 3 already done.
  for (int x = 0; x < 3; ++x) {
    glow[x] = softGlowAt(rows, x);
    glow[m_width - 1 - x] = softGlowAt(rows, m_width - 1 - x);
  }
}
