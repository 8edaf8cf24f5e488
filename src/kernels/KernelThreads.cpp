/*
 * Splits a row range into contiguous bands and runs them on the shared worker pool, capping the
 * band count with a process-wide atomic setting.
 */
#include "kernels/KernelThreads.h"

#include "platform/foundation/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

constexpr int64_t kMinWorkForThreads = 1 << 17;

int defaultThreadCount() {
  const unsigned hardware = std::thread::hardware_concurrency();
  // The standard lets hardware_concurrency return 0 when the count is unknown.
  return hardware == 0 ? 1 : static_cast<int>(hardware);
}

std::atomic<int>& threadCountSetting() {
  static std::atomic<int> count{defaultThreadCount()};
  return count;
}

} // namespace

int kernelThreadCount() {
  return threadCountSetting().load(std::memory_order_relaxed);
}

void setKernelThreadCount(int count) {
  threadCountSetting().store(count < 1 ? defaultThreadCount() : count, std::memory_order_relaxed);
}

void runInRowBands(int rows, int minRowsPerBand, int64_t workPerRow,
                   const std::function<void(int, int)>& body) {
  if (rows <= 0) return;
  // Rounding down keeps bands at or above the minimum: 100 rows with a minimum of 30 allow 3
  // bands, of 33, 33 and 34 rows.
  const int byRows = rows / std::max(1, minRowsPerBand);
  int bands = std::min(kernelThreadCount(), std::max(1, byRows));
  if (static_cast<int64_t>(rows) * workPerRow < kMinWorkForThreads) bands = 1;
  if (bands <= 1) {
    body(0, rows);
    return;
  }
  // The 64-bit product cannot overflow, and sharing each boundary between neighbours leaves no row
  // skipped or repeated.
  auto bandStart = [&](int band) { return static_cast<int>(int64_t(rows) * band / bands); };
  foundation::WorkerPool::shared().run(
      bands, [&](int band) { body(bandStart(band), bandStart(band + 1)); });
}
