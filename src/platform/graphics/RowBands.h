#pragma once

#include <cstdint>
#include <functional>

namespace graphics::detail {

// Runs body(first, end) over consecutive bands of [0, rows), one thread per band, and
// returns when all are done; the calling thread takes the first band. Work below about
// 256K units (rows x workPerRow) runs on the calling thread alone. Drawing code splits work
// only where every byte comes out the same whichever thread computes it.
void forEachRowBand(int rows, int64_t workPerRow,
                    const std::function<void(int first, int end)>& body);

} // namespace graphics::detail
