/*
 * Works out colours and edge strengths for single pixels of a working image, along with small
 * colour and number helpers. Samples beyond the border are clamped to it in the pixel, grey and
 * minimum/maximum reads, whereas the mosaic edge detection gives up with 0. Jittered edges draw
 * from lumi_random(), so their values depend on the order of the draws.
 */
#include "effects/EdgeLookFunctions.h"

#include "kernels/Neighbourhood.h"
#include "kernels/RandomStreams.h"
#include "kernels/WorkingImage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

constexpr float kByte = 1.0f / 255.0f;

bool hasWorkingImage(const WorkingImage& image) {
  return image.data != nullptr && image.width > 0 && image.height > 0;
}

const uint8_t* pixelAt(const WorkingImage& image, int x, int y) {
  return image.data +
         (size_t(image.width) * size_t(y) + size_t(x)) * size_t(WorkingImage::bytesPerPixel);
}

// Needs a width and height of at least 1, or the clamp's bounds would cross; callers check
// hasWorkingImage() first.
const uint8_t* clampedPixelAt(const WorkingImage& image, int x, int y) {
  return pixelAt(image, std::clamp(x, 0, image.width - 1), std::clamp(y, 0, image.height - 1));
}

float jitterFactor(float jmin, float jmax) {
  // The remainder runs from 0 to 5000, so both ends can be reached: 0 gives jmin, 2500 the middle
  // and 5000 jmax.
  return float(lumi_random() % 5001) / 5000.0f * (jmax - jmin) + jmin;
}

int snapDown(int s, int n) {
  // With n = 8, 13 becomes 8, but -3 becomes 0, so a sample just left of or above the image counts
  // as inside.
  return s - s % n;
}

} // namespace

pixel_t clampedSourcePixel(const WorkingImage& image, int x, int y) {
  if (!hasWorkingImage(image)) return {0, 0, 0};
  const uint8_t* p = clampedPixelAt(image, x, y);
  return {float(p[1]) * kByte, float(p[2]) * kByte, float(p[3]) * kByte};
}

double clampedGrey(const WorkingImage& image, int x, int y) {
  if (!hasWorkingImage(image)) return 0.0;
  const uint8_t* p = clampedPixelAt(image, x, y);
  return double(p[1] + p[2] + p[3]) * (1.0 / 255.0) * (1.0 / 3.0);
}

void get_flat_min_max(const WorkingImage& image, int x0, int y0, int x1, int y1, float min[3],
                      float max[3]) {
  for (int c = 0; c < 3; ++c) {
    min[c] = 1.0f;
    max[c] = 0.0f;
  }
  if (!hasWorkingImage(image)) return;
  for (int i = std::min(x0, x1); i < std::max(x0, x1); ++i)
    for (int j = std::min(y0, y1); j < std::max(y0, y1); ++j) {
      const uint8_t* p = clampedPixelAt(image, i, j);
      for (int c = 0; c < 3; ++c) {
        const float v = float(p[c + 1]) * kByte;
        min[c] = std::min(min[c], v);
        max[c] = std::max(max[c], v);
      }
    }
}

float do_mosaic_edge_detection(const WorkingImage& image, int x, int y, bool jitter, float r,
                               float jmin, float jmax, int n) {
  static constexpr int kOffsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                         {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
  enum { TL, T, TR, L, R, BL, B, BR };
  n = std::max(n, 1);
  const float blockX = float(x / n * n);
  const float blockY = float(y / n * n);
  float v[8];
  for (int i = 0; i < 8; ++i) {
    const float jx = jitter ? jitterFactor(jmin, jmax) : 1.0f;
    const float jy = jitter ? jitterFactor(jmin, jmax) : 1.0f;
    // For x = 13, n = 8, r = 3 and no jitter the block starts at 8: the left sample goes from 5 to
    // 0, the right one from 11 to 8.
    const int sx = snapDown(int(float(kOffsets[i][0]) * r * jx + blockX), n);
    const int sy = snapDown(int(float(kOffsets[i][1]) * r * jy + blockY), n);
    if (sx < 0 || sy < 0 || sx >= image.width || sy >= image.height || image.data == nullptr)
      return 0.0f;
    const uint8_t* p = pixelAt(image, sx, sy);
    v[i] = float(p[1] + p[2] + p[3]) * kByte * (1.0f / 3.0f);
  }
  const float gx = (v[TR] + 2 * v[R] + v[BR]) - (v[TL] + 2 * v[L] + v[BL]);
  const float gy = (v[BL] + 2 * v[B] + v[BR]) - (v[TL] + 2 * v[T] + v[TR]);
  // A full black-to-white step gives a gradient of 4, which the clamp cuts to 1.
  return std::clamp(std::sqrt(gx * gx + gy * gy), 0.0f, 1.0f);
}

double softGlow(const WorkingImage& image, int x, int y) {
  const pixel_t b = do_blur(image, x, y, 3.0f);
  auto raised = [](float v) { return (v - 0.5f) * 1.5f + 0.5f; };
  // A blurred grey of 0.8 is raised to 0.95 and adds 0.095; black is raised to -0.25 and so gives
  // -0.025, a slight darkening.
  return double((raised(b.r) + raised(b.g) + raised(b.b)) / 3.0f) * 0.1;
}

float posterizedEdgeFactor(float e, int steps) {
  // A stored Posterize below 1 would divide by zero.
  const float n = float(std::max(steps, 1));
  // With e = 0.3 and four steps, 2.8 is cut to 2 and the factor is 0.5; only e = 0 keeps full
  // brightness.
  return std::trunc((1.0f - e) * n) / n;
}

pixel_t do_filter_environment(pixel_t c) {
  // The constants are doubles, so the sum is rounded to float just once, at the end.
  const float grey = float(0.3 * c.r + 0.59 * c.g + 0.11 * c.b);
  return {grey, grey, grey};
}

float frac(float v) {
  return v - std::trunc(v);
}

pixel_t hsv(float h) {
  // A boundary belongs to the step above it: h = 0.5 gives t = 3, which is yellow. Negative h is
  // blue, and h from 2/3 upwards is red.
  const float t = 6.0f * h;
  if (t < 1.0f) return {0, 0, 1};
  if (t < 2.0f) return {0, 1, 1};
  if (t < 3.0f) return {0, 1, 0};
  if (t < 4.0f) return {1, 1, 0};
  return {1, 0, 0};
}
