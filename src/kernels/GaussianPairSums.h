#pragma once

#include <cstddef>
#include <cstdint>

// Gaussian tap sums over three float planes (red, green, blue) whose truncation to an integer is
// exactly that of the per-pixel passes' sums (every product rounded to single precision, then
// added tap after tap in kernel order from 0), for about half the arithmetic.
//
// A fast sum F pairs the taps at offsets -d and +d of the symmetric kernel: w(d) x (a + b) with
// the pair's sum exact (whole numbers up to 510) and a fused multiply-add into the sum. Both F
// and the reference sum R lie close to the exact sum X of the float weights times the values:
// with u = 2^-24 and gamma(n) = n u / (1 - n u), a recursive sum of n non-negative terms, each
// step rounding once, is off by at most gamma(n) X. Each of R's 2R + 1 terms goes through one
// rounded product and at most 2R rounded sums (gamma(2R + 1)); each of F's R + 1 terms through
// at most R + 1 fused steps (gamma(R + 1)). So |F - R| <= E = slack(R) x F with slack(R) a
// little above gamma(2R + 2) + gamma(R + 1) + 2u: X <= F (1 + 2 gamma(R + 1)), and the extra
// 2u keeps the rounding of F - E and F + E from crossing a whole number the exact ones do not.
// Along a row (sumAlongRow) F takes one fused step per tap instead, 2R + 1 of them, and its
// slack has gamma(2R + 1) in place of gamma(R + 1).
// Where trunc(F - E) == trunc(F + E), that is trunc(R). The rare lanes where it is not (about one
// in 200 for sums near the middle of the byte range) are summed again the reference way, in
// batches; flat windows, whose sums sit right next to a whole number, take the reference byte of
// their value from a table instead. Taps beyond a lane's own radius weigh 0 in either sum and add
// exactly +0.
class GaussianPairSums {
public:
  static constexpr int kLanes = 16;
  static constexpr int kChunks = 4;

  // The bytes of the reference sums of flat windows at one radius. The sum of v times the kernel
  // truncates to v or to v - 1 (its weights add up to about 1), so one bit per v tells which:
  // bit v % 32 of below[v / 32] set is v - 1.
  struct FlatBytes {
    uint32_t below[8];

    // The byte of v (0 .. 255), plus a half.
    float byteOf(int v) const { return float(v - int((below[v / 32] >> (v % 32)) & 1u)) + 0.5f; }
  };

  // The tap weights of kChunks chunks of kLanes lanes side by side: chunk j's lanes take
  // wide[j], those with bit i of lesserBits[j] set narrow[j]. Each points at offset 0 of a
  // kernel readable over offsets -R .. R (0 beyond its own radius) with w(-d) == w(d).
  struct Weights {
    const float* wide[kChunks];
    const float* narrow[kChunks];
    uint16_t lesserBits[kChunks];
    int R;
    // Of a chunk of one radius (lesserBits 0), or null: the bytes of its flat windows.
    const FlatBytes* flat[kChunks] = {};
  };

  // Where a chunk's bytes go: byte 0 of its lane i at out + j x chunkBytes + i x laneBytes,
  // channel c (plane c) at byte 1 + c. The sums' callers store the bytes of the sums they are
  // handed; lanes those do not decide are rewritten with the reference bytes by settle().
  // Only the lanes set in storedLanes[j] have their bytes stored; the others are left as they
  // are.
  struct Destination {
    uint8_t* out;
    ptrdiff_t laneBytes, chunkBytes;
    uint16_t storedLanes[kChunks];
  };

  // Whether the processor has what the sums need (AVX-512 with fused multiply-add).
  static bool available();

  // Sums of the kChunks chunks around the taps at `centre` (tap d at centre + d x tapStride,
  // plane c at + c x planeStride, chunk j at + j x chunkStride): chunk j's plane c into
  // acc + j x 3 x kLanes + c x kLanes.
  static void sumChunks(const float* centre, ptrdiff_t tapStride, ptrdiff_t planeStride,
                        ptrdiff_t chunkStride, const Weights& weights, float* acc,
                        const Destination& to);
  // The same along a row: tap stride 1, chunk j at + j x kLanes. One fused step per tap, but
  // each load serves every chunk (see the source).
  static void sumAlongRow(const float* centre, ptrdiff_t planeStride, const Weights& weights,
                          float* acc, const Destination& to);

  // The tap weights of one chunk: its lanes take `wide`, those with a bit of lesserBits set
  // `narrow` (as in Weights).
  struct ChunkWeights {
    const float* wide;
    const float* narrow;
    uint16_t lesserBits;
    int R;
    const FlatBytes* flat = nullptr; // as in Weights
  };

  // What a call of sumChunkRowPair leaves for the next one down the same chunk: the lanes of
  // each plane whose window at its second row is flat (all taps one value).
  struct FlatRun {
    const float* nextCentre = nullptr; // the centre of the call it serves
    int R = -1;
    uint16_t lanes[3] = {};
  };

  // One chunk's three planes for the output rows at `centre` and centre + tapStride at once:
  // acc + c x kLanes and nextAcc + c x kLanes, their bytes going to `out` and `nextOut` (lanes
  // laneBytes apart, only storedLanes stored). `run` (or null), kept from call to call down a
  // chunk, spares most of the search for flat windows.
  static void sumChunkRowPair(const float* centre, ptrdiff_t tapStride, ptrdiff_t planeStride,
                              const ChunkWeights& weights, float* acc, float* nextAcc, uint8_t* out,
                              uint8_t* nextOut, ptrdiff_t laneBytes, uint16_t storedLanes,
                              FlatRun* run);
  // The same for the one output row at `centre`.
  static void sumChunk(const float* centre, ptrdiff_t tapStride, ptrdiff_t planeStride,
                       const ChunkWeights& weights, float* acc, uint8_t* out, ptrdiff_t laneBytes,
                       uint16_t storedLanes);

  // Rewrites the bytes of the calling thread's undecided lanes from the reference sums. Call
  // after storing the bytes of every sum handed out, while their taps are still in place. The
  // sums between two calls are summed together over the taps of the greatest radius among
  // them: each must have its taps that far readable.
  static void settle();
};
