#include "kernels/GaussianPairSums.h"

#include "kernels/ProcessorFeatures.h"

#include <algorithm>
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

// A vector of sums with lanes the fast sums do not decide, to be summed again the per-pixel
// passes' way: each product rounded, added in kernel order (offset -R first) from 0.
struct PendingSum {
  const float* taps; // offset 0
  const float* wide;
  const float* narrow;
  uint16_t lesserBits;
  uint16_t lanes; // the undecided ones, whose bytes are rewritten
  uint8_t* out;   // the channel byte of lane 0
};

// Pending sums of one thread, summed kBatch side by side: one at a time each would wait on its
// own adds, 2R + 1 of them in a row, R the greatest of theirs. They are summed when the next
// sums of another tap or lane stride come,
// or at the start of a call once kBatch wait (never within a call: its caller has not stored
// the bytes they rewrite yet), or at settle().
struct PendingSums {
  static constexpr int kBatch = 8;
  static constexpr int kMostOfACall = 3 * kChunks;
  PendingSum sums[kBatch + kMostOfACall] = {};
  int count = 0;
  int R = 0;
  ptrdiff_t tapStride = 0, laneBytes = 0;
  bool blend = false;
};

constinit thread_local PendingSums tPending;

template <int N, bool Blend>
LUMI_PAIR_TARGET void settleBatch(const PendingSums& batch, const PendingSum* pending) {
  __m512 sums[N];
  for (__m512& sum : sums)
    sum = _mm512_setzero_ps();
  for (int d = -batch.R; d <= batch.R; ++d) {
#pragma GCC unroll 8
    for (int e = 0; e < N; ++e) {
      const PendingSum& p = pending[e];
      __m512 weight = _mm512_set1_ps(p.wide[d]);
      if (Blend) weight = _mm512_mask_blend_ps(p.lesserBits, weight, _mm512_set1_ps(p.narrow[d]));
      sums[e] = _mm512_add_ps(sums[e],
                              _mm512_mul_ps(_mm512_loadu_ps(p.taps + d * batch.tapStride), weight));
    }
  }
  for (int e = 0; e < N; ++e) {
    alignas(64) int32_t bytes[kLanes];
    _mm512_store_si512(bytes, _mm512_cvttps_epi32(sums[e]));
    const PendingSum& p = pending[e];
    for (int i = 0; i < kLanes; ++i)
      if (p.lanes & (1u << i)) p.out[i * batch.laneBytes] = uint8_t(bytes[i]);
  }
}

template <bool Blend> void settleBatchOf(const PendingSums& batch, const PendingSum* first, int n) {
  switch (n) {
  case 1:
    settleBatch<1, Blend>(batch, first);
    break;
  case 2:
    settleBatch<2, Blend>(batch, first);
    break;
  case 3:
    settleBatch<3, Blend>(batch, first);
    break;
  case 4:
    settleBatch<4, Blend>(batch, first);
    break;
  case 5:
    settleBatch<5, Blend>(batch, first);
    break;
  case 6:
    settleBatch<6, Blend>(batch, first);
    break;
  case 7:
    settleBatch<7, Blend>(batch, first);
    break;
  case 8:
    settleBatch<8, Blend>(batch, first);
    break;
  default:
    break;
  }
}

void settlePending() {
  PendingSums& pending = tPending;
  for (int first = 0; first < pending.count; first += PendingSums::kBatch) {
    const int n = std::min(PendingSums::kBatch, pending.count - first);
    if (pending.blend)
      settleBatchOf<true>(pending, pending.sums + first, n);
    else
      settleBatchOf<false>(pending, pending.sums + first, n);
  }
  pending.count = 0;
}

// At the start of a call: sums a full batch of earlier calls' pending sums.
void settleFullBatch() {
  if (tPending.count >= PendingSums::kBatch) settlePending();
}

