/*
 * Computes cosines and exponentials of float arrays eight, four or one at a time, choosing the
 * road afresh on each call. The four-wide loops are taken when the processor has their
 * instructions and a one-time sweep matched std::cos and std::exp bit for bit; the eight-wide ones
 * need that and the same two tests of their own. Each wider loop hands its leftover values to the
 * next narrower one, and a group holding a value outside the fast range goes whole to the
 * one-by-one loop. The sweep runs the wide instructions itself, so the feature test has to precede
 * it. Outside x86-64 just the one-by-one loops are built.
 */
#include "kernels/FloatMathLanes.h"

#include "kernels/ProcessorFeatures.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
// Compiles single functions for AVX2 and FMA while the rest of the file keeps the build's own
// target. A function marked so may run only once the processor is known to have both features.
#define LUMI_FMA_LANES __attribute__((target("avx2,fma")))
#endif

namespace float_math_lanes {
namespace {

// Serves both as the fallback and as the reference that lanesMatchLibrary compares the lanes with.
void cosinesOneByOne(const float* x, float* out, size_t count) {
  for (size_t i = 0; i < count; ++i)
    out[i] = std::cos(x[i]);
}

void exponentialsOneByOne(const float* x, float* out, size_t count) {
  for (size_t i = 0; i < count; ++i)
    out[i] = std::exp(x[i]);
}

#if defined(__x86_64__)

// Copies the bit pattern as it stands, so a constant is exact to its last bit; a cast would
// convert the integer's value instead.
double bitsToDouble(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// ---- cosine: the argument reduced by multiples of π/2, then a sine or cosine polynomial ----

struct CosineConstants {
  double halfPiInverse = bitsToDouble(0x41645f306dc9c883); // 2^24 × 2/π
  // The nearest double to π/2, about 6e-17 off. Below 120 the quadrant number stays within 76, so
  // the reduction adds less than 5e-15 of error from this constant.
  double halfPi = bitsToDouble(0x3ff921fb54442d18);
  // The cosine polynomial of quadrants 0 and 1 (quadrants 2 and 3 negate it) and the sine
  // polynomial, each by the power of x² it multiplies.
  double cos0 = 1.0, cos1 = bitsToDouble(0xbfdffffffd0c621c),
         cos2 = bitsToDouble(0x3fa55553e1068f19);
  double cos3 = bitsToDouble(0xbf56c087e89a359d), cos4 = bitsToDouble(0x3ef99343027bf8c3);
  // The sine's first coefficient is 1 and has no field: fourCosines adds the reduced argument
  // itself.
  double sin1 = bitsToDouble(0xbfc555545995a603), sin2 = bitsToDouble(0x3f81107605230bc4);
  double sin3 = bitsToDouble(0xbf2994eb3774cf24);
};

// The top twelve bits of |x| below the sign: exponent and three mantissa bits.
LUMI_FMA_LANES inline __m128i absTop12(__m128 x) {
  // With the sign gone, these integers order as the magnitudes do, and infinities and NaN come out
  // above every finite value, so one integer compare finds all lanes outside a range.
  return _mm_and_si128(_mm_srli_epi32(_mm_castps_si128(x), 20), _mm_set1_epi32(0x7ff));
}

// Lanes of `mask` chosen from `whereSet`, the rest from `otherwise`.
LUMI_FMA_LANES inline __m256d chosen(__m256d mask, __m256d whereSet, __m256d otherwise) {
  // The intrinsic takes the unset choice first and looks at just the top bit of each 64-bit lane.
  return _mm256_blendv_pd(otherwise, whereSet, mask);
}

LUMI_FMA_LANES inline __m256d chosenConstant(__m256d mask, double whereSet, double otherwise) {
  return chosen(mask, _mm256_set1_pd(whereSet), _mm256_set1_pd(otherwise));
}

// 64-bit lanes all ones where bit `bit` of the 32-bit quadrant number is set.
LUMI_FMA_LANES inline __m256d quadrantBitMask(__m128i n, int bit) {
  // Comparing with `bit` itself gives 32 one bits or none; the sign-extending conversion then
  // fills all 64. It holds for negative quadrants too: -1 in two's complement has bits 1 and 2
  // set, like quadrant 3.
  const __m128i set = _mm_cmpeq_epi32(_mm_and_si128(n, _mm_set1_epi32(bit)), _mm_set1_epi32(bit));
  return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(set));
}

// The cosine of four floats below 120 in magnitude (and not tiny).
LUMI_FMA_LANES __m128 fourCosines(__m128 xf) {
  static const CosineConstants k;
  const __m256d x = _mm256_cvtps_pd(xf);
  const __m256d r = _mm256_mul_pd(x, _mm256_set1_pd(k.halfPiInverse));
  // Rounds to the nearest quadrant in fixed point with 24 fraction bits: adding 0x800000 is adding
  // a half, and the arithmetic shift then floors. For x = 2, r is about 1.273 × 2^24, which gives
  // n = 1. At 120 r is about 1.28e9, still within 32 bits.
  const __m128i n =
      _mm_srai_epi32(_mm_add_epi32(_mm256_cvttpd_epi32(r), _mm_set1_epi32(0x800000)), 24);
  // x - n × π/2 with a single rounding. For x = 2 this leaves about 0.4292.
  const __m256d reduced = _mm256_fnmadd_pd(_mm256_cvtepi32_pd(n), _mm256_set1_pd(k.halfPi), x);
  const __m256d x2 = _mm256_mul_pd(reduced, reduced);
  const __m256d odd = quadrantBitMask(n, 1);
  const __m256d second = quadrantBitMask(n, 2);

  // Even quadrants: the cosine polynomial, negated from quadrant 2 on.
  const __m256d x4 = _mm256_mul_pd(x2, x2);
  // Negating every coefficient gives the same bits as negating the finished polynomial. The
  // grouping of the terms below matters: another order rounds differently, and a difference met by
  // lanesMatchLibrary turns the lanes off.
  const __m256d c01 = _mm256_fmadd_pd(x2, chosenConstant(second, -k.cos1, k.cos1),
                                      chosenConstant(second, -k.cos0, k.cos0));
  const __m256d c34 = _mm256_fmadd_pd(x2, chosenConstant(second, -k.cos4, k.cos4),
                                      chosenConstant(second, -k.cos3, k.cos3));
  const __m256d x6 = _mm256_mul_pd(x2, x4);
  const __m256d c012 = _mm256_fmadd_pd(x4, chosenConstant(second, -k.cos2, k.cos2), c01);
  const __m256d cosine = _mm256_fmadd_pd(c34, x6, c012);

  // Odd quadrants: the sine polynomial of ±x, negative in quadrants 1 and 2.
  const __m256d negative = _mm256_xor_pd(odd, second);
  // The sign goes into the argument, since sine is odd. For x = 2, quadrant 1 is odd and below 2,
  // so the result is sin(-0.4292), about -0.4161, which is cos 2.
  const __m256d xs = _mm256_mul_pd(reduced, chosenConstant(negative, -1.0, 1.0));
  const __m256d s23 = _mm256_fmadd_pd(x2, _mm256_set1_pd(k.sin3), _mm256_set1_pd(k.sin2));
  const __m256d x3 = _mm256_mul_pd(x2, xs);
  const __m256d x7 = _mm256_mul_pd(x2, x3);
  const __m256d s1 = _mm256_fmadd_pd(x3, _mm256_set1_pd(k.sin1), xs);
  const __m256d sine = _mm256_fmadd_pd(s23, x7, s1);

  // Both polynomials are computed for every lane, and bit 0 of its quadrant picks one.
  return _mm256_cvtpd_ps(chosen(odd, sine, cosine));
}

// Each group is loaded before its results are stored, so `x` and `out` may be the same array,
// though not arrays that overlap at an offset.
LUMI_FMA_LANES void cosinesInLanes(const float* x, float* out, size_t count) {
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128 xf = _mm_loadu_ps(x + i);
    // The compare below works in steps of three mantissa bits: 0x42f is the top of 120.0f, so
    // anything above 0x42e is 120 or more.
    const __m128i top = absTop12(xf);
    // 120 and beyond (and NaN, infinities) take the library's slow reduction.
    if (_mm_movemask_epi8(_mm_cmpgt_epi32(top, _mm_set1_epi32(0x42e)))) {
      // One such lane sends all four to the library, which costs time but leaves the other three
      // results the same.
      cosinesOneByOne(x + i, out + i, 4);
      continue;
    }
    // 0x398 is the top of 2^-12. Below it x²/2 is less than 2^-25, half the gap between 1 and the
    // float beneath it, so the cosine rounds to exactly 1.
    const __m128 tiny = _mm_castsi128_ps(_mm_cmplt_epi32(top, _mm_set1_epi32(0x398)));
    _mm_storeu_ps(out + i, _mm_blendv_ps(fourCosines(xf), _mm_set1_ps(1.0f), tiny));
  }
  cosinesOneByOne(x + i, out + i, count - i);
}

// ---- exponential: 2^(k/32) from a table times a polynomial of the remainder ----

struct ExponentialConstants {
  double scaledInverseLn2 = bitsToDouble(0x40471547652b82fe); // 32 / ln 2
  // Adding this to a small number pushes its fraction out of the mantissa. The factor 1.5 rather
  // than 1 keeps the sum in the same power of two for negative numbers as well.
  double roundingShift = bitsToDouble(0x4338000000000000);    // 1.5 × 2^52
  double poly0 = bitsToDouble(0x3ebc6af84b912394);
  double poly1 = bitsToDouble(0x3f2ebfce50fac4f3);
  double poly2 = bitsToDouble(0x3f962e42ff0c52d6);
};

// 2^(i/32) for i = 0..31, each less i << 47, as bits.
alignas(32) constexpr uint64_t kTwoToTheSteps[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51,
    0x3fef72b83c7d517b, 0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1,
    0x3fef06fe0a31b715, 0x3feef1a7373aa9cb, 0x3feedea64c123422, 0x3feece086061892d,
    0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429, 0x3feea47eb03a5585,
    0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d,
    0x3feee89f995ad3ad, 0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069,
    0x3fef5818dcfba487, 0x3fef7c97337b9b5f, 0x3fefa4afa2a490da, 0x3fefd0765b6e4540};

// The exponential of four floats below about 88 in magnitude.
LUMI_FMA_LANES __m128 fourExponentials(__m128 xf) {
  static const ExponentialConstants k;
  const __m256d x = _mm256_cvtps_pd(xf);
  const __m256d inverse = _mm256_set1_pd(k.scaledInverseLn2);
  const __m256d shift = _mm256_set1_pd(k.roundingShift);
  // The addition rounds x × 32 / ln 2 to the nearest whole k and leaves k in the low mantissa
  // bits; the subtraction two lines on recovers it as a double. The pair is the rounding step and
  // must not be simplified away. For x = 1 the product is about 46.166 and k is 46.
  const __m256d shifted = _mm256_fmadd_pd(inverse, x, shift);
  const __m256i steps = _mm256_castpd_si256(shifted);
  const __m256d rounded = _mm256_sub_pd(shifted, shift);
  // What rounding took away, at most a half in magnitude; about 0.166 for x = 1.
  const __m256d rest = _mm256_fmsub_pd(inverse, x, rounded);
  // The low five bits of k choose the table entry, for negative k too: -1 picks entry 31, and the
  // exponent below then falls by one.
  const __m256i tableBits =
      _mm256_i64gather_epi64(reinterpret_cast<const long long*>(kTwoToTheSteps),
                             _mm256_and_si256(steps, _mm256_set1_epi64x(31)), 8);
  // Shifting by 47 puts k / 32, rounded down, into the exponent field from bit 52, while the low
  // five bits land in the mantissa; the table entries have that amount taken off beforehand. The
  // shift constant's own high bits drop out at the top. For k = 46 entry 14 is used and doubled:
  // 2^(46/32), about 2.7085.
  const __m256d scale =
      _mm256_castsi256_pd(_mm256_add_epi64(tableBits, _mm256_slli_epi64(steps, 47)));
  const __m256d z = _mm256_fmadd_pd(rest, _mm256_set1_pd(k.poly0), _mm256_set1_pd(k.poly1));
  const __m256d rest2 = _mm256_mul_pd(rest, rest);
  // The polynomial approximates 2^(rest/32), split into two halves joined by the last
  // multiply-add. For x = 1 it is about 1.0036, and 2.7085 times that gives 2.7183.
  const __m256d y = _mm256_fmadd_pd(rest, _mm256_set1_pd(k.poly2), _mm256_set1_pd(1.0));
  return _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_fmadd_pd(z, rest2, y), scale));
}

