/*
 * Counts the bytes in flight under one mutex: acquire blocks until its bytes fit, and release must
 * later give back the same number.
 */
#include "app/BatchMemoryBudget.h"

#include <algorithm>
#include <unistd.h>

namespace app {

size_t BatchMemoryBudget::defaultShare() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return size_t(1) << 30;
  return size_t(pages) * size_t(pageSize) / 4;
}

size_t BatchMemoryBudget::bytesForPhoto(double width, double height, int pictures) {
  // 6000 x 4000 with 3 pictures gives 288,000,000 bytes; sizes below 1 count as 1.
  return size_t(std::max(width, 1.0) * std::max(height, 1.0)) * 4 * size_t(std::max(pictures, 1));
}

void BatchMemoryBudget::acquire(size_t bytes) {
  std::unique_lock lock(mutex_);
  // Without the holders_ test, a request above bytes_ would wait forever.
  freed_.wait(lock, [&] { return holders_ == 0 || used_ + bytes <= bytes_; });
  used_ += bytes;
  ++holders_;
}

void BatchMemoryBudget::release(size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    used_ -= bytes;
    --holders_;
  }
  // Waiters ask for different sizes, so waking just one could pick one that still doesn't fit.
  freed_.notify_all();
}

} // namespace app