void addPending(const PendingSum& sum, int R, ptrdiff_t tapStride, ptrdiff_t laneBytes,
                bool blend) {
  PendingSums& pending = tPending;
  if (pending.count > 0 && (pending.tapStride != tapStride || pending.laneBytes != laneBytes))
    settlePending();
  // Sums of smaller radii go through the greatest one's taps too: their weights are 0 there.
  pending.R = pending.count == 0 ? R : std::max(pending.R, R);
  pending.blend = (pending.count > 0 && pending.blend) || blend;
  pending.tapStride = tapStride;
  pending.laneBytes = laneBytes;
  pending.sums[pending.count++] = sum;
}

// The table bytes, plus a half, of the flat windows of values v (whole numbers 0 .. 255): each
// lane's bit comes from the eight words of `flat` in place of a gather.
LUMI_PAIR_INLINE __m512 flatLaneBytes(__m512 v, const GaussianPairSums::FlatBytes* flat) {
  const __m512i value = _mm512_cvttps_epi32(v);
  const __m512i words = _mm512_permutexvar_epi32(
      _mm512_srli_epi32(value, 5),
      _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(flat->below))));
  const __m512i below =
      _mm512_and_si512(_mm512_srlv_epi32(words, _mm512_and_si512(value, _mm512_set1_epi32(31))),
                       _mm512_set1_epi32(1));
  return _mm512_add_ps(_mm512_cvtepi32_ps(_mm512_sub_epi32(value, below)), _mm512_set1_ps(0.5f));
}

// The lanes among `lanes` whose 2R + 1 taps (`lane0` the first lane's centre tap) all hold the
// centre value.
LUMI_PAIR_INLINE __mmask16 flatLanes(const float* lane0, ptrdiff_t tapStride, int R,
                                     __mmask16 lanes) {
  const __m512 centre = _mm512_loadu_ps(lane0);
  for (int d = 1; d <= R && lanes != 0; ++d)
    lanes &= _mm512_cmpeq_ps_mask(_mm512_loadu_ps(lane0 - d * tapStride), centre) &
             _mm512_cmpeq_ps_mask(_mm512_loadu_ps(lane0 + d * tapStride), centre);
  return lanes;
}

// Flat windows, common in photos, give sums right next to a whole number, which the fast sums
// never decide: where all 2R + 1 taps of an undecided lane (`lane0` its first lane's centre tap)
// hold its centre value v, its byte is that of the reference sum of v times the kernel, and
// `flat` (null: none) holds it for every v. Those lanes take it and are decided.
LUMI_PAIR_INLINE __m512 settleFlatLanes(__m512 F, __mmask16* undecided, const float* lane0,
                                        ptrdiff_t tapStride, int R,
                                        const GaussianPairSums::FlatBytes* flat) {
  if (flat == nullptr) return F;
  const __mmask16 same = flatLanes(lane0, tapStride, R, *undecided);
  if (same == 0) return F;
  *undecided &= __mmask16(~same);
  return _mm512_mask_mov_ps(F, same, flatLaneBytes(_mm512_loadu_ps(lane0), flat));
}

// The undecided lanes among those stored of each vector of fast sums (plane c of chunk j in
// sums[c x kChunks + j]).
LUMI_PAIR_INLINE void undecidedChunks(const __m512* sums, float slack,
                                      const GaussianPairSums::Destination& to,
                                      __mmask16* undecided) {
  for (int j = 0; j < kChunks; ++j)
    for (int c = 0; c < 3; ++c)
      undecided[c * kChunks + j] = undecidedLanes(sums[c * kChunks + j], slack) & to.storedLanes[j];
}