LUMI_FMA_LANES void exponentialsInLanes(const float* x, float* out, size_t count) {
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128 xf = _mm_loadu_ps(x + i);
    // Beyond the fast range (overflow, underflow, NaN, infinities): the library.
    if (_mm_movemask_epi8(_mm_cmpgt_epi32(absTop12(xf), _mm_set1_epi32(0x42a)))) {
      // 0x42b is the top of 88.0f, so the group comes here when any lane is 88 or more in
      // magnitude.
      exponentialsOneByOne(x + i, out + i, 4);
      continue;
    }
    _mm_storeu_ps(out + i, fourExponentials(xf));
  }
  exponentialsOneByOne(x + i, out + i, count - i);
}

// ---- the same, eight at a time in AVX-512 lanes ----

// GCC 12's AVX-512 conversions start from a register it calls uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#define LUMI_WIDE_LANES __attribute__((target("avx2,fma,avx512f,avx512vl,avx512dq")))

// The mask has one bit per lane here, and the blend takes its second value where the bit is set.
LUMI_WIDE_LANES inline __m512d chosenConstant(__mmask8 mask, double whereSet, double otherwise) {
  return _mm512_mask_blend_pd(mask, _mm512_set1_pd(otherwise), _mm512_set1_pd(whereSet));
}

