/*
 * Computes one colour or edge strength for an effect from the pixels around a point, reading
 * 4-byte pixels whose byte 0 is skipped. Coordinates are turned into a pixel address by small
 * shared helpers, and the bytes are summed as fractions of 255. The samplers differ at the image
 * border: some average only the samples inside, some repeat the nearest edge pixel, and the rest
 * let outside samples count as black, so swapping one for another changes the borders.
 */
#include "kernels/Neighbourhood.h"

#include <algorithm>
#include <cmath>

#include "kernels/RandomStreams.h"
#include "kernels/WorkingImage.h"
#include "platform/graphics/Image.h"

namespace {

constexpr float kByteScale = 1.0f / 255.0f;

struct Offset {
  float dx;
  float dy;
};

// Top-left, top, top-right, left, right, bottom-left, bottom, bottom-right.
constexpr Offset kNeighbours[8] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                   {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
// Indexes into kNeighbours and into the arrays filled from it, so both orders must change
// together.
enum { TL, T, TR, L, R, BL, B, BR };

bool insideImage(const WorkingImage& image, int x, int y) {
  return x >= 0 && y >= 0 && x < image.width && y < image.height;
}

// Does no bounds check; (x, y) must already be inside. Rows are taken as width pixels with no gap
// between them, and the 64-bit product keeps large images from overflowing int.
const uint8_t* workingPixel(const WorkingImage& image, int x, int y) {
  return image.data + (static_cast<int64_t>(image.width) * y + x) * WorkingImage::bytesPerPixel;
}

int clampInt(int v, int low, int high) {
  return v < low ? low : (v > high ? high : v);
}

// Needs a non-empty image: with width 0 the upper limit is -1 and the address would lie before the
// data, hence the size tests in the callers.
const uint8_t* clampedWorkingPixel(const WorkingImage& image, int x, int y) {
  return workingPixel(image, clampInt(x, 0, image.width - 1), clampInt(y, 0, image.height - 1));
}

struct Sum {
  float r = 0, g = 0, b = 0;
  void add(const uint8_t* p) {
    r += p[1] * kByteScale;
    g += p[2] * kByteScale;
    b += p[3] * kByteScale;
  }
};

// The remainder runs from 0 to 5000, so both ends can be reached: with jmin 0.5 and jmax 1.5, a
// remainder of 2500 gives 1.0.
float jitterFactor(float jmin, float jmax) {
  return jmin + (jmax - jmin) * static_cast<float>(lumi_random() % 5001) / 5000.0f;
}

// Sample positions of the eight neighbours at distance r, jittered or not; the draws
// happen in neighbour order, x first.
void neighbourPositions(int x, int y, bool jitter, float r, float jmin, float jmax, int (&px)[8],
                        int (&py)[8]) {
  for (int i = 0; i < 8; ++i) {
    float kx = 1.0f, ky = 1.0f;
    if (jitter) {
      kx = jitterFactor(jmin, jmax);
      ky = jitterFactor(jmin, jmax);
      px[i] = static_cast<int>(float(x) + kNeighbours[i].dx * r * kx);
      py[i] = static_cast<int>(float(y) + kNeighbours[i].dy * r * ky);
    } else {
      // The cast truncates toward zero, so fractional distances are uneven: x = 10 with r = 1.5
      // samples columns 8 and 11. At x = 0 with r = 0.5, -0.5 becomes column 0 and counts as
      // inside.
      px[i] = static_cast<int>(float(x) + kNeighbours[i].dx * r);
      py[i] = static_cast<int>(float(y) + kNeighbours[i].dy * r);
    }
  }
}

float clampUnit(float v) {
  return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

} // namespace

pixel_t do_blur(const WorkingImage& image, int x, int y, float r) {
  Sum sum;
  int accepted = 0;
  for (const Offset& o : kNeighbours) {
    const int sx = static_cast<int>(float(x) + o.dx * r);
    const int sy = static_cast<int>(float(y) + o.dy * r);
    if (!insideImage(image, sx, sy)) continue;
    sum.add(workingPixel(image, sx, sy));
    ++accepted;
  }
  if (accepted == 0) return {0, 0, 0};
  // Dividing by the samples found keeps borders from darkening: at corner (0, 0) with r = 1 only
  // three neighbours count.
  const float k = 1.0f / float(accepted);
  return {sum.r * k, sum.g * k, sum.b * k};
}

pixel_t do_blur_data(const uint8_t* buffer, int w, int h, int x, int y, float r) {
  Sum sum;
  int accepted = 0;
  for (const Offset& o : kNeighbours) {
    const int sx = static_cast<int>(float(x) + o.dx * r);
    const int sy = static_cast<int>(float(y) + o.dy * r);
    if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
    sum.add(buffer + (static_cast<int64_t>(w) * sy + sx) * WorkingImage::bytesPerPixel);
    ++accepted;
  }
  if (accepted == 0) return {0, 0, 0};
  const float k = 1.0f / float(accepted);
  return {sum.r * k, sum.g * k, sum.b * k};
}

pixel_t do_blur2(const WorkingImage& image, int x, int y, int r) {
  if (r < 1 || image.width < 1 || image.height < 1) return {0, 0, 0};
  Sum sum;
  for (int j = y - r; j < y + r; ++j)
    for (int i = x - r; i < x + r; ++i)
      sum.add(clampedWorkingPixel(image, i, j));
  // Clamping means no position is skipped, so the count is exactly 2r x 2r; r = 1 averages four
  // pixels.
  const float area = float(4 * r * r);
  return {sum.r / area, sum.g / area, sum.b / area};
}

pixel_t do_blur3(const WorkingImage& image, int x, int y, int r, int step) {
  // A step of 0 or less would never advance the loops.
  const int stride = std::max(step, 1);
  int sumR = 0, sumG = 0, sumB = 0, count = 0;
  for (int j = y - r; j < y + r; j += stride) {
    for (int i = x - r; i < x + r; i += stride) {
      if (!insideImage(image, i, j)) continue;
      const uint8_t* p = workingPixel(image, i, j);
      sumR += p[1];
      sumG += p[2];
      sumB += p[3];
      ++count;
    }
  }
  if (count == 0) return {0, 0, 0};
  // The integer division drops the fraction before scaling: a sum of 10 over 3 samples gives 3 /
  // 255.
  auto mean = [count](int sum) { return static_cast<float>(float(sum / count) * (1.0 / 255.0)); };
  return {mean(sumR), mean(sumG), mean(sumB)};
}

float do_edge_detection(const WorkingImage& image, int x, int y, bool jitter, float r, float jmin,
                        float jmax) {
  int px[8], py[8];
  // Runs before the size test, so with jitter an empty image uses up the same 16 draws and later
  // random values don't shift.
  neighbourPositions(x, y, jitter, r, jmin, jmax, px, py);
  if (image.width < 1 || image.height < 1) return 0.0f;
  int v[8];
  for (int i = 0; i < 8; ++i) {
    const uint8_t* p = clampedWorkingPixel(image, px[i], py[i]);
    v[i] = (p[1] + p[2] + p[3]) / 3;
  }
  const int gx = (v[TR] + v[BR] + 2 * v[R]) - (v[TL] + v[BL] + 2 * v[L]);
  const int gy = (v[BL] + v[BR] + 2 * v[B]) - (v[TL] + v[TR] + 2 * v[T]);
  // A full black-to-white vertical edge gives gx = 1020, or 4 after the division, so strong edges
  // saturate at 1.
  return clampUnit(static_cast<float>(std::sqrt(double(gx * gx + gy * gy)) / 255.0));
}

float do_test_edge_detection(const WorkingImage& image, int x, int y, bool jitter, float r,
                             float jmin, float jmax) {
  int px[8], py[8];
  neighbourPositions(x, y, jitter, r, jmin, jmax, px, py);
  float v[8];
  for (int i = 0; i < 8; ++i) {
    // Outside samples stay 0, so a bright flat area shows an edge at the border: in white at x = 0
    // with r = 1, gx is 7 and the result 1.
    v[i] = 0.0f;
    if (insideImage(image, px[i], py[i])) {
      const uint8_t* p = workingPixel(image, px[i], py[i]);
      v[i] = (float(p[1] + p[2] + p[3]) / 255.0f) / 3.0f;
    }
  }
  const float gx = (5 * v[R] + v[TR] + v[BR]) - (5 * v[L] + v[TL] + v[BL]);
  const float gy = (5 * v[B] + v[BL] + v[BR]) - (5 * v[T] + v[TL] + v[TR]);
  return clampUnit(std::sqrt(gx * gx + gy * gy));
}

// Averages the pixel and its four direct neighbours. The divisor stays 5, so a white corner of an
// image at least 2 x 2 gives 0.6.
pixel_t get_blur_pixel(const WorkingImage& image, int x, int y) {
  const int xs[5] = {x - 1, x + 1, x, x, x};
  const int ys[5] = {y, y, y - 1, y + 1, y};
  Sum sum;
  for (int i = 0; i < 5; ++i)
    if (insideImage(image, xs[i], ys[i])) sum.add(workingPixel(image, xs[i], ys[i]));
  return {sum.r / 5.0f, sum.g / 5.0f, sum.b / 5.0f};
}

// Takes the extreme of each channel separately, so the result may be a colour no pixel has. The
// corners may come in either order and the larger coordinates are excluded; an empty region
// returns the starting black or white.
pixel_t get_flat(const WorkingImage& image, int x0, int y0, int x1, int y1, bool take_max) {
  pixel_t result = take_max ? pixel_t{0, 0, 0} : pixel_t{1, 1, 1};
  if (image.width < 1 || image.height < 1) return result;
  for (int j = std::min(y0, y1); j < std::max(y0, y1); ++j) {
    for (int i = std::min(x0, x1); i < std::max(x0, x1); ++i) {
      const uint8_t* p = clampedWorkingPixel(image, i, j);
      const float r = p[1] * kByteScale, g = p[2] * kByteScale, b = p[3] * kByteScale;
      if (take_max) {
        result = {std::max(result.r, r), std::max(result.g, g), std::max(result.b, b)};
      } else {
        result = {std::min(result.r, r), std::min(result.g, g), std::min(result.b, b)};
      }
    }
  }
  return result;
}

void get_region_info(const WorkingImage& image, float info[6], int x0, int y0, int x1, int y1) {
  float sum[3] = {0, 0, 0}, sumSq[3] = {0, 0, 0};
  int n = 0;
  for (int j = std::min(y0, y1); j < std::max(y0, y1); ++j) {
    for (int i = std::min(x0, x1); i < std::max(x0, x1); ++i) {
      // Counted before the inside test, so outside positions weigh as black: two white pixels
      // inside and two positions outside give mean 0.5 and spread (4 x 2 - 4) / 4 = 1.
      ++n;
      if (!insideImage(image, i, j)) continue;
      const uint8_t* p = workingPixel(image, i, j);
      for (int c = 0; c < 3; ++c) {
        const float v = p[c + 1] * kByteScale;
        sum[c] += v;
        sumSq[c] += v * v;
      }
    }
  }
  for (int c = 0; c < 3; ++c) {
    info[c] = n == 0 ? 0.0f : sum[c] / float(n);
    info[c + 3] = n == 0 ? 0.0f : (float(n) * sumSq[c] - sum[c] * sum[c]) / float(n);
  }
}

// Compares four 3x3 squares, and each channel takes the mean of its own least varied one. As
// larger coordinates are excluded, only the square toward (x + 3, y + 3) contains the pixel
// itself. On a tie the earlier corner wins.
pixel_t do_kuwahara(const WorkingImage& image, int x, int y) {
  const int corners[4][2] = {{x - 3, y - 3}, {x - 3, y + 3}, {x + 3, y + 3}, {x + 3, y - 3}};
  float best[3] = {1e9f, 1e9f, 1e9f};
  float mean[3] = {0, 0, 0};
  for (const auto& corner : corners) {
    float info[6];
    get_region_info(image, info, x, y, corner[0], corner[1]);
    for (int c = 0; c < 3; ++c) {
      if (info[c + 3] < best[c]) {
        best[c] = info[c + 3];
        mean[c] = info[c];
      }
    }
  }
  return {mean[0], mean[1], mean[2]};
}

// Returns the detail alone, not a sharpened colour: inside the image it is the pixel minus the
// mean of its eight neighbours, so flat areas give about 0 and values may be negative.
pixel_t do_sharpen(const WorkingImage& image, int x, int y) {
  Sum sum;
  for (int j = -1; j <= 1; ++j) {
    for (int i = -1; i <= 1; ++i) {
      if (!insideImage(image, x + i, y + j)) continue;
      const uint8_t* p = workingPixel(image, x + i, y + j);
      const float weight = (i == 0 && j == 0) ? 8.0f : -1.0f;
      sum.r += weight * (p[1] * kByteScale);
      sum.g += weight * (p[2] * kByteScale);
      sum.b += weight * (p[3] * kByteScale);
    }
  }
  return {sum.r * 0.125f, sum.g * 0.125f, sum.b * 0.125f};
}

std::vector<uint8_t> CopyImagePixels(const graphics::Image& image) {
  return std::vector<uint8_t>(image.data(), image.data() + image.byteCount());
}
