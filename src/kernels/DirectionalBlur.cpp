/*
 * Blurs images with a box whose radius grows with distance from a centre point or row, and redraws
 * a quadrilateral of a source image as a full rectangle. For the blurs, distanceRadii turns
 * distances into one byte per column and per row, and VariableBoxBlur combines the two into a
 * radius for each pixel. It keeps exact running sums, first down the columns and then across them,
 * so a step costs only the pixels that enter or leave. The quadrilateral functions walk the
 * destination and fetch the nearest source word below each computed position, in float or in fixed
 * point.
 */
#include "kernels/DirectionalBlur.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Byte positions of the three colour channels in a pixel. The blur reads and writes only these, so
// the alpha byte of each destination pixel stays as the caller left it.
struct ChannelOffsets {
  int a, b, c;
};
constexpr ChannelOffsets kARGB{1, 2, 3};
constexpr ChannelOffsets kRGBA{0, 1, 2};

// Sums over a range of pixels, kept exact while the range moves.
struct BoxSums {
  int64_t sum[3] = {0, 0, 0};
  // Travels with the sums, so that a window cut by the image edge is averaged over the pixels it
  // really holds.
  int64_t count = 0;

  void add(const BoxSums& other, int sign) {
    for (int i = 0; i < 3; ++i)
      sum[i] += sign * other.sum[i];
    count += sign * other.count;
  }
};

// Radius bytes of positions 0 .. size-1 from their distance to `centre`. The divisor
// is half the image width also for rows; at least 1 so that narrow images blur too.
std::vector<uint8_t> distanceRadii(int32_t size, int32_t centre, int32_t width, int32_t maxRadius,
                                   int32_t sharp, bool radial) {
  // Radii are stored as bytes, hence the limit of 255. A negative maxRadius gives 0 and so no
  // blur.
  const int32_t cap = std::clamp(maxRadius, 0, 255);
  const float divisor = float(std::max(width / 2, 1));
  std::vector<uint8_t> radii(size_t(std::max(size, 0)), 0);
  for (int32_t i = 0; i < size; ++i) {
    const float d = std::fabs(float(int64_t(i) - centre));
    // Positions within sharp of the centre keep radius 0, and growth starts from there, so there
    // is no jump at the boundary.
    if (d <= float(sharp)) continue;
    // With width 200, maxRadius 20 and sharp 10, a position 60 from the centre gives 50 × 20 / 100
    // = 10; the radial form takes a fifth of that, 2.
    const float grown = (d - float(sharp)) * float(maxRadius) / divisor;
    const double r = radial ? std::floor(grown * 0.2) : std::floor(double(grown));
    radii[i] = uint8_t(std::clamp(r, 0.0, double(cap)));
  }
  return radii;
}

class VariableBoxBlur {
public:
  VariableBoxBlur(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcRow,
                  int32_t dstRow, ChannelOffsets offsets)
      : src_(src), dst_(dst), width_(width), height_(height), srcRow_(srcRow), dstRow_(dstRow),
        offsets_(offsets) {}

  // Pixel (x, y) averages the columns within radius(x, y) of x, each column over the
  // rows within its own radius(column, y) of y; radius(x, y) = (columnR[x] + rowR[y]) / 2.
  void run(const std::vector<uint8_t>& columnR, const std::vector<uint8_t>& rowR) {
    std::vector<BoxSums> columns(width_);
    // Top 0 and bottom -1 describe an empty range, matching the zero sums. Each column's range
    // then carries over from row to row.
    std::vector<int32_t> top(width_, 0), bottom(width_, -1);
    for (int32_t y = 0; y < height_; ++y) {
      for (int32_t c = 0; c < width_; ++c) {
        // Halves the sum and rounds down, so radii of 3 and 2 give 2, and a lone 1 gives 0.
        const int32_t r = (columnR[c] + rowR[y]) / 2;
        moveColumn(columns[c], c, top[c], bottom[c], std::max(0, y - r),
                   std::min(height_ - 1, y + r));
      }
      // Starts afresh on each row, because the column sums it was built from have just moved.
      BoxSums total;
      int32_t left = 0, right = -1;
      for (int32_t x = 0; x < width_; ++x) {
        const int32_t r = (columnR[x] + rowR[y]) / 2;
        const int32_t newLeft = std::max(0, x - r), newRight = std::min(width_ - 1, x + r);
        // Neighbouring radii can differ by more than one, so either edge may move several columns
        // either way. The right edge settles first: newRight is at least x while left is still at
        // most x, so the range doesn't turn inside out on the way.
        while (right < newRight)
          total.add(columns[++right], 1);
        while (right > newRight)
          total.add(columns[right--], -1);
        while (left > newLeft)
          total.add(columns[--left], 1);
        while (left < newLeft)
          total.add(columns[left++], -1);
        store(x, y, total);
      }
    }
  }

private:
  // Removing a pixel reads it from the source again and must find the byte that was added. The
  // source must therefore not change during run(), which rules out blurring in place.
  void addPixel(BoxSums& column, int32_t x, int32_t y, int sign) const {
    const uint8_t* p = src_ + int64_t(y) * srcRow_ + int64_t(x) * 4;
    column.sum[0] += sign * p[offsets_.a];
    column.sum[1] += sign * p[offsets_.b];
    column.sum[2] += sign * p[offsets_.c];
    column.count += sign;
  }

