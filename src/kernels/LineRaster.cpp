/*
 * Draws lines and fills regions and quadrilaterals in raw pixel buffers, with some plane geometry
 * beside them. The line drawers and MinMaxLine hand a plot callback to walkLine, which picks the
 * axis that moves every step and leaves the stepping to walkMajorAxis; clipping happens in the
 * callback, pixel by pixel, unless both ends are known to be inside. The quadrilateral routines
 * trace four edges into per-row minima and maxima in QuadSpans, then visit the columns between
 * them. The flood fills pair a pixel processor with CFloodFill.
 */
#include "kernels/LineRaster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The Bresenham steps after the first pixel along the axis that moves every step (`major`
// steps of `majorStep`), the other moving by `minorStep` whenever the error allows:
// plot(majorCoordinate, minorCoordinate) for each.
template <class Plot>
void walkMajorAxis(int64_t major, int64_t minor, int64_t m, int64_t majorStep, int64_t n,
                   int64_t minorStep, Plot plot) {
  // Needs minor <= major, as the other axis moves at most once per step. With major 4 and minor 2,
  // err starts at 0 and step2 is 4, so from (0, 0) the plots are (1,1), (2,1), (3,2), (4,2): the
  // walk ends exactly on the far end.
  const int64_t step2 = 2 * minor;
  int64_t err = step2 - major;
  for (int64_t i = 0; i < major; ++i) {
    if (err >= 0) {
      n += minorStep;
      err -= 2 * major;
    }
    m += majorStep;
    plot(m, n);
    err += step2;
  }
}

// Integer Bresenham from (x0, y0) to (x1, y1), both ends included.
template <class Plot> void walkLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Plot plot) {
  // Widened before subtracting: the difference of two int32_t coordinates may not fit in 32 bits.
  const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
  const int64_t sx = dx > 0 ? 1 : (dx < 0 ? -1 : 0);
  const int64_t sy = dy > 0 ? 1 : (dy < 0 ? -1 : 0);
  const int64_t ax = std::llabs(dx), ay = std::llabs(dy);
  const bool steep = ax < ay;
  int64_t x = x0, y = y0;
  plot(x, y);
  // Both ends coincide, and the one pixel is already plotted.
  if (std::max(ax, ay) < 1) return;
  // The loop is written out for each major axis: no per-pixel test of which one it is.
  if (steep)
    walkMajorAxis(ay, ax, y, sy, x, sx, [&](int64_t major, int64_t minor) { plot(minor, major); });
  else
    walkMajorAxis(ax, ay, x, sx, y, sy, plot);
}

bool insideBuffer(int64_t x, int64_t y, int32_t width, int32_t height) {
  return x >= 0 && y >= 0 && x < width && y < height;
}

// Row spans of a quadrilateral in arrays indexed -height .. 2 x height.
struct QuadSpans {
  // A row no edge touches keeps min 100000 above max -100000, which forEachSpan reads as empty.
  explicit QuadSpans(int32_t height)
      : offset(height), min(size_t(3) * height + 1, 100000), max(size_t(3) * height + 1, -100000) {}

  void addEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // The pointers are moved to the entry of row 0, so that negative rows down to -height index
    // the front of the arrays. Nothing checks the rows here; the callers bring them into range
    // first.
    MinMaxLine(min.data() + offset, max.data() + offset, x0, y0, x1, y1);
  }
  void addQuad(const int32_t (&x)[4], const int32_t (&y)[4]) {
    for (int i = 0; i < 4; ++i)
      addEdge(x[i], y[i], x[(i + 1) % 4], y[(i + 1) % 4]);
  }
  // Calls span(row, first, end) for every buffer row the quadrilateral covers.
  template <class Span> void forEachSpan(int32_t width, Span span) const {
    // Rows above and below the buffer were recorded just to let edges run through them, and are
    // passed over here. The end is exclusive: extremes 2 and 5 give columns 2 to 4. A span wholly
    // beside the buffer arrives with first >= end, so a callback must loop with x < end.
    for (int32_t row = 0; row < offset; ++row) {
      const int32_t lo = min[offset + row], hi = max[offset + row];
      if (lo < hi) span(row, std::max(lo, 0), std::min(hi, width - 1));
    }
  }

  int32_t offset;
  std::vector<int32_t> min, max;
};

} // namespace

void draw_line_alpha(uint8_t* buffer, int32_t width, int32_t height, int32_t bpr, int32_t x0,
                     int32_t y0, int32_t x1, int32_t y1, uint8_t value) {
  walkLine(x0, y0, x1, y1, [&](int64_t x, int64_t y) {
    if (insideBuffer(x, y, width, height)) buffer[y * bpr + x * 4] = value;
  });
}