// The fast sums (plane c of chunk j in sums[c x kChunks + j]) into acc; each vector with lanes
// they do not decide (`undecided`, as undecidedChunks finds them) is left for the batch, which
// rewrites those lanes' bytes.
template <bool Blend>
LUMI_PAIR_INLINE void settleChunks(const __m512* sums, const __mmask16* undecidedOfChunks,
                                   const float* centre, ptrdiff_t tapStride, ptrdiff_t planeStride,
                                   ptrdiff_t chunkStride, const GaussianPairSums::Weights& w,
                                   float* acc, const GaussianPairSums::Destination& to) {
  for (int j = 0; j < kChunks; ++j)
    for (int c = 0; c < 3; ++c) {
      __m512 F = sums[c * kChunks + j];
      __mmask16 undecided = undecidedOfChunks[c * kChunks + j];
      if (undecided != 0 && !Blend)
        F = settleFlatLanes(F, &undecided, centre + c * planeStride + j * chunkStride, tapStride,
                            w.R, w.flat[j]);
      if (undecided != 0)
        addPending({centre + c * planeStride + j * chunkStride, w.wide[j], w.narrow[j],
                    w.lesserBits[j], undecided, to.out + j * to.chunkBytes + 1 + c},
                   w.R, tapStride, to.laneBytes, Blend);
      _mm512_storeu_ps(acc + j * 3 * kLanes + c * kLanes, F);
    }
}

template <bool Blend>
LUMI_PAIR_TARGET void sumChunksAvx512(const float* centre, ptrdiff_t tapStride,
                                      ptrdiff_t planeStride, ptrdiff_t chunkStride,
                                      const GaussianPairSums::Weights& w, float* acc,
                                      const GaussianPairSums::Destination& to) {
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
  __mmask16 undecided[3 * kChunks];
  undecidedChunks(sums, pairSlack()[size_t(w.R)], to, undecided);
  settleChunks<Blend>(sums, undecided, centre, tapStride, planeStride, chunkStride, w, acc, to);
}

// Along a row (tap stride 1, chunks side by side) each load serves every chunk it is a tap of:
// the load at offset s is chunk j's tap s - j x kLanes. Unaligned loads that cross cache lines
// are then a quarter as many as with pairs of loads per chunk.
// Chunks First .. Last take the loads at offsets s = begin .. end - 1.
template <bool Blend, int First, int Last>
LUMI_PAIR_INLINE void sumLoadsIntoChunks(const float* centre, ptrdiff_t planeStride,
                                         const GaussianPairSums::Weights& w, int begin, int end,
                                         __m512* sums) {
  for (int s = begin; s < end; ++s) {
    __m512 values[3];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c)
      values[c] = _mm512_loadu_ps(centre + s + c * planeStride);
#pragma GCC unroll 4
    for (int j = First; j <= Last; ++j) {
      const __m512 weight = weightAt<Blend>(w, j, s - j * kLanes);
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c)
        sums[c * kChunks + j] = _mm512_fmadd_ps(values[c], weight, sums[c * kChunks + j]);
    }
  }
}

// Along a row, a plane whose taps of all kChunks chunks (offsets -R .. kChunks kLanes - 1 + R)
// hold one value v has all its sums flat: they take the table byte of v at once, a compare per
// kLanes taps in place of 2R + 1 per chunk, and are decided. Only where all chunks have one
// radius.
LUMI_PAIR_INLINE void settleFlatRow(__m512* sums, __mmask16* undecided, const float* centre,
                                    ptrdiff_t planeStride, const GaussianPairSums::Weights& w) {
  const GaussianPairSums::FlatBytes* flat = w.flat[0];
  for (int j = 1; j < kChunks; ++j)
    if (w.flat[j] != flat || w.wide[j] != w.wide[0]) return;
  if (flat == nullptr) return;
  const int R = w.R, last = kChunks * kLanes - 1 + R;
  for (int c = 0; c < 3; ++c) {
    __mmask16* planeUndecided = undecided + c * kChunks;
    if ((planeUndecided[0] | planeUndecided[1] | planeUndecided[2] | planeUndecided[3]) == 0)
      continue;
    const float* plane = centre + c * planeStride;
    const __m512 value = _mm512_set1_ps(plane[-R]);
    bool same = true;
    for (int s = -R; same && s <= last; s += kLanes)
      same = _mm512_cmpeq_ps_mask(_mm512_loadu_ps(plane + std::min(s, last + 1 - kLanes)), value) ==
             0xffff;
    if (!same) continue;
    const __m512 byte = _mm512_set1_ps(flat->byteOf(int(plane[-R])));
    for (int j = 0; j < kChunks; ++j) {
      sums[c * kChunks + j] = byte;
      planeUndecided[j] = 0;
    }
  }
}

