/*
 * Paints two effects over 4-byte pixels. oilify takes an intensity plane of the source, then in
 * parallel row bands fills a histogram from the disc around each pixel and writes its weighted
 * blend. watercolor runs in one thread, growing regions ring by ring from seeds in row order, so
 * its result depends on that order. Both read src while writing dst, so the two must be separate
 * buffers.
 */
#include "kernels/OilWatercolour.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/foundation/ParallelRows.h"

namespace {

constexpr int kLevels = 64;
constexpr int32_t kMaxRegion = 1000;

// The weights add up to 1, so the truncated result stays within a byte; byte 0 has no part in it.
uint8_t intensity(const uint8_t* p) {
  return uint8_t(int(0.2126 * p[1] + 0.7152 * p[2] + 0.0722 * p[3]));
}

// Four neighbouring intensities share a level: 200..203 all give 50.
int level(uint8_t intensity) {
  return intensity >> 2;
}

struct LevelHistogram {
  int32_t count[kLevels];
  int64_t sum[kLevels][4];

  void clear() {
    std::fill(std::begin(count), std::end(count), 0);
    for (auto& s : sum)
      std::fill(std::begin(s), std::end(s), 0);
  }
  void add(int lv, const uint8_t* p) {
    ++count[lv];
    for (int c = 0; c < 4; ++c)
      sum[lv][c] += p[c];
  }
  void blendInto(uint8_t* out) const {
    int32_t maxCount = 1;
    for (int32_t n : count)
      maxCount = std::max(maxCount, n);
    // Some level always holds maxCount pixels, so its weight 1 keeps total at least 1.
    float total = 0.0f;
    float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < kLevels; ++i) {
      // The eighth power lets the fullest level dominate: with counts 10 and 5 the weights are 1
      // and 1/256.
      const float w = std::pow(float(count[i]) / float(maxCount), 8.0f);
      // An empty level has no mean; skipping it avoids 0 / 0, which would turn the whole sum into
      // NaN.
      if (count[i] > 0)
        for (int c = 0; c < 4; ++c)
          acc[c] += float(sum[i][c]) * w / float(count[i]);
      total += w;
    }
    for (int c = 0; c < 4; ++c)
      out[c] = uint8_t(std::clamp(int(acc[c] / total), 0, 255));
  }
};

} // namespace

void oilify(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, float size) {
  if (width <= 0 || height <= 0) return;
  // Beyond width + height every pixel of the image lies in the disc anyway.
  const float limit = float(int64_t(width) + height);
  // The size is limited before the conversion, as a float beyond int32_t has no defined result.
  // 7.9 becomes 7, then radius 3. Negative or NaN sizes give radius 0, which copies the pixel.
  const int32_t radius = size >= 0.0f ? int32_t(std::min(size, limit)) / 2 : 0;
  const int64_t row = int64_t(width) * 4;

  std::vector<uint8_t> plane(size_t(width) * height);
  for (size_t i = 0; i < plane.size(); ++i)
    plane[i] = intensity(src + i * 4);
  std::vector<int64_t> squares(size_t(radius) + 1);
  for (int64_t i = 0; i <= radius; ++i)
    squares[i] = i * i;

  // Pixels visited per row, counting the disc's whole bounding square; 64 bits because width 4000
  // and radius 500 already give about 4.0e9.
  const int64_t work = int64_t(width) * (2 * int64_t(radius) + 1) * (2 * int64_t(radius) + 1);
  foundation::runInRowBands(height, 1, work, [&](int first, int end) {
    // Each band has its own histogram; bands share only data they read, and write different rows.
    LevelHistogram histogram;
    for (int32_t y = first; y < end; ++y)
      for (int32_t x = 0; x < width; ++x) {
        histogram.clear();
        const int32_t y0 = std::max(0, y - radius), y1 = std::min(height - 1, y + radius);
        const int32_t x0 = std::max(0, x - radius), x1 = std::min(width - 1, x + radius);
        for (int32_t yy = y0; yy <= y1; ++yy) {
          const int64_t dy2 = squares[std::abs(yy - y)];
          for (int32_t xx = x0; xx <= x1; ++xx) {
            // With radius 3, offset (2, 2) gives 8 <= 9 and is in; (3, 1) gives 10 and is out.
            if (squares[std::abs(xx - x)] + dy2 > squares[radius]) continue;
            const size_t at = size_t(yy) * width + xx;
            histogram.add(level(plane[at]), src + at * 4);
          }
        }
        histogram.blendInto(dst + y * row + int64_t(x) * 4);
      }
  });
}

void watercolor(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                int32_t tolerance) {
  if (width <= 0 || height <= 0) return;
  const int64_t pixels = int64_t(width) * height;
  // The marks must all be cleared before the first seed, since a region may reach any later row.
  for (int64_t i = 0; i < pixels; ++i)
    dst[i * 4] = 0;
  auto grey = [&](int64_t at) { return (src[at * 4 + 1] + src[at * 4 + 2] + src[at * 4 + 3]) / 3; };

  std::vector<int64_t> region, frontier, next;
  for (int64_t seed = 0; seed < pixels; ++seed) {
    if (dst[seed * 4] != 0) continue;
    const int g0 = grey(seed);
    dst[seed * 4] = 1;
    region.assign(1, seed);
    frontier.assign(1, seed);
    int64_t sum[3] = {src[seed * 4 + 1], src[seed * 4 + 2], src[seed * 4 + 3]};
    // The limit is tested between rings, and a ring once begun is added whole, so a region can end
    // somewhat above kMaxRegion. Neighbours left outside become seeds or join later regions.
    while (!frontier.empty() && int64_t(region.size()) < kMaxRegion) {
      next.clear();
      for (int64_t at : frontier) {
        const int32_t px = int32_t(at % width), py = int32_t(at / width);
        for (int32_t dy = -1; dy <= 1; ++dy)
          for (int32_t dx = -1; dx <= 1; ++dx) {
            const int32_t nx = px + dx, ny = py + dy;
            if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
            const int64_t n = int64_t(ny) * width + nx;
            // Compared with the seed's grey, not the neighbour's, so a slow gradient cannot drift:
            // seed 100 and tolerance 10 admit 90..110 only.
            if (dst[n * 4] != 0 || std::abs(grey(n) - g0) > tolerance) continue;
            // Marked on joining, so a pixel touched by several frontier pixels is summed once.
            dst[n * 4] = 1;
            region.push_back(n);
            next.push_back(n);
            for (int c = 0; c < 3; ++c)
              sum[c] += src[n * 4 + 1 + c];
          }
      }
      frontier.swap(next);
    }
    const int64_t count = int64_t(region.size());
    for (int64_t at : region)
      for (int c = 0; c < 3; ++c)
        dst[at * 4 + 1 + c] = uint8_t(sum[c] / count);
  }
}