void draw_line_byte(uint8_t* buffer, int32_t width, int32_t height, int32_t bpr, int32_t x0,
                    int32_t y0, int32_t x1, int32_t y1, uint8_t value) {
  // A line never leaves the box of its ends: with both inside, no pixel needs the check.
  if (insideBuffer(x0, y0, width, height) && insideBuffer(x1, y1, width, height)) {
    walkLine(x0, y0, x1, y1, [&](int64_t x, int64_t y) { buffer[y * bpr + x] = value; });
    return;
  }
  walkLine(x0, y0, x1, y1, [&](int64_t x, int64_t y) {
    if (insideBuffer(x, y, width, height)) buffer[y * bpr + x] = value;
  });
}

void draw_line_bit(uint64_t* rows, int32_t width, int32_t height, size_t wordsPerRow, int32_t x0,
                   int32_t y0, int32_t x1, int32_t y1) {
  const auto set = [&](int64_t x, int64_t y) {
    // Pixel 70 of a row is bit 6 of its word 1. The or keeps bits set earlier, so lines accumulate
    // in the mask.
    rows[size_t(y) * wordsPerRow + size_t(x) / 64] |= uint64_t(1) << (x % 64);
  };
  // As in draw_line_byte, two ends inside let the walk go without a test per pixel.
  if (insideBuffer(x0, y0, width, height) && insideBuffer(x1, y1, width, height)) {
    walkLine(x0, y0, x1, y1, set);
    return;
  }
  walkLine(x0, y0, x1, y1, [&](int64_t x, int64_t y) {
    if (insideBuffer(x, y, width, height)) set(x, y);
  });
}

void draw_line(uint8_t* buffer, int32_t width, int32_t height, int32_t bpr, int32_t x0, int32_t y0,
               int32_t x1, int32_t y1, uint32_t value) {
  walkLine(x0, y0, x1, y1, [&](int64_t x, int64_t y) {
    if (insideBuffer(x, y, width, height)) std::memcpy(buffer + y * bpr + x * 4, &value, 4);
  });
}

void flood_fill(uint8_t* buffer, int32_t width, int32_t height, int32_t bpr, int32_t x, int32_t y,
                uint32_t value) {
  CPixelProcessorBase processor(buffer, width, height, bpr, x, y, value);
  CFloodFill<CPixelProcessorBase, unsigned int> fill(processor);
  fill.process();
}

void flood_fill_average(const uint8_t* second, uint8_t* buffer, int32_t width, int32_t height,
                        int32_t secondBpr, int32_t bpr, int32_t x, int32_t y) {
  // The first pass sums the second image over the region and sets byte 0 of each region pixel to
  // 1. The colour bytes stay, so the region's pixels still share one word and the second fill can
  // start from the same seed. `second` is read at the region's coordinates, so it must hold pixels
  // there.
  CPixelProcessorAveragedCollect collect(buffer, width, height, bpr, x, y, second, secondBpr);
  CFloodFill<CPixelProcessorAveragedCollect, unsigned int> collectFill(collect);
  collectFill.process();
  // Nothing is collected when the seed lies outside the buffer or its byte 0 is already 1; the
  // buffer is then unchanged, and the divisions below are avoided.
  if (collect.m_count == 0) return;
  const uint32_t r = uint32_t(collect.m_sumR / collect.m_count);
  const uint32_t g = uint32_t(collect.m_sumG / collect.m_count);
  const uint32_t b = uint32_t(collect.m_sumB / collect.m_count);
  // The seed's byte 0 is 1 by now, so a word with 2 there differs from it and the fill does not
  // stop as having nothing to change.
  flood_fill(buffer, width, height, bpr, x, y, 2u | (r << 8) | (g << 16) | (b << 24));
}

int intersect(float* x, float* y, float a1, float b1, float c1, float a2, float b2, float c2) {
  // Cramer's rule. For x = 2 as (1, 0, -2) and y = 3 as (0, 1, -3), det is 1 and the point comes
  // out as (2, 3).
  const float det = a1 * b2 - b1 * a2;
  // The outputs are left untouched here, so callers must test the result before reading them.
  if (std::fabs(det) < 1e-9) return 0;
  *x = -(b2 * c1 - b1 * c2) / det;
  *y = -(a1 * c2 - a2 * c1) / det;
  return 1;
}