  // Moves one column's range to the new rows in the same order as the window in run(), bottom edge
  // first.
  void moveColumn(BoxSums& column, int32_t x, int32_t& top, int32_t& bottom, int32_t newTop,
                  int32_t newBottom) const {
    while (bottom < newBottom)
      addPixel(column, x, ++bottom, 1);
    while (bottom > newBottom)
      addPixel(column, x, bottom--, -1);
    while (top > newTop)
      addPixel(column, x, --top, 1);
    while (top < newTop)
      addPixel(column, x, top++, -1);
  }

  void store(int32_t x, int32_t y, const BoxSums& total) const {
    uint8_t* p = dst_ + int64_t(y) * dstRow_ + int64_t(x) * 4;
    // The count is at least 1, since each window holds column x and each column holds row y. The
    // quotient is rounded down: 10, 11 and 11 give 32 / 3 = 10.
    p[offsets_.a] = uint8_t(total.sum[0] / total.count);
    p[offsets_.b] = uint8_t(total.sum[1] / total.count);
    p[offsets_.c] = uint8_t(total.sum[2] / total.count);
  }

  const uint8_t* src_;
  uint8_t* dst_;
  int32_t width_, height_, srcRow_, dstRow_;
  ChannelOffsets offsets_;
};

void blurRadial(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcRow,
                int32_t dstRow, int32_t cx, int32_t cy, int32_t maxRadius, int32_t sharp,
                ChannelOffsets offsets) {
  if (width <= 0 || height <= 0) return;
  const auto columnR = distanceRadii(width, cx, width, maxRadius, sharp, true);
  const auto rowR = distanceRadii(height, cy, width, maxRadius, sharp, true);
  VariableBoxBlur(src, dst, width, height, srcRow, dstRow, offsets).run(columnR, rowR);
}

void blurVertical(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcRow,
                  int32_t dstRow, int32_t cy, int32_t maxRadius, int32_t sharp,
                  ChannelOffsets offsets) {
  if (width <= 0 || height <= 0) return;
  // With the column radii at zero, each pixel of row y gets radius rowR[y] / 2. The box is still
  // square, spreading sideways as well as up and down; only its size depends on the row alone.
  const std::vector<uint8_t> columnR(size_t(width), 0);
  const auto rowR = distanceRadii(height, cy, width, maxRadius, sharp, false);
  VariableBoxBlur(src, dst, width, height, srcRow, dstRow, offsets).run(columnR, rowR);
}

uint32_t sourceWord(const uint32_t* src, int32_t width, int32_t height, int32_t srcRowBytes,
                    int64_t x, int64_t y, uint32_t background) {
  // The tests come before any address is formed, so points outside the source give the background
  // without touching memory.
  if (x < 0 || y < 0 || x >= width || y >= height) return background;
  const auto* bytes = reinterpret_cast<const uint8_t*>(src);
  uint32_t word;
  // Copies the bytes, as srcRowBytes need not be a multiple of 4 and the word may be unaligned.
  std::memcpy(&word, bytes + x * 4 + y * srcRowBytes, 4);
  return word;
}

} // namespace

void blur_radial_argb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcRow, int32_t dstRow, int32_t cx, int32_t cy, int32_t maxRadius,
                      int32_t sharp) {
  blurRadial(src, dst, width, height, srcRow, dstRow, cx, cy, maxRadius, sharp, kARGB);
}

void blur_radial_rgba(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                      int32_t srcRow, int32_t dstRow, int32_t cx, int32_t cy, int32_t maxRadius,
                      int32_t sharp) {
  blurRadial(src, dst, width, height, srcRow, dstRow, cx, cy, maxRadius, sharp, kRGBA);
}