// fourCosines of eight floats.
LUMI_WIDE_LANES __m256 eightCosines(__m256 xf) {
  static const CosineConstants k;
  const __m512d x = _mm512_cvtps_pd(xf);
  const __m512d r = _mm512_mul_pd(x, _mm512_set1_pd(k.halfPiInverse));
  const __m256i n =
      _mm256_srai_epi32(_mm256_add_epi32(_mm512_cvttpd_epi32(r), _mm256_set1_epi32(0x800000)), 24);
  const __m512d reduced = _mm512_fnmadd_pd(_mm512_cvtepi32_pd(n), _mm512_set1_pd(k.halfPi), x);
  const __m512d x2 = _mm512_mul_pd(reduced, reduced);
  const __mmask8 odd = _mm256_test_epi32_mask(n, _mm256_set1_epi32(1));
  const __mmask8 second = _mm256_test_epi32_mask(n, _mm256_set1_epi32(2));

  const __m512d x4 = _mm512_mul_pd(x2, x2);
  const __m512d c01 = _mm512_fmadd_pd(x2, chosenConstant(second, -k.cos1, k.cos1),
                                      chosenConstant(second, -k.cos0, k.cos0));
  const __m512d c34 = _mm512_fmadd_pd(x2, chosenConstant(second, -k.cos4, k.cos4),
                                      chosenConstant(second, -k.cos3, k.cos3));
  const __m512d x6 = _mm512_mul_pd(x2, x4);
  const __m512d c012 = _mm512_fmadd_pd(x4, chosenConstant(second, -k.cos2, k.cos2), c01);
  const __m512d cosine = _mm512_fmadd_pd(c34, x6, c012);

  const __mmask8 negative = odd ^ second;
  const __m512d xs = _mm512_mul_pd(reduced, chosenConstant(negative, -1.0, 1.0));
  const __m512d s23 = _mm512_fmadd_pd(x2, _mm512_set1_pd(k.sin3), _mm512_set1_pd(k.sin2));
  const __m512d x3 = _mm512_mul_pd(x2, xs);
  const __m512d x7 = _mm512_mul_pd(x2, x3);
  const __m512d s1 = _mm512_fmadd_pd(x3, _mm512_set1_pd(k.sin1), xs);
  const __m512d sine = _mm512_fmadd_pd(s23, x7, s1);

  return _mm512_cvtpd_ps(_mm512_mask_blend_pd(odd, cosine, sine));
}

