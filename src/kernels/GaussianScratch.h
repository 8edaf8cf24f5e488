#pragma once

#include "kernels/CacheLineAllocator.h"

#include <cstdint>
#include <vector>

// The arrays one thread's Gaussian row passes work in. They outlive the thread: the band
// threads are new for every pass, and arrays of their own would be fresh pages, faulted in
// again on every run. A thread takes a set from a shared pool on first use and gives it back
// when it ends, so the next pass's threads find the pages already there.
class GaussianScratch {
public:
  std::vector<float, CacheLineAllocator<float>> strip;  // widened rows of the blocked first pass
  std::vector<float, CacheLineAllocator<float>> padded; // widened, padded row of the second pass
  std::vector<uint8_t> texels;                          // first-pass rows of a block
  std::vector<uint8_t> sums;                            // second-pass bytes of a row
  std::vector<uint8_t> radii;                           // radii of a block's rows

  // The calling thread's set.
  static GaussianScratch& ofThisThread();
};
