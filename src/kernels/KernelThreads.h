#pragma once

#include <cstdint>
#include <functional>

// How many threads the whole-image kernels (blurs, edge maps) may use. Defaults to the
// number of hardware threads; 1 makes every kernel run on the calling thread; 0 or
// less restores the default. Results
// do not depend on it: kernels split work only where every output byte is computed
// the same way whichever thread computes it.
int kernelThreadCount();
void setKernelThreadCount(int count);

// Runs body(first, end) over consecutive bands of [0, rows) and returns when all are
// done; the calling thread takes the first band. Bands hold at least minRowsPerBand
// rows. Work below about 128K units (rows x workPerRow) runs on the calling thread,
// where starting a thread costs more than it saves.
void runInRowBands(int rows, int minRowsPerBand, int64_t workPerRow,
                   const std::function<void(int first, int end)>& body);