// fourExponentials of eight floats.
LUMI_WIDE_LANES __m256 eightExponentials(__m256 xf) {
  static const ExponentialConstants k;
  const __m512d x = _mm512_cvtps_pd(xf);
  const __m512d inverse = _mm512_set1_pd(k.scaledInverseLn2);
  const __m512d shift = _mm512_set1_pd(k.roundingShift);
  const __m512d shifted = _mm512_fmadd_pd(inverse, x, shift);
  const __m512i steps = _mm512_castpd_si512(shifted);
  const __m512d rounded = _mm512_sub_pd(shifted, shift);
  const __m512d rest = _mm512_fmsub_pd(inverse, x, rounded);
  // This gather takes the indices before the table, the reverse of the four-wide one.
  const __m512i tableBits =
      _mm512_i64gather_epi64(_mm512_and_si512(steps, _mm512_set1_epi64(31)), kTwoToTheSteps, 8);
  const __m512d scale =
      _mm512_castsi512_pd(_mm512_add_epi64(tableBits, _mm512_slli_epi64(steps, 47)));
  const __m512d z = _mm512_fmadd_pd(rest, _mm512_set1_pd(k.poly0), _mm512_set1_pd(k.poly1));
  const __m512d rest2 = _mm512_mul_pd(rest, rest);
  const __m512d y = _mm512_fmadd_pd(rest, _mm512_set1_pd(k.poly2), _mm512_set1_pd(1.0));
  return _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_fmadd_pd(z, rest2, y), scale));
}

