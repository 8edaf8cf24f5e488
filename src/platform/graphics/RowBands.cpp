/*
 * Splits a range of rows into near-equal consecutive bands for the shared worker pool, or makes
 * one direct call when rows or work are too few.
 */
#include "platform/graphics/RowBands.h"

#include "platform/foundation/WorkerPool.h"

#include <algorithm>
#include <thread>

namespace graphics::detail {
namespace {

constexpr int64_t kMinWorkForThreads = 1 << 18;
constexpr int kMinRowsPerBand = 16;

int hardwareThreads() {
  static const int count = std::max(1, int(std::thread::hardware_concurrency()));
  return count;
}

} // namespace

void forEachRowBand(int rows, int64_t workPerRow, const std::function<void(int, int)>& body) {
  if (rows <= 0) return;
  int bands = std::min(hardwareThreads(), std::max(1, rows / kMinRowsPerBand));
  if (int64_t(rows) * workPerRow < kMinWorkForThreads) bands = 1;
  if (bands <= 1) {
    body(0, rows);
    return;
  }
  // Neighbouring bands share a boundary, so no row is missed or done twice: 100 rows in 6 bands
  // start at 0, 16, 33, 50, 66 and 83.
  auto bandStart = [&](int band) { return int(int64_t(rows) * band / bands); };
  foundation::WorkerPool::shared().run(
      bands, [&](int band) { body(bandStart(band), bandStart(band + 1)); });
}

} // namespace graphics::detail
