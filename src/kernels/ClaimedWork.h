#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "platform/foundation/ParallelRows.h"

// Runs worker(claim) on up to foundation::parallelThreadCount() threads for items 0 .. count - 1,
// where claim() hands out the next item left, or -1 once none is: a thread the machine holds back
// delays no share fixed in advance. Each call of worker may keep state of its own across the items
// it claims. Work below runInRowBands' threshold runs on one thread.
template <class Worker> void runClaimed(int count, int64_t workPerItem, const Worker& worker) {
  if (count <= 0) return;
  const int workers = std::clamp(foundation::parallelThreadCount(), 1, count);
  std::atomic<int> next{0};
  auto claim = [&next, count] {
    const int item = next.fetch_add(1, std::memory_order_relaxed);
    return item < count ? item : -1;
  };
  foundation::runInRowBands(workers, 1, workPerItem * count / workers,
                            [&](int, int) { worker(claim); });
}