// The top twelve bits of |x| below the sign, eight at a time.
LUMI_WIDE_LANES inline __m256i absTop12Of8(__m256 x) {
  return _mm256_and_si256(_mm256_srli_epi32(_mm256_castps_si256(x), 20), _mm256_set1_epi32(0x7ff));
}

// cosinesInLanes eight at a time; the rest four at a time.
LUMI_WIDE_LANES void cosinesInWideLanes(const float* x, float* out, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 xf = _mm256_loadu_ps(x + i);
    const __m256i top = absTop12Of8(xf);
    if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(top, _mm256_set1_epi32(0x42e)))) {
      cosinesOneByOne(x + i, out + i, 8);
      continue;
    }
    // The operands are swapped because AVX2 has a greater-than compare for integers but no
    // less-than.
    const __m256 tiny = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(0x398), top));
    _mm256_storeu_ps(out + i, _mm256_blendv_ps(eightCosines(xf), _mm256_set1_ps(1.0f), tiny));
  }
  // At most seven values are left: of 15, eight go here, four in cosinesInLanes and three one by
  // one.
  cosinesInLanes(x + i, out + i, count - i);
}

LUMI_WIDE_LANES void exponentialsInWideLanes(const float* x, float* out, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 xf = _mm256_loadu_ps(x + i);
    if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(absTop12Of8(xf), _mm256_set1_epi32(0x42a)))) {
      exponentialsOneByOne(x + i, out + i, 8);
      continue;
    }
    _mm256_storeu_ps(out + i, eightExponentials(xf));
  }
  exponentialsInLanes(x + i, out + i, count - i);
}

