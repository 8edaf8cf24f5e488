#pragma once

#include <cstdint>
#include <functional>

// The one way rows are split across threads: bands of consecutive rows run on the shared
// WorkerPool, the calling thread taking the first. Code splits work only where every output
// byte comes out the same whichever thread computes it, so results never depend on the
// thread count.
namespace foundation {

// How many threads parallel work may use. Defaults to the number of hardware threads; 1
// makes every split run on the calling thread; 0 or less restores the default.
int parallelThreadCount();
void setParallelThreadCount(int count);

// Below this much work (rows x work per row) a split runs on the calling thread alone,
// where waking threads costs more than it saves.
constexpr int64_t kDefaultMinWorkForThreads = int64_t(1) << 17;

// Runs body(band, first, end) for bandCount consecutive bands of [0, rows) and returns when
// all are done.
void runInBands(int rows, int bandCount,
                const std::function<void(int band, int first, int end)>& body);

// Runs body(first, end) over up to parallelThreadCount() bands of [0, rows), each holding at
// least minRowsPerBand rows; returns the number of bands used.
int runInRowBands(int rows, int minRowsPerBand, int64_t workPerRow,
                  const std::function<void(int first, int end)>& body,
                  int64_t minWorkForThreads = kDefaultMinWorkForThreads);

} // namespace foundation
