#include "kernels/Halftone.h"

#include <algorithm>
#include <cmath>

#include "kernels/FastBlur.h"
#include "kernels/LineRaster.h"

namespace {

// Screen angles in radians: red 15 degrees, green 75 degrees, blue 0 degrees.
const float angles[3] = {0.2617994f, 1.3089969f, 0.0f};

// Beyond any picture's size; keeps the cell loops finite for absurd radii.
constexpr float kMaxRadius = 65536.0f;

uint8_t rewritten(uint8_t v, float factor) {
  return uint8_t(int(float(v) * 0.003921569f * factor * 255.0f));
}

struct Screen {
  const uint8_t* src;
  uint8_t* dst;
  int32_t width, height;
  float r;
  int channel; // 1, 2 or 3

  // Pixel index of a sample position, -1 when outside the image.
  static int32_t index(float position, int32_t size) {
    const int32_t i = int32_t(position);
    return position > -1.0f && i < size ? i : -1;
  }
  // First cell step whose sample can lie inside the image.
  static int32_t firstStep(float base) { return std::max(0, int32_t(std::floor(-1.0f - base))); }

  template <class Visit> void forEachCellPixel(int32_t x, int32_t y, Visit visit) const {
    const int32_t cells = int32_t(std::ceil(2.0f * r));
    const float baseX = float(x) - r, baseY = float(y) - r;
    for (int32_t j = firstStep(baseY); j < cells; ++j) {
      const float py = baseY + float(j);
      if (py >= float(height)) break;
      const int32_t iy = index(py, height);
      if (iy < 0) continue;
      for (int32_t i = firstStep(baseX); i < cells; ++i) {
        const float px = baseX + float(i);
        if (px >= float(width)) break;
        const int32_t ix = index(px, width);
        if (ix >= 0) visit(px, py, int64_t(iy) * width * 4 + int64_t(ix) * 4);
      }
    }
  }

  void drawDot(int32_t x, int32_t y) const {
    int64_t sum = 0, count = 0;
    forEachCellPixel(x, y, [&](float, float, int64_t at) {
      sum += src[at + channel];
      ++count;
    });
    if (count == 0) return;
    const int64_t mean = sum / count;
    const float rho = (255.0f - 0.5f * float(mean)) / 255.0f;
    forEachCellPixel(x, y, [&](float px, float py, int64_t at) {
      const float dx = float(x) - px, dy = float(y) - py;
      const float dist = std::sqrt(dx * dx + dy * dy) / r;
      if (dist > rho) return;
      const float t = (rho - dist) * r;
      const float f = t <= 2.0f ? 1.0f - 0.5f * t : 0.0f;
      for (int c = 1; c <= 3; ++c)
        dst[at + c] = rewritten(dst[at + c], c == channel ? f : 1.0f);
    });
  }
};

} // namespace

void color_halftone(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, float radius) {
  if (width <= 0 || height <= 0) return;
  const float r = radius >= 1.0f ? std::min(radius, kMaxRadius) : 1.0f;
  const float d = 2.0f * r;
  const float reach = std::sqrt(float(width) * float(width) + float(height) * float(height));
  const float step = 0.75f * d;

  for (int64_t i = 0; i < int64_t(width) * height; ++i)
    dst[i * 4 + 1] = dst[i * 4 + 2] = dst[i * 4 + 3] = 255;

  for (int k = 0; k < 3; ++k) {
    const float s = std::sin(angles[k]), c = std::cos(angles[k]);
    const Screen screen{src, dst, width, height, r, k + 1};
    for (float u = -reach; u < reach; u += step)
      for (float v = -reach; v < reach; v += step) {
        const int32_t x = int32_t(v * c - u * s);
        const int32_t y = int32_t(v * s + u * c);
        if (float(x) < -r || float(x) >= float(width) + r || float(y) < -r ||
            float(y) >= float(height) + r)
          continue;
        screen.drawDot(x, y);
      }
  }
}

void smart_posterize(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t step,
                     int32_t blur, int32_t contrast) {
  if (width <= 0 || height <= 0) return;
  step = std::max(step, 1);
  blur = std::max(blur, 1);
  const int32_t row = width * 4;
  fast_blur_argb(src, dst, width, height, row, row, blur - 1, blur - 1);

  const int64_t pixels = int64_t(width) * height;
  for (int64_t i = 0; i < pixels; ++i) {
    uint8_t* p = dst + i * 4;
    for (int c = 1; c <= 3; ++c) {
      int64_t v = ((int64_t(p[c]) - 128) * contrast + 32768) >> 8;
      v = std::clamp<int64_t>(v, 0, 255);
      p[c] = uint8_t(v - v % step);
    }
    p[0] = 0;
  }

  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      if (dst[int64_t(y) * row + int64_t(x) * 4] == 0)
        flood_fill_average(src, dst, width, height, row, row, x, y);
}
