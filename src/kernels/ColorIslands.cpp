/*
 * Grows an island and a background over an image by letting labelled cells claim their neighbours
 * round after round, then overwrites the image with the resulting mask. The cells live in one
 * static grid that islandGrid() hands to each call, so calls must not overlap in time. Sizing the
 * grid has to come before seeding, and the pixels keep their colours until growth ends because
 * every round compares them. RGBtoHSV stands apart and shares none of this state.
 */
#include "kernels/ColorIslands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

enum Label : uint32_t { kNone = 0, kBackground = 1, kIsland = 2 };

struct Cell {
  float strength;
  uint32_t label;
};

// The grid of the last image size, kept between calls.
struct IslandGrid {
  int32_t width = 0, height = 0;
  std::vector<Cell> cells;

  void ensureSize(int32_t w, int32_t h) {
    if (w == width && h == height && !cells.empty()) return;
    width = w;
    height = h;
    cells.assign(size_t(w) * h, Cell{0.0f, kNone});
    // The frame is 11 cells deep at the left and top and 10 at the right and bottom: a width of
    // 100 marks columns 0 to 10 and 90 to 99. An image 21 or fewer pixels wide or high is all
    // background at first.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if (x < 11 || x >= w - 10 || y < 11 || y >= h - 10)
          cells[size_t(y) * w + x] = Cell{1.0f, kBackground};
  }

  void seedIsland(float sx, float sy) {
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        // Compares squared distances, so 100 is a radius of 10 cells. The disc replaces whatever
        // label a cell had, frame cells included.
        const float dx = float(x) - sx, dy = float(y) - sy;
        if (dx * dx + dy * dy <= 100.0f) cells[size_t(y) * width + x] = Cell{1.0f, kIsland};
      }
  }
};

IslandGrid& islandGrid() {
  static IslandGrid grid;
  return grid;
}

double colourDistance(const uint8_t* a, const uint8_t* b) {
  // Byte 0, the alpha, takes no part. The largest distance is sqrt(3 × 255²), about 441.67.
  const int dr = a[1] - b[1], dg = a[2] - b[2], db = a[3] - b[3];
  return std::sqrt(double(dr * dr + dg * dg + db * db));
}

} // namespace

int fill_color_island(uint8_t* pixels, int32_t width, int32_t height, int32_t bpr, float seedX,
                      float seedY) {
  std::printf("%f %f\n", double(seedX), double(seedY));
  std::printf("image: %dx%d\n", width, height);
  if (width <= 0 || height <= 0) return 0;
  IslandGrid& grid = islandGrid();
  grid.ensureSize(width, height);
  grid.seedIsland(seedX, seedY);

  auto pixel = [&](int32_t x, int32_t y) { return pixels + int64_t(y) * bpr + int64_t(x) * 4; };
  std::vector<int64_t> list;
  for (int64_t i = 0; i < int64_t(grid.cells.size()); ++i)
    if (grid.cells[i].label == kNone) list.push_back(i);
  std::printf("pixels: %d\n", int(list.size()));

  std::vector<Cell>& current = grid.cells;
  std::vector<Cell> next = current;
  std::vector<int64_t> changed;
  // The round in which a cell was last queued. Rounds count from 1, so 0 means not yet, and the
  // array needs no clearing between rounds.
  std::vector<int32_t> queuedInRound(grid.cells.size(), 0);
  const int32_t maxRounds = width + height;
  int32_t rounds = 0;
  while (rounds < maxRounds && !list.empty()) {
    ++rounds;
    changed.clear();
    for (int64_t at : list) {
      const int32_t x = int32_t(at % width), y = int32_t(at / width);
      Cell best = current[at];
      for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
          const int32_t nx = x + dx, ny = y + dy;
          if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
          const Cell& neighbour = current[size_t(ny) * width + nx];
          if (neighbour.label == kNone) continue;
          // Equal colours pass the neighbour's strength on whole, and black against white passes
          // almost nothing. A difference of 255 in one channel alone gives 1 - 255 / 441.67, about
          // 0.42 of it.
          const double s =
              (colourDistance(pixel(x, y), pixel(nx, ny)) / -441.67294 + 1.0) * neighbour.strength;
          // Strictly greater, so a tie leaves the cell with its present owner. A stronger
          // neighbour can still take a cell that already has a label.
          if (s > best.strength) best = Cell{float(s), neighbour.label};
        }
      if (best.label != current[at].label || best.strength != current[at].strength) {
        // Held back in next until the whole list is done, so that every cell of a round sees the
        // state the previous round left and the result doesn't depend on list order.
        next[at] = best;
        changed.push_back(at);
      }
    }
    for (int64_t at : changed)
      current[at] = next[at];
    std::printf("%d\n", int(changed.size()));
    // Only a cell next to one that changed can change in the next round.
    list.clear();
    for (int64_t at : changed) {
      const int32_t x = int32_t(at % width), y = int32_t(at / width);
      for (int32_t ny = std::max(0, y - 1); ny <= std::min(height - 1, y + 1); ++ny)
        for (int32_t nx = std::max(0, x - 1); nx <= std::min(width - 1, x + 1); ++nx) {
          const int64_t n = int64_t(ny) * width + nx;
          if (queuedInRound[n] == rounds) continue;
          queuedInRound[n] = rounds;
          list.push_back(n);
        }
    }
  }
  std::printf("iterations: %d/%d\n", rounds, maxRounds);

  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t mark = grid.cells[size_t(y) * width + x].label == kIsland ? 255 : 0;
      std::fill(pixel(x, y), pixel(x, y) + 4, mark);
    }
  return 0;
}

void RGBtoHSV(float r, float g, float b, float* h, float* s, float* v) {
  const float maxValue = std::max({r, g, b});
  const float delta = maxValue - std::min({r, g, b});
  *v = maxValue;
  // A grey has no hue, and leaving here also keeps the divisions by delta and maxValue away from
  // zero.
  if (std::fabs(delta) <= 1.1754944e-38f) {
    *h = 0.0f;
    *s = 0.0f;
    return;
  }
  *s = delta / maxValue;
  const float dR = ((maxValue - r) / 6.0f + delta / 2.0f) / delta;
  const float dG = ((maxValue - g) / 6.0f + delta / 2.0f) / delta;
  const float dB = ((maxValue - b) / 6.0f + delta / 2.0f) / delta;
  float hue;
  if (r == maxValue)
    hue = dB - dG;
  else if (g == maxValue)
    hue = 1.0f / 3.0f + dR - dB;
  else
    hue = 2.0f / 3.0f + dG - dR;
  // Hues just below red come out negative and wrap: (1, 0, 0.5) has dB 0.583 and dG 0.667, so
  // -0.083 becomes 0.917.
  if (hue < 0.0f) hue += 1.0f;
  if (hue > 1.0f) hue -= 1.0f;
  *h = hue;
}