// Whether all chunks take the one kernel wide[0].
LUMI_PAIR_INLINE bool oneKernel(const GaussianPairSums::Weights& w) {
  for (int j = 1; j < kChunks; ++j)
    if (w.wide[j] != w.wide[0]) return false;
  return true;
}

// The radii whose taps along a row sumPairsAlongRow takes: offsets d and kLanes - d then share
// their loads, and every offset fits one round of the chunks side by side.
constexpr int kLeastSharedRadius = kLanes - 1;
constexpr int kGreatestSharedRadius = (kChunks - 1) * kLanes / 2 - 1;

// Plane c's floats from `offset` after `centre`.
LUMI_PAIR_INLINE __m512 planeAt(const float* centre, ptrdiff_t planeStride, int c, int offset) {
  return _mm512_loadu_ps(centre + c * planeStride + offset);
}

// One kernel for all chunks along a row, the taps at -d and +d added first (exact: whole
// numbers) and fused once with w(d), R + 1 steps. Chunk j's tap at offset d is the load at
// j kLanes + d, its tap at -(kLanes - d) the same load: offsets d and kLanes - d are taken
// together, so that each load serves two chunks. From kLeastSharedRadius to
// kGreatestSharedRadius.
LUMI_PAIR_INLINE void sumPairsAlongRow(const float* centre, ptrdiff_t planeStride,
                                       const float* kernel, int R, __m512* sums) {
  constexpr int L = kLanes;
  const __m512 w0 = _mm512_set1_ps(kernel[0]);
#pragma GCC unroll 3
  for (int c = 0; c < 3; ++c)
#pragma GCC unroll 4
    for (int j = 0; j < kChunks; ++j)
      sums[c * kChunks + j] = _mm512_mul_ps(planeAt(centre, planeStride, c, j * L), w0);
  // The taps between two chunk starts are put together from the whole vectors at the starts
  // either side: loads from chunk starts do not cross cache lines (the rows' chunks start on
  // one), loads from between them all would.
  const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  for (int e = 1; e < L / 2; ++e) {
    const __m512 near = _mm512_set1_ps(kernel[e]), far = _mm512_set1_ps(kernel[L - e]);
    const __m512i fromE = _mm512_add_epi32(iota, _mm512_set1_epi32(e));
    const __m512i fromLMinusE = _mm512_add_epi32(iota, _mm512_set1_epi32(L - e));
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
      __m512 starts[kChunks + 2]; // starts[m]: (m - 1) L
#pragma GCC unroll 6
      for (int m = 0; m <= kChunks + 1; ++m)
        starts[m] = planeAt(centre, planeStride, c, (m - 1) * L);
      __m512 after[kChunks + 1], before[kChunks + 1]; // after[m]: m L - L + e; before[m]: m L - e
#pragma GCC unroll 5
      for (int m = 0; m <= kChunks; ++m) {
        after[m] = _mm512_permutex2var_ps(starts[m], fromE, starts[m + 1]);
        before[m] = _mm512_permutex2var_ps(starts[m], fromLMinusE, starts[m + 1]);
      }
#pragma GCC unroll 4
      for (int j = 0; j < kChunks; ++j) {
        __m512& sum = sums[c * kChunks + j];
        sum = _mm512_fmadd_ps(_mm512_add_ps(before[j], after[j + 1]), near, sum);
        sum = _mm512_fmadd_ps(_mm512_add_ps(after[j], before[j + 1]), far, sum);
      }
    }
  }
  const __m512 half = _mm512_set1_ps(kernel[L / 2]);
