#pragma once

#include "effects/lanes/Avx2Words.h"
#include "engine/GridRow.h"

#if defined(__x86_64__)

namespace avx2_words {

// Runs a grid row eight pixels at a time: words(sourceWords, n, lanes) gives the result
// words of pixels n .. n + 7, and lanes (8, or 1 .. 7 at the end) says how many of them
// are real. The last one to seven pixels go through a padded copy whose padding is
// transparent. `words` must carry the AVX2 target itself: `[...](...) LUMI_AVX2_LAMBDA {...}`.
template <class Words> LUMI_AVX2_INLINE void forEachEightPixels(const GridRow& row, Words words) {
  const size_t sourceStep = row.sourceStep, targetStep = row.targetStep;
  const int32_t count = row.count();
  int32_t n = 0;
  for (; n + 8 <= count; n += 8)
    storeWords(row.target + size_t(n) * targetStep, targetStep,
               words(loadWords(row.source + size_t(n) * sourceStep, sourceStep), n, 8));
  if (n == count) return;
  const int32_t rest = count - n;
  alignas(32) uint8_t in[32] = {}, out[32];
  for (int32_t i = 0; i < rest; ++i)
    std::memcpy(in + 4 * i, row.source + size_t(n + i) * sourceStep, 4);
  storeWords(out, 4, words(loadWords(in, 4), n, rest));
  for (int32_t i = 0; i < rest; ++i)
    std::memcpy(row.target + size_t(n + i) * targetStep, out + 4 * i, 4);
}

} // namespace avx2_words

#endif