void blur_vertical_argb(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t srcRow, int32_t dstRow, int32_t cy, int32_t maxRadius,
                        int32_t sharp) {
  blurVertical(src, dst, width, height, srcRow, dstRow, cy, maxRadius, sharp, kARGB);
}

void blur_vertical_rgba(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t srcRow, int32_t dstRow, int32_t cy, int32_t maxRadius,
                        int32_t sharp) {
  blurVertical(src, dst, width, height, srcRow, dstRow, cy, maxRadius, sharp, kRGBA);
}

void quad2rect(const uint32_t* src, uint32_t* dst, int32_t width, int32_t height,
               int32_t srcRowBytes, int32_t, uint32_t background, float x0, float y0, float x1,
               float y1, float x2, float y2, float x3, float y3) {
  if (width <= 0 || height <= 0) return;
  // Each interpolation multiplies before it divides, so that whole-pixel corners map
  // pixel centres exactly.
  for (int32_t j = 0; j < height; ++j) {
    // (ax, ay) runs down the left edge from corner 0 to corner 1, and (bx, by) down the right edge
    // from corner 3 to corner 2. The fraction j / height stays below 1, so corners 1 and 2 are
    // approached but not reached.
    const float ax = x0 + (x1 - x0) * float(j) / float(height);
    const float ay = y0 + (y1 - y0) * float(j) / float(height);
    const float bx = x3 + (x2 - x3) * float(j) / float(height);
    const float by = y3 + (y2 - y3) * float(j) / float(height);
    for (int32_t i = 0; i < width; ++i) {
      const float px = ax + (bx - ax) * float(i) / float(width);
      const float py = ay + (by - ay) * float(i) / float(width);
      const double fx = std::floor(double(px)), fy = std::floor(double(py));
      // Tested as doubles before the casts: converting a NaN or a huge value to int64_t is
      // undefined, and either one fails a comparison here.
      const bool inside = fx >= 0.0 && fy >= 0.0 && fx < width && fy < height;
      // Destination rows lie exactly width words apart.
      dst[int64_t(j) * width + i] =
          inside ? sourceWord(src, width, height, srcRowBytes, int64_t(fx), int64_t(fy), background)
                 : background;
    }
  }
}

void quad2rect_i(const uint32_t* src, uint32_t* dst, int32_t width, int32_t height,
                 int32_t srcRowBytes, int32_t, uint32_t background, int32_t x0, int32_t y0,
                 int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
  if (width <= 0 || height <= 0) return;
  constexpr int kBits = 11;
  // Corners in 1/2048ths of a pixel, widened first so that the shift and the products below have
  // room beyond 32 bits.
  const int64_t p0x = int64_t(x0) << kBits, p0y = int64_t(y0) << kBits;
  const int64_t p1x = int64_t(x1) << kBits, p1y = int64_t(y1) << kBits;
  const int64_t p2x = int64_t(x2) << kBits, p2y = int64_t(y2) << kBits;
  const int64_t p3x = int64_t(x3) << kBits, p3y = int64_t(y3) << kBits;
  for (int32_t j = 0; j < height; ++j) {
    // The row's fraction in 1/2048ths, exact for any height.
    const int64_t t = (int64_t(j) << kBits) / height;
    // Both t and the shift round down. In row 1 of 3, t is 682, and an edge from 0 to 30 gives
    // 20460, or 9.99 pixels, which ends up as pixel 9.
    const int64_t ax = p0x + ((t * (p1x - p0x)) >> kBits);
    const int64_t ay = p0y + ((t * (p1y - p0y)) >> kBits);
    const int64_t bx = p3x + ((t * (p2x - p3x)) >> kBits);
    const int64_t by = p3y + ((t * (p2y - p3y)) >> kBits);
    for (int32_t i = 0; i < width; ++i) {
      const int64_t s = (int64_t(i) << kBits) / width;
      // The shift rounds towards minus infinity, so a position slightly left of the image becomes
      // -1 and takes the background; dividing would turn it into column 0.
      const int64_t px = (ax + ((s * (bx - ax)) >> kBits)) >> kBits;
      const int64_t py = (ay + ((s * (by - ay)) >> kBits)) >> kBits;
      dst[int64_t(j) * width + i] = sourceWord(src, width, height, srcRowBytes, px, py, background);
    }
  }
}