#pragma GCC unroll 3
  for (int c = 0; c < 3; ++c) {
    __m512 taps[kChunks + 1]; // m L - L / 2
#pragma GCC unroll 5
    for (int m = 0; m <= kChunks; ++m)
      taps[m] = planeAt(centre, planeStride, c, m * L - L / 2);
#pragma GCC unroll 4
    for (int j = 0; j < kChunks; ++j)
      sums[c * kChunks + j] =
          _mm512_fmadd_ps(_mm512_add_ps(taps[j], taps[j + 1]), half, sums[c * kChunks + j]);
  }
  for (int d = L; d <= R; ++d) {
    const __m512 weight = _mm512_set1_ps(kernel[d]);
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c)
#pragma GCC unroll 4
      for (int j = 0; j < kChunks; ++j)
        sums[c * kChunks + j] =
            _mm512_fmadd_ps(_mm512_add_ps(planeAt(centre, planeStride, c, j * L - d),
                                          planeAt(centre, planeStride, c, j * L + d)),
                            weight, sums[c * kChunks + j]);
  }
}

// The sums of the taps of each chunk along a row, one load per chunk and tap or each load
// serving every chunk it is a tap of.
template <bool Blend>
LUMI_PAIR_INLINE void sumTapsAlongRow(const float* centre, ptrdiff_t planeStride,
                                      const GaussianPairSums::Weights& w, __m512* sums) {
  for (int s = 0; s < 3 * kChunks; ++s)
    sums[s] = _mm512_setzero_ps();
  const int R = w.R;
  if (2 * R + 1 >= (kChunks - 1) * kLanes) {
    // Chunk j takes the offsets j kLanes - R .. j kLanes + R: they start one after the other
    // and all four overlap in the middle.
    constexpr int L = kLanes;
    sumLoadsIntoChunks<Blend, 0, 0>(centre, planeStride, w, -R, L - R, sums);
    sumLoadsIntoChunks<Blend, 0, 1>(centre, planeStride, w, L - R, 2 * L - R, sums);
    sumLoadsIntoChunks<Blend, 0, 2>(centre, planeStride, w, 2 * L - R, 3 * L - R, sums);
    sumLoadsIntoChunks<Blend, 0, 3>(centre, planeStride, w, 3 * L - R, R + 1, sums);
    sumLoadsIntoChunks<Blend, 1, 3>(centre, planeStride, w, R + 1, L + R + 1, sums);
    sumLoadsIntoChunks<Blend, 2, 3>(centre, planeStride, w, L + R + 1, 2 * L + R + 1, sums);
    sumLoadsIntoChunks<Blend, 3, 3>(centre, planeStride, w, 2 * L + R + 1, 3 * L + R + 1, sums);
  } else {
    // All chunks go down their taps side by side: twelve sums in flight keep the fused adders
    // busy where one chunk's three would each wait on its previous step.
    if (!Blend && oneKernel(w)) {
      // One weight per tap serves all chunks: a load each for the twelve sums and no more.
      for (int d = -R; d <= R; ++d) {
        const __m512 weight = _mm512_set1_ps(w.wide[0][d]);
#pragma GCC unroll 4
        for (int j = 0; j < kChunks; ++j)
#pragma GCC unroll 3
          for (int c = 0; c < 3; ++c)
            sums[c * kChunks + j] =
                _mm512_fmadd_ps(_mm512_loadu_ps(centre + j * kLanes + d + c * planeStride), weight,
                                sums[c * kChunks + j]);
      }
    } else {
      for (int d = -R; d <= R; ++d) {
#pragma GCC unroll 4
        for (int j = 0; j < kChunks; ++j) {
          const __m512 weight = weightAt<Blend>(w, j, d);
          const float* chunk = centre + j * kLanes;
#pragma GCC unroll 3
          for (int c = 0; c < 3; ++c)
            sums[c * kChunks + j] = _mm512_fmadd_ps(_mm512_loadu_ps(chunk + d + c * planeStride),
                                                    weight, sums[c * kChunks + j]);
        }
      }
    }
  }
}

