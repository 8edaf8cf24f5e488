#include "kernels/GaussianPairSums.h"

#include <array>
#include <immintrin.h>

// GCC's own headers leave pass-through operands undefined on purpose.
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

constexpr int kLanes = GaussianPairSums::kLanes;
constexpr int kChunks = GaussianPairSums::kChunks;
constexpr int kMaxSlackRadius = 255;

using SlackTable = std::array<float, kMaxSlackRadius + 1>;

// slack(R) of the header, 1 % over: gamma(2R + 2) + gamma(fastSteps(R)) + 2u, where the fast
// sum takes fastSteps(R) rounding steps.
template <typename FastSteps> SlackTable slackFor(FastSteps fastSteps) {
  SlackTable slack{};
  const double u = 0x1p-24;
  const auto gamma = [u](double n) { return n * u / (1.0 - n * u); };
  for (int R = 0; R <= kMaxSlackRadius; ++R)
    slack[size_t(R)] = float((gamma(2.0 * R + 2) + gamma(fastSteps(R)) + 2 * u) * 1.01);
  return slack;
}

// Tap pairs: R + 1 fused steps.
const SlackTable& pairSlack() {
  static const SlackTable table = slackFor([](int R) { return R + 1.0; });
  return table;
}

// One fused step per tap: 2R + 1.
const SlackTable& tapSlack() {
  static const SlackTable table = slackFor([](int R) { return 2.0 * R + 1.0; });
  return table;
}

#define LUMI_PAIR_TARGET __attribute__((target("avx512f,avx512bw,fma")))
#define LUMI_PAIR_INLINE inline __attribute__((always_inline)) LUMI_PAIR_TARGET

template <bool Blend>
LUMI_PAIR_INLINE __m512 weightAt(const GaussianPairSums::Weights& w, int j, int d) {
  const __m512 wide = _mm512_set1_ps(w.wide[j][d]);
  if (!Blend) return wide;
  return _mm512_mask_blend_ps(w.lesserBits[j], wide, _mm512_set1_ps(w.narrow[j][d]));
}

// Lanes whose byte the fast sums F do not decide (see the header).
LUMI_PAIR_INLINE __mmask16 undecidedLanes(__m512 F, float slack) {
  const __m512 E = _mm512_mul_ps(F, _mm512_set1_ps(slack));
  const __m512i low = _mm512_cvttps_epi32(_mm512_sub_ps(F, E));
  const __m512i high = _mm512_cvttps_epi32(_mm512_add_ps(F, E));
  return _mm512_cmpneq_epi32_mask(low, high);
}

// The per-pixel passes' sum of one plane of chunk j: each product rounded, added in kernel
// order (offset -R first) from 0.
template <bool Blend>
LUMI_PAIR_INLINE __m512 referenceSum(const float* centre, ptrdiff_t tapStride,
                                     const GaussianPairSums::Weights& w, int j) {
  __m512 sum = _mm512_setzero_ps();
  for (int d = -w.R; d <= w.R; ++d)
    sum = _mm512_add_ps(
        sum, _mm512_mul_ps(_mm512_loadu_ps(centre + d * tapStride), weightAt<Blend>(w, j, d)));
  return sum;
}

// The fast sums (plane c of chunk j in sums[c x kChunks + j]) into acc, each vector with a lane
// they do not decide summed again the reference way.
template <bool Blend>
LUMI_PAIR_INLINE void settleChunks(const __m512* sums, const float* centre, ptrdiff_t tapStride,
                                   ptrdiff_t planeStride, ptrdiff_t chunkStride,
                                   const GaussianPairSums::Weights& w, float slack, float* acc) {
  for (int j = 0; j < kChunks; ++j)
    for (int c = 0; c < 3; ++c) {
      __m512 F = sums[c * kChunks + j];
      if (undecidedLanes(F, slack) != 0)
        F = referenceSum<Blend>(centre + c * planeStride + j * chunkStride, tapStride, w, j);
      _mm512_storeu_ps(acc + j * 3 * kLanes + c * kLanes, F);
    }
}