#pragma GCC diagnostic pop

using Lanes = void (*)(const float*, float*, size_t);

// Whether `cosines` and `exponentials` give the library's results over a sweep of each fast
// range.
bool lanesMatchLibrary(Lanes cosines, Lanes exponentials) {
  // A multiple of both widths, and the sweeps stop short of 120 and 88, so every sample goes
  // through the lanes and none through the library fallback inside them.
  constexpr size_t kCount = 1 << 14;
  auto matches = [](Lanes lanes, Lanes oneByOne, float from, float to) {
    std::vector<float> x(kCount), ours(kCount), library(kCount);
    for (size_t i = 0; i < kCount; ++i)
      x[i] = from + (to - from) * (float(i) / float(kCount - 1));
    lanes(x.data(), ours.data(), kCount);
    oneByOne(x.data(), library.data(), kCount);
    // Compares bits rather than values, so even a zero of the other sign counts as a difference.
    return std::memcmp(ours.data(), library.data(), kCount * sizeof(float)) == 0;
  };
  // One verdict covers both functions: a mismatch in either keeps both off at this width.
  return matches(cosines, cosinesOneByOne, -119.0f, 119.0f) &&
         matches(exponentials, exponentialsOneByOne, -87.0f, 87.0f);
}

// Each width is checked the first time the processor features offer it, so a cap lifted
// later still finds the wider lanes checked.
bool lanesAvailable() {
  // Asked on every call, so a changed level cap takes effect at once.
  if (!processor_features::has(processor_features::Feature::avx2) ||
      !processor_features::has(processor_features::Feature::fma))
    return false;
  // Runs on the first call that gets this far; threads arriving meanwhile wait for it, and the
  // verdict lasts for the life of the process.
  static const bool trusted = lanesMatchLibrary(cosinesInLanes, exponentialsInLanes);
  return trusted;
}

// Does not ask for AVX2 and FMA, which the wide loops and their four-wide tails also use: callers
// must have had true from lanesAvailable first, as `cosines` and `exponentials` do through
// `enabled`.
bool wideLanesAvailable() {
  if (!processor_features::has(processor_features::Feature::avx512f) ||
      !processor_features::has(processor_features::Feature::avx512vl) ||
      !processor_features::has(processor_features::Feature::avx512dq))
    return false;
  static const bool trusted = lanesMatchLibrary(cosinesInWideLanes, exponentialsInWideLanes);
  return trusted;
}

void cosinesInBestLanes(const float* x, float* out, size_t count) {
  if (wideLanesAvailable()) return cosinesInWideLanes(x, out, count);
  cosinesInLanes(x, out, count);
}

void exponentialsInBestLanes(const float* x, float* out, size_t count) {
  if (wideLanesAvailable()) return exponentialsInWideLanes(x, out, count);
  exponentialsInLanes(x, out, count);
}

#else

bool lanesAvailable() {
  return false;
}

#endif

} // namespace

// The first call may run the four-wide sweep and so take far longer than later ones. The answer
// says nothing about the eight-wide lanes.
bool enabled() {
  return lanesAvailable();
}

void cosines(const float* x, float* out, size_t count) {
#if defined(__x86_64__)
  // The best-lanes functions exist on x86-64 alone, hence the condition around a call that
  // `enabled` would already rule out elsewhere.
  if (enabled()) return cosinesInBestLanes(x, out, count);
#endif
  cosinesOneByOne(x, out, count);
}

void exponentials(const float* x, float* out, size_t count) {
#if defined(__x86_64__)
  if (enabled()) return exponentialsInBestLanes(x, out, count);
#endif
  exponentialsOneByOne(x, out, count);
}

} // namespace float_math_lanes