template <bool Blend>
LUMI_PAIR_TARGET void sumAlongRowAvx512(const float* centre, ptrdiff_t planeStride,
                                        const GaussianPairSums::Weights& w, float* acc,
                                        const GaussianPairSums::Destination& to) {
  static_assert(kChunks == 4);
  const int R = w.R;
  const bool shared =
      !Blend && R >= kLeastSharedRadius && R <= kGreatestSharedRadius && oneKernel(w);
  __m512 sums[3 * kChunks];
  if (shared)
    sumPairsAlongRow(centre, planeStride, w.wide[0], R, sums);
  else
    sumTapsAlongRow<Blend>(centre, planeStride, w, sums);
  // Tap pairs take R + 1 fused steps, single taps 2R + 1.
  const float slack = (shared ? pairSlack() : tapSlack())[size_t(R)];
  __mmask16 undecided[3 * kChunks];
  undecidedChunks(sums, slack, to, undecided);
  if (!Blend) settleFlatRow(sums, undecided, centre, planeStride, w);
  settleChunks<Blend>(sums, undecided, centre, 1, planeStride, kLanes, w, acc, to);
}

using ChunkWeights = GaussianPairSums::ChunkWeights;

template <bool Blend> LUMI_PAIR_INLINE __m512 chunkWeightAt(const ChunkWeights& w, int d) {
  const __m512 wide = _mm512_set1_ps(w.wide[d]);
  if (!Blend) return wide;
  return _mm512_mask_blend_ps(w.lesserBits, wide, _mm512_set1_ps(w.narrow[d]));
}

// The undecided lanes among `storedLanes` of each of a chunk's three planes of fast sums.
LUMI_PAIR_INLINE void undecidedPlanes(const __m512* sums, float slack, uint16_t storedLanes,
                                      __mmask16* undecided) {
  for (int c = 0; c < 3; ++c)
    undecided[c] = undecidedLanes(sums[c], slack) & storedLanes;
}

// The fast sums of one chunk's three planes at `centre` into acc, as settleChunks does, with the
// undecided lanes of each plane already found.
template <bool Blend>
LUMI_PAIR_INLINE void settleChunkLanes(const __m512* sums, __mmask16* undecided,
                                       const float* centre, ptrdiff_t tapStride,
                                       ptrdiff_t planeStride, const ChunkWeights& w, float* acc,
                                       uint8_t* out, ptrdiff_t laneBytes) {
  for (int c = 0; c < 3; ++c) {
    __m512 F = sums[c];
    if (undecided[c] != 0 && !Blend)
      F = settleFlatLanes(F, &undecided[c], centre + c * planeStride, tapStride, w.R, w.flat);
    if (undecided[c] != 0)
      addPending(
          {centre + c * planeStride, w.wide, w.narrow, w.lesserBits, undecided[c], out + 1 + c},
          w.R, tapStride, laneBytes, Blend);
    _mm512_storeu_ps(acc + c * kLanes, F);
  }
}

// The fast sums of one chunk's three planes at `centre` into acc, as settleChunks does.
template <bool Blend>
LUMI_PAIR_INLINE void settleChunk(const __m512* sums, const float* centre, ptrdiff_t tapStride,
                                  ptrdiff_t planeStride, const ChunkWeights& w, float* acc,
                                  uint8_t* out, ptrdiff_t laneBytes, uint16_t storedLanes) {
  __mmask16 undecided[3];
  undecidedPlanes(sums, pairSlack()[size_t(w.R)], storedLanes, undecided);
  settleChunkLanes<Blend>(sums, undecided, centre, tapStride, planeStride, w, acc, out, laneBytes);
}