bool equivalent(float a1, float b1, float c1, float a2, float b2, float c2) {
  // Compares the ratios of matching coefficients, which are equal for two multiples of one line. A
  // zero coefficient in the second line makes a ratio infinite or NaN, and the answer is then
  // false.
  return std::fabs(a1 / a2 - b1 / b2) < 1 && std::fabs(a1 / a2 - c1 / c2) < 1;
}

float dist_to_line(float theta, float rho, float x, float y) {
  // theta is in radians. The normal (cos, sin) has unit length, so no division is needed; the
  // result is positive on the side the normal points to.
  return std::cos(theta) * x + std::sin(theta) * y - rho;
}

int intersect_line_rect(float* x0, float* y0, float* x1, float* y1, float px, float py,
                        float angleDegrees, float rx, float ry, float rw, float rh) {
  // Degrees to radians, in double.
  const double angle = angleDegrees * 0.017453292519943295;
  const double c = std::cos(angle), s = std::sin(angle);
  const double left = rx, right = double(rx) + rw, top = ry, bottom = double(ry) + rh;
  // The cosine of 90 degrees comes out near 6e-17 and not as 0, hence a tolerance in place of a
  // test for zero.
  constexpr double kParallel = 1e-12, kSamePoint = 1e-6;
  double hits[4][2];
  int count = 0;
  // Keeps distinct points only. A diagonal through two corners meets all four sides, yet each
  // corner is found twice, so two points remain. Four sides give at most four hits, the size of
  // the array.
  auto add = [&](double hx, double hy) {
    for (int i = 0; i < count; ++i)
      if (std::fabs(hits[i][0] - hx) < kSamePoint && std::fabs(hits[i][1] - hy) < kSamePoint)
        return;
    hits[count][0] = hx;
    hits[count][1] = hy;
    ++count;
  };
  // A line parallel to the vertical sides is not tested against them, as that would divide by
  // nearly zero; the horizontal sides still are, and the other way round below.
  if (std::fabs(c) > kParallel)
    for (double side : {left, right}) {
      const double hy = py + (side - px) / c * s;
      if (hy >= top && hy <= bottom) add(side, hy);
    }
  if (std::fabs(s) > kParallel)
    for (double side : {top, bottom}) {
      const double hx = px + (side - py) / s * c;
      if (hx >= left && hx <= right) add(hx, side);
    }
  // A miss or a single touch leaves the four outputs unwritten.
  if (count != 2) return 0;
  *x0 = float(hits[0][0]);
  *y0 = float(hits[0][1]);
  *x1 = float(hits[1][0]);
  *y1 = float(hits[1][1]);
  return 1;
}

void MinMaxLine(int32_t* min, int32_t* max, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // Rows are not checked: min and max must be valid at each y between the ends, negative ones
  // included.
  walkLine(x0, y0, x1, y1, [&](int64_t x, int64_t y) {
    if (x < min[y]) min[y] = int32_t(x);
    if (x > max[y]) max[y] = int32_t(x);
  });
}

void fill_quadr(uint8_t* buffer, int32_t width, int32_t height, int32_t bpr, int32_t x0, int32_t y0,
                int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
  const int32_t xs[4] = {x0, x1, x2, x3}, ys[4] = {y0, y1, y2, y3};
  // The span arrays cover rows -height .. 2 x height - 1 only.
  for (int32_t y : ys)
    if (y < -height || y >= 2 * height) return;
  // With a height of zero or less every row fails the test above, so the arrays get a positive
  // size.
  QuadSpans spans(height);
  spans.addQuad(xs, ys);
  spans.forEachSpan(width, [&](int32_t row, int32_t first, int32_t end) {
    for (int32_t x = first; x < end; ++x)
      buffer[int64_t(row) * bpr + int64_t(x) * 4 + 2] = 255;
  });
}

int64_t get_quadr_brightness(const uint8_t* buffer, int32_t width, int32_t height, int32_t bpr,
                             int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                             int32_t x3, int32_t y3) {
  // Must come before the clamp, whose lower bound would exceed its upper one at height 0.
  if (height <= 0) return 0;
  const int32_t xs[4] = {x0, x1, x2, x3};
  int32_t ys[4] = {y0, y1, y2, y3};
  // Keeps the edges within the span arrays: at height 100 a corner at row 500 moves to 199. Its
  // column stays, so the slope of its edges changes.
  for (int32_t& y : ys)
    y = std::clamp(y, -height, 2 * height - 1);
  QuadSpans spans(height);
  spans.addQuad(xs, ys);
  int64_t sum = 0;
  spans.forEachSpan(width, [&](int32_t row, int32_t first, int32_t end) {
    for (int32_t x = first; x < end; ++x)
      sum += buffer[int64_t(row) * bpr + x];
  });
  return sum;
}
