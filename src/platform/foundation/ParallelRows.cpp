/*
 * Splits a range of rows into consecutive bands and runs them through the shared worker pool, or
 * directly on the caller when there is one band. runInRowBands chooses the band count from the
 * rows, the thread setting and the amount of work, then leaves the splitting to runInBands.
 */
#include "platform/foundation/ParallelRows.h"

#include "platform/foundation/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace foundation {
namespace {

int defaultThreadCount() {
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware == 0 ? 1 : static_cast<int>(hardware);
}

std::atomic<int>& threadCountSetting() {
  static std::atomic<int> count{defaultThreadCount()};
  return count;
}

} // namespace

int parallelThreadCount() {
  return threadCountSetting().load(std::memory_order_relaxed);
}

void setParallelThreadCount(int count) {
  threadCountSetting().store(count < 1 ? defaultThreadCount() : count, std::memory_order_relaxed);
}

void runInBands(int rows, int bandCount,
                const std::function<void(int band, int first, int end)>& body) {
  if (rows <= 0) return;
  const int bands = std::clamp(bandCount, 1, rows);
  if (bands == 1) {
    body(0, 0, rows);
    return;
  }
  // Ten rows in 3 bands start at 0, 3 and 6, and the last ends at 10. The 64-bit product cannot
  // overflow.
  auto bandStart = [&](int band) { return static_cast<int>(int64_t(rows) * band / bands); };
  WorkerPool::shared().run(bands,
                           [&](int band) { body(band, bandStart(band), bandStart(band + 1)); });
}

int runInRowBands(int rows, int minRowsPerBand, int64_t workPerRow,
                  const std::function<void(int first, int end)>& body, int64_t minWorkForThreads) {
  if (rows <= 0) return 0;
  // Rounded down so that bands keep their minimum: 100 rows with a minimum of 30 allow 3 bands.
  const int byRows = rows / std::max(1, minRowsPerBand);
  int bands = std::min(parallelThreadCount(), std::max(1, byRows));
  if (static_cast<int64_t>(rows) * workPerRow < minWorkForThreads) bands = 1;
  runInBands(rows, bands, [&](int, int first, int end) { body(first, end); });
  return bands;
}

} // namespace foundation