// The flat windows of two output rows one tap apart at once: where row i's window is flat, row
// i + 1's is too if its one new tap has the same value, so the second costs one compare. The same
// holds from the second row of the call before (`run`, where it was two rows up at this radius) to
// the first of this one: in a flat stretch each row costs one compare. The lanes found flat take
// their table byte and are decided.
LUMI_PAIR_INLINE void settleFlatRowPair(__m512* sums, __m512* nextSums, __mmask16* undecided,
                                        __mmask16* nextUndecided, const float* centre,
                                        ptrdiff_t tapStride, ptrdiff_t planeStride,
                                        const ChunkWeights& w, GaussianPairSums::FlatRun* run) {
  const bool continues = run != nullptr && run->nextCentre == centre && run->R == w.R;
  for (int c = 0; c < 3; ++c) {
    const float* lane0 = centre + c * planeStride;
    const __m512 value = _mm512_loadu_ps(lane0);
    __mmask16 same = 0;
    if (continues && run->lanes[c] != 0)
      same = run->lanes[c] & _mm512_cmpeq_ps_mask(_mm512_loadu_ps(lane0 + w.R * tapStride), value);
    const __mmask16 unknown = __mmask16((undecided[c] | nextUndecided[c]) & ~same);
    if (unknown != 0) same |= flatLanes(lane0, tapStride, w.R, unknown);
    const __mmask16 nextSame =
        same & _mm512_cmpeq_ps_mask(_mm512_loadu_ps(lane0 + (w.R + 1) * tapStride), value);
    if (run != nullptr) run->lanes[c] = nextSame;
    if (same == 0) continue;
    const __m512 bytes = flatLaneBytes(value, w.flat);
    sums[c] = _mm512_mask_mov_ps(sums[c], same, bytes);
    nextSums[c] = _mm512_mask_mov_ps(nextSums[c], nextSame, bytes);
    undecided[c] &= __mmask16(~same);
    nextUndecided[c] &= __mmask16(~nextSame);
  }
  if (run != nullptr) {
    run->nextCentre = centre + 2 * tapStride;
    run->R = w.R;
  }
}

// Row i's pair at offset d is rows i - d and i + d, row i + 1's rows i + 1 - d and i + 1 + d:
// each row loaded serves one row's pair now and the other's at the next offset.
template <bool Blend>
LUMI_PAIR_TARGET void sumChunkRowPairAvx512(const float* centre, ptrdiff_t tapStride,
                                            ptrdiff_t planeStride, const ChunkWeights& w,
                                            float* acc, float* nextAcc, uint8_t* out,
                                            uint8_t* nextOut, ptrdiff_t laneBytes,
                                            uint16_t storedLanes, GaussianPairSums::FlatRun* run) {
  __m512 before[3], after[3], sums[3], nextSums[3];
  const __m512 w0 = chunkWeightAt<Blend>(w, 0);
#pragma GCC unroll 3
  for (int c = 0; c < 3; ++c) {
    before[c] = _mm512_loadu_ps(centre + c * planeStride);            // row i - (d - 1)
    after[c] = _mm512_loadu_ps(centre + tapStride + c * planeStride); // row i + d
    sums[c] = _mm512_mul_ps(before[c], w0);
    nextSums[c] = _mm512_mul_ps(after[c], w0);
  }
  for (int d = 1; d <= w.R; ++d) {
    const __m512 weight = chunkWeightAt<Blend>(w, d);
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
  // Each plane's undecided lanes are found once for the flat windows and the settling both.
  const float slack = pairSlack()[size_t(w.R)];
  __mmask16 undecided[3], nextUndecided[3];
  undecidedPlanes(sums, slack, storedLanes, undecided);
  undecidedPlanes(nextSums, slack, storedLanes, nextUndecided);
  if (!Blend && w.flat != nullptr)
    settleFlatRowPair(sums, nextSums, undecided, nextUndecided, centre, tapStride, planeStride, w,
                      run);
  else if (run != nullptr)
    *run = {};
  settleChunkLanes<Blend>(sums, undecided, centre, tapStride, planeStride, w, acc, out, laneBytes);
  settleChunkLanes<Blend>(nextSums, nextUndecided, centre + tapStride, tapStride, planeStride, w,
                          nextAcc, nextOut, laneBytes);
}

template <bool Blend>
LUMI_PAIR_TARGET void sumChunkAvx512(const float* centre, ptrdiff_t tapStride,
                                     ptrdiff_t planeStride, const ChunkWeights& w, float* acc,
                                     uint8_t* out, ptrdiff_t laneBytes, uint16_t storedLanes) {
  __m512 sums[3];
  const __m512 w0 = chunkWeightAt<Blend>(w, 0);
#pragma GCC unroll 3
  for (int c = 0; c < 3; ++c)
    sums[c] = _mm512_mul_ps(_mm512_loadu_ps(centre + c * planeStride), w0);
  for (int d = 1; d <= w.R; ++d) {
    const __m512 weight = chunkWeightAt<Blend>(w, d);
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
      const float* plane = centre + c * planeStride;
      const __m512 pair = _mm512_add_ps(_mm512_loadu_ps(plane - d * tapStride),
                                        _mm512_loadu_ps(plane + d * tapStride));
      sums[c] = _mm512_fmadd_ps(pair, weight, sums[c]);
    }
  }
  settleChunk<Blend>(sums, centre, tapStride, planeStride, w, acc, out, laneBytes, storedLanes);
}

} // namespace