template <bool Blend>
LUMI_PAIR_TARGET void sumChunksAvx512(const float* centre, ptrdiff_t tapStride,
                                      ptrdiff_t planeStride, ptrdiff_t chunkStride,
                                      const GaussianPairSums::Weights& w, float* acc) {
  __m512 sums[3 * kChunks];
#pragma GCC unroll 4
  for (int j = 0; j < kChunks; ++j) {
    const __m512 weight = weightAt<Blend>(w, j, 0);
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c)
      sums[c * kChunks + j] =
          _mm512_mul_ps(_mm512_loadu_ps(centre + c * planeStride + j * chunkStride), weight);
  }
  for (int d = 1; d <= w.R; ++d) {
    const float* before = centre - d * tapStride;
    const float* after = centre + d * tapStride;
#pragma GCC unroll 4
    for (int j = 0; j < kChunks; ++j) {
      const __m512 weight = weightAt<Blend>(w, j, d);
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c) {
        const ptrdiff_t at = c * planeStride + j * chunkStride;
        const __m512 pair =
            _mm512_add_ps(_mm512_loadu_ps(before + at), _mm512_loadu_ps(after + at));
        sums[c * kChunks + j] = _mm512_fmadd_ps(pair, weight, sums[c * kChunks + j]);
      }
    }
  }
  settleChunks<Blend>(sums, centre, tapStride, planeStride, chunkStride, w,
                      pairSlack()[size_t(w.R)], acc);
}

// Along a row (tap stride 1, chunks side by side) each load serves every chunk it is a tap of:
// the load at offset s is chunk j's tap s - j x kLanes. Unaligned loads that cross cache lines
// are then a quarter as many as with pairs of loads per chunk.
template <bool Blend>
LUMI_PAIR_TARGET void sumAlongRowAvx512(const float* centre, ptrdiff_t planeStride,
                                        const GaussianPairSums::Weights& w, float* acc) {
  __m512 sums[3 * kChunks];
  for (__m512& sum : sums)
    sum = _mm512_setzero_ps();
  const int R = w.R;
  for (int s = -R; s <= (kChunks - 1) * kLanes + R; ++s) {
    __m512 values[3];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c)
      values[c] = _mm512_loadu_ps(centre + s + c * planeStride);
#pragma GCC unroll 4
    for (int j = 0; j < kChunks; ++j) {
      const int d = s - j * kLanes;
      if (d < -R || d > R) continue;
      const __m512 weight = weightAt<Blend>(w, j, d);
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c)
        sums[c * kChunks + j] = _mm512_fmadd_ps(values[c], weight, sums[c * kChunks + j]);
    }
  }
  settleChunks<Blend>(sums, centre, 1, planeStride, kLanes, w, tapSlack()[size_t(R)], acc);
}

// The fast sums settled for one chunk's three planes at `centre` with one kernel.
LUMI_PAIR_INLINE void settleChunk(const __m512* sums, const float* centre, ptrdiff_t tapStride,
                                  ptrdiff_t planeStride, const float* kernel, int R, float* acc) {
  const float slack = pairSlack()[size_t(R)];
  for (int c = 0; c < 3; ++c) {
    __m512 F = sums[c];
    if (undecidedLanes(F, slack) != 0) {
      const float* plane = centre + c * planeStride;
      F = _mm512_setzero_ps();
      for (int d = -R; d <= R; ++d)
        F = _mm512_add_ps(
            F, _mm512_mul_ps(_mm512_loadu_ps(plane + d * tapStride), _mm512_set1_ps(kernel[d])));
    }
    _mm512_storeu_ps(acc + c * kLanes, F);
  }
}

