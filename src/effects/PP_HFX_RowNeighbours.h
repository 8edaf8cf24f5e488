#pragma once

#include "engine/GridRow.h"

#include "kernels/Pixel.h"
#include "kernels/WorkingImage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

// Row-at-a-time forms of the neighbourhood steps the film and comic looks take per pixel:
// the rows a pixel reads are found once per row, so the pixel loop inlines with no call,
// no coordinate multiply and no row clamp per read. Each gives the bytes of its per-pixel
// form (same reads, same order of float and double steps).
class PP_HFX_RowNeighbours {
public:
  // Valid only while the working image exists (data non-null, sizes positive).
  static bool available(const WorkingImage& image) {
    return image.data != nullptr && image.width > 0 && image.height > 0;
  }

  PP_HFX_RowNeighbours(const WorkingImage& image, int y)
      : m_data(image.data), m_width(image.width), m_height(image.height),
        m_bytesPerPixel(size_t(WorkingImage::bytesPerPixel)),
        m_rowBytes(size_t(image.width) * size_t(WorkingImage::bytesPerPixel)), m_y(y) {}

  int width() const { return m_width; }

  // Row y + dy, clamped into the image.
  const uint8_t* clampedRow(int dy) const {
    return m_data + size_t(std::clamp(m_y + dy, 0, m_height - 1)) * m_rowBytes;
  }
  // Row y + dy, or null outside the image.
  const uint8_t* rowOrNull(int dy) const {
    const int y = m_y + dy;
    return y >= 0 && y < m_height ? m_data + size_t(y) * m_rowBytes : nullptr;
  }
  const uint8_t* at(const uint8_t* row, int x) const { return row + size_t(x) * m_bytesPerPixel; }
  const uint8_t* clampedAt(const uint8_t* row, int x) const {
    return at(row, std::clamp(x, 0, m_width - 1));
  }

  static pixel_t colourOf(const uint8_t* p) {
    constexpr float k = 1.0f / 255.0f;
    return {float(p[1]) * k, float(p[2]) * k, float(p[3]) * k};
  }

  // Grey Sobel magnitude of the eight neighbours at distance 1 (clamped reads, integer
  // grey (R + G + B) / 3), 0..1.
  struct Sobel {
    const uint8_t* above;
    const uint8_t* level;
    const uint8_t* below;
  };
  Sobel sobelRows() const { return {clampedRow(-1), clampedRow(0), clampedRow(1)}; }
  float sobelAt(const Sobel& rows, int x) const {
    const int left = std::max(x - 1, 0), right = std::min(x + 1, m_width - 1);
    auto grey = [&](const uint8_t* row, int column) {
      const uint8_t* p = at(row, column);
      return (p[1] + p[2] + p[3]) / 3;
    };
    const int tl = grey(rows.above, left), t = grey(rows.above, x), tr = grey(rows.above, right);
    const int l = grey(rows.level, left), r = grey(rows.level, right);
    const int bl = grey(rows.below, left), b = grey(rows.below, x), br = grey(rows.below, right);
    const int gx = (tr + br + 2 * r) - (tl + bl + 2 * l);
    const int gy = (bl + br + 2 * b) - (tl + tr + 2 * t);
    const float e = static_cast<float>(std::sqrt(double(gx * gx + gy * gy)) / 255.0);
    return e < 0.0f ? 0.0f : (e > 1.0f ? 1.0f : e);
  }

  // The soft glow: the mean of those of the eight neighbours at distance 3 that lie in the
  // image, its contrast raised by 1.5 around mid-grey, averaged over the channels, x 0.1.
  struct Glow {
    const uint8_t* above;
    const uint8_t* level;
    const uint8_t* below;
  };
  Glow glowRows() const { return {rowOrNull(-3), rowOrNull(0), rowOrNull(3)}; }
  double softGlowAt(const Glow& rows, int x) const {
    constexpr float k = 1.0f / 255.0f;
    float r = 0, g = 0, b = 0;
    int accepted = 0;
    auto add = [&](const uint8_t* row, int column) {
      const uint8_t* p = at(row, column);
      r += p[1] * k;
      g += p[2] * k;
      b += p[3] * k;
      ++accepted;
    };
    const bool left = x >= 3, right = x + 3 < m_width;
    auto addRow = [&](const uint8_t* row, bool middle) {
      if (!row) return;
      if (left) add(row, x - 3);
      if (!middle) add(row, x);
      if (right) add(row, x + 3);
    };
    addRow(rows.above, false);
    addRow(rows.level, true);
    addRow(rows.below, false);
    pixel_t mean{0, 0, 0};
    if (accepted > 0) {
      const float scale = 1.0f / float(accepted);
      mean = {r * scale, g * scale, b * scale};
    }
    auto raised = [](float v) { return (v - 0.5f) * 1.5f + 0.5f; };
    return double((raised(mean.r) + raised(mean.g) + raised(mean.b)) / 3.0f) * 0.1;
  }

  // At full step (step 1) sobelAt of every column of the row, worked out at once in a
  // buffer of this thread that lives until the thread's next call; null at other steps.
  const float* sobelRowAtFullStep(const Sobel& rows, int step) const;

  // softGlowAt of every column of the row, into glow[0 .. width - 1].
  void softGlowRow(const Glow& rows, double* glow) const;
  // At full step (step 1) the glow of the whole row, worked out at once in a buffer of this
  // thread that lives until the thread's next call; null at other steps.
  const double* softGlowRowAtFullStep(const Glow& rows, int step) const;
  // The glow of each pixel of a grid row, in grid order: `fullStepRow` (the row at full
  // step, or null) or else each pixel's own, into a buffer of the thread.
  const double* softGlowsOfGrid(const Glow& rows, const double* fullStepRow,
                                const GridRow& row) const;

  // Saturation s around the grey 0.33 R + 0.59 G + 0.11 B.
  static pixel_t saturated(pixel_t c, float s) {
    const float grey = static_cast<float>(0.33 * c.r + 0.59 * c.g + 0.11 * c.b);
    return {(c.r - grey) * s + grey, (c.g - grey) * s + grey, (c.b - grey) * s + grey};
  }

  // trunc((1 - e) x steps) / steps, fewer than one step counting as one.
  static float posterizedEdge(float e, int steps) {
    const float n = float(std::max(steps, 1));
    return std::trunc((1.0f - e) * n) / n;
  }

#if defined(__SSE2__)
  // posterizedEdge of the Sobel magnitudes of grid pixels index .. index + 3 of a row of
  // `count` pixels `step` columns apart (edgeRow: sobelRowAtFullStep's row, or null);
  // lanes past the row answer 1.
  __m128 posterizedEdges4(const Sobel& rows, const float* edgeRow, int32_t index, int32_t step,
                          int32_t count, int steps) const {
    __m128 edges;
    if (edgeRow && index + 4 <= count) {
      edges = _mm_loadu_ps(edgeRow + index);
    } else {
      alignas(16) float e[4];
      for (int32_t i = 0; i < 4; ++i) {
        const int32_t n = index + i;
        e[i] = n >= count ? 0.0f : edgeRow ? edgeRow[n] : sobelAt(rows, n * step);
      }
      edges = _mm_load_ps(e);
    }
    const __m128 levels = _mm_set1_ps(float(std::max(steps, 1)));
    const __m128 scaled = _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), edges), levels);
    return _mm_div_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(scaled)), levels);
  }
#endif

private:
  const uint8_t* m_data;
  int m_width;
  int m_height;
  size_t m_bytesPerPixel;
  size_t m_rowBytes;
  int m_y;
};