bool GaussianPairSums::available() {
  return processor_features::hasAvx512BwVl() &&
         processor_features::has(processor_features::Feature::fma);
}

namespace {

bool blends(const GaussianPairSums::Weights& weights) {
  for (int j = 0; j < kChunks; ++j)
    if (weights.lesserBits[j] != 0) return true;
  return false;
}

} // namespace

void GaussianPairSums::sumChunks(const float* centre, ptrdiff_t tapStride, ptrdiff_t planeStride,
                                 ptrdiff_t chunkStride, const Weights& weights, float* acc,
                                 const Destination& to) {
  settleFullBatch();
  if (blends(weights))
    sumChunksAvx512<true>(centre, tapStride, planeStride, chunkStride, weights, acc, to);
  else
    sumChunksAvx512<false>(centre, tapStride, planeStride, chunkStride, weights, acc, to);
}

void GaussianPairSums::sumAlongRow(const float* centre, ptrdiff_t planeStride,
                                   const Weights& weights, float* acc, const Destination& to) {
  settleFullBatch();
  if (blends(weights))
    sumAlongRowAvx512<true>(centre, planeStride, weights, acc, to);
  else
    sumAlongRowAvx512<false>(centre, planeStride, weights, acc, to);
}

void GaussianPairSums::sumChunkRowPair(const float* centre, ptrdiff_t tapStride,
                                       ptrdiff_t planeStride, const ChunkWeights& weights,
                                       float* acc, float* nextAcc, uint8_t* out, uint8_t* nextOut,
                                       ptrdiff_t laneBytes, uint16_t storedLanes, FlatRun* run) {
  settleFullBatch();
  if (weights.lesserBits != 0)
    sumChunkRowPairAvx512<true>(centre, tapStride, planeStride, weights, acc, nextAcc, out, nextOut,
                                laneBytes, storedLanes, run);
  else
    sumChunkRowPairAvx512<false>(centre, tapStride, planeStride, weights, acc, nextAcc, out,
                                 nextOut, laneBytes, storedLanes, run);
}

void GaussianPairSums::sumChunk(const float* centre, ptrdiff_t tapStride, ptrdiff_t planeStride,
                                const ChunkWeights& weights, float* acc, uint8_t* out,
                                ptrdiff_t laneBytes, uint16_t storedLanes) {
  settleFullBatch();
  if (weights.lesserBits != 0)
    sumChunkAvx512<true>(centre, tapStride, planeStride, weights, acc, out, laneBytes, storedLanes);
  else
    sumChunkAvx512<false>(centre, tapStride, planeStride, weights, acc, out, laneBytes,
                          storedLanes);
}

void GaussianPairSums::settle() {
  if (tPending.count > 0) settlePending();
}