// Row i's pair at offset d is rows i - d and i + d, row i + 1's rows i + 1 - d and i + 1 + d:
// each row loaded serves one row's pair now and the other's at the next offset.
LUMI_PAIR_TARGET void sumChunkRowPairAvx512(const float* centre, ptrdiff_t tapStride,
                                            ptrdiff_t planeStride, const float* kernel, int R,
                                            float* acc, float* nextAcc) {
  __m512 before[3], after[3], sums[3], nextSums[3];
  const __m512 w0 = _mm512_set1_ps(kernel[0]);
#pragma GCC unroll 3
  for (int c = 0; c < 3; ++c) {
    before[c] = _mm512_loadu_ps(centre + c * planeStride);            // row i - (d - 1)
    after[c] = _mm512_loadu_ps(centre + tapStride + c * planeStride); // row i + d
    sums[c] = _mm512_mul_ps(before[c], w0);
    nextSums[c] = _mm512_mul_ps(after[c], w0);
  }
  for (int d = 1; d <= R; ++d) {
    const __m512 weight = _mm512_set1_ps(kernel[d]);
    const float* low = centre - d * tapStride;
    const float* high = centre + (d + 1) * tapStride;
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
      const __m512 lowRow = _mm512_loadu_ps(low + c * planeStride);
      const __m512 highRow = _mm512_loadu_ps(high + c * planeStride);
      sums[c] = _mm512_fmadd_ps(_mm512_add_ps(lowRow, after[c]), weight, sums[c]);
      nextSums[c] = _mm512_fmadd_ps(_mm512_add_ps(before[c], highRow), weight, nextSums[c]);
      before[c] = lowRow;
      after[c] = highRow;
    }
  }
  settleChunk(sums, centre, tapStride, planeStride, kernel, R, acc);
  settleChunk(nextSums, centre + tapStride, tapStride, planeStride, kernel, R, nextAcc);
}

LUMI_PAIR_TARGET void sumChunkAvx512(const float* centre, ptrdiff_t tapStride,
                                     ptrdiff_t planeStride, const float* kernel, int R,
                                     float* acc) {
  __m512 sums[3];
  const __m512 w0 = _mm512_set1_ps(kernel[0]);
#pragma GCC unroll 3
  for (int c = 0; c < 3; ++c)
    sums[c] = _mm512_mul_ps(_mm512_loadu_ps(centre + c * planeStride), w0);
  for (int d = 1; d <= R; ++d) {
    const __m512 weight = _mm512_set1_ps(kernel[d]);
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
      const float* plane = centre + c * planeStride;
      const __m512 pair = _mm512_add_ps(_mm512_loadu_ps(plane - d * tapStride),
                                        _mm512_loadu_ps(plane + d * tapStride));
      sums[c] = _mm512_fmadd_ps(pair, weight, sums[c]);
    }
  }
  settleChunk(sums, centre, tapStride, planeStride, kernel, R, acc);
}

} // namespace

bool GaussianPairSums::available() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("fma");
  return has;
}

namespace {

bool blends(const GaussianPairSums::Weights& weights) {
  for (int j = 0; j < kChunks; ++j)
    if (weights.lesserBits[j] != 0) return true;
  return false;
}

} // namespace

void GaussianPairSums::sumChunks(const float* centre, ptrdiff_t tapStride, ptrdiff_t planeStride,
                                 ptrdiff_t chunkStride, const Weights& weights, float* acc) {
  if (blends(weights))
    sumChunksAvx512<true>(centre, tapStride, planeStride, chunkStride, weights, acc);
  else
    sumChunksAvx512<false>(centre, tapStride, planeStride, chunkStride, weights, acc);
}

void GaussianPairSums::sumAlongRow(const float* centre, ptrdiff_t planeStride,
                                   const Weights& weights, float* acc) {
  if (blends(weights))
    sumAlongRowAvx512<true>(centre, planeStride, weights, acc);
  else
    sumAlongRowAvx512<false>(centre, planeStride, weights, acc);
}

void GaussianPairSums::sumChunkRowPair(const float* centre, ptrdiff_t tapStride,
                                       ptrdiff_t planeStride, const float* kernel, int R,
                                       float* acc, float* nextAcc) {
  sumChunkRowPairAvx512(centre, tapStride, planeStride, kernel, R, acc, nextAcc);
}

void GaussianPairSums::sumChunk(const float* centre, ptrdiff_t tapStride, ptrdiff_t planeStride,
                                const float* kernel, int R, float* acc) {
  sumChunkAvx512(centre, tapStride, planeStride, kernel, R, acc);
}
