#include "effects/GlowMixer.h"

#include "effects/lanes/Avx2Lanes.h"
#include "kernels/ProcessorFeatures.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

// The lane helpers pass vectors by value but are always inlined into the functions compiled
// for those vectors: the calling convention the compiler warns of never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

constexpr int kLanes = 8;
constexpr int kNone = -1, kVivid = 0, kGrey = 1, kSepia = 3, kYellow = 4, kPink = 5;

using Float8 = float __attribute__((vector_size(kLanes * sizeof(float))));
using Float4 = float __attribute__((vector_size(4 * sizeof(float))));
using Double4 = double __attribute__((vector_size(4 * sizeof(double))));
// Eight doubles in one vector: only in functions compiled for AVX-512.
using Double8 = double __attribute__((vector_size(kLanes * sizeof(double))));
using Int8 = int32_t __attribute__((vector_size(kLanes * sizeof(int32_t))));
using Word8 = uint32_t __attribute__((vector_size(kLanes * sizeof(uint32_t))));

// Eight lanes in double, as two halves of four: each half fits one AVX2 register. With AVX-512
// the lanes are one Double8 instead; the helpers below take either (D).
struct Doubles {
  Double4 low, high;
};

template <class D> [[gnu::always_inline]] inline D wide(Float8 v) {
  if constexpr (std::is_same_v<D, Double8>)
    return __builtin_convertvector(v, Double8);
  else
    return {__builtin_convertvector(__builtin_shufflevector(v, v, 0, 1, 2, 3), Double4),
            __builtin_convertvector(__builtin_shufflevector(v, v, 4, 5, 6, 7), Double4)};
}

template <class D> [[gnu::always_inline]] inline D wideInts(Int8 v) {
  if constexpr (std::is_same_v<D, Double8>)
    return __builtin_convertvector(v, Double8);
  else
    return {__builtin_convertvector(__builtin_shufflevector(v, v, 0, 1, 2, 3), Double4),
            __builtin_convertvector(__builtin_shufflevector(v, v, 4, 5, 6, 7), Double4)};
}

[[gnu::always_inline]] inline Float8 narrow(Double8 v) {
  return __builtin_convertvector(v, Float8);
}

[[gnu::always_inline]] inline Float8 narrow(Doubles v) {
  const Float4 low = __builtin_convertvector(v.low, Float4);
  const Float4 high = __builtin_convertvector(v.high, Float4);
  return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}

[[gnu::always_inline]] inline Doubles operator*(Doubles v, double k) {
  return {v.low * k, v.high * k};
}

[[gnu::always_inline]] inline Doubles operator*(double k, Doubles v) {
  return {k * v.low, k * v.high};
}

[[gnu::always_inline]] inline Doubles operator+(Doubles v, double k) {
  return {v.low + k, v.high + k};
}

[[gnu::always_inline]] inline Doubles operator+(Doubles a, Doubles b) {
  return {a.low + b.low, a.high + b.high};
}

// float(double(v) × k) in every lane.
template <class D> [[gnu::always_inline]] inline Float8 timesInDouble(Float8 v, double k) {
  return narrow(wide<D>(v) * k);
}

// channelByte in every lane: clamped to 0 .. 1 (NaN to 0), scaled to 255 and truncated.
[[gnu::always_inline]] inline Word8 channelBytes(Float8 v) {
  const Float8 zero = {};
  const Float8 one = zero + 1.0f;
  Float8 clamped = v > 1.0f ? one : v;
  clamped = v > 0.0f ? clamped : zero;
  return Word8(__builtin_convertvector(clamped * 255.0f, Int8));
}

// The stored pixels of eight lanes: the alpha byte, then the channels, all 0 where it is 0.
[[gnu::always_inline]] inline Word8 storedWords(Word8 alpha, const Float8 (&channels)[3]) {
  Word8 words = alpha;
  for (int c = 0; c < 3; ++c)
    words |= channelBytes(channels[c]) << (8 * (c + 1));
  return alpha == 0 ? Word8{} : words;
}

struct EightPixels {
  Word8 alpha;
  Int8 source[3]; // the source pixel's channel bytes
  Int8 blur[3];   // the blur's bytes
};

// Reads eight pixels as mixRow lays them out; lanes past `lanes` read as zeros.
[[gnu::always_inline]] inline EightPixels readEight(const uint8_t* source, size_t sourceStep,
                                                    const uint8_t* sums, int lanes) {
  Word8 s = {}, b = {};
  if (lanes == kLanes && sourceStep == 4) {
    std::memcpy(&s, source, sizeof s);
    std::memcpy(&b, sums, sizeof b);
  } else {
    uint32_t from[kLanes] = {}, blurred[kLanes] = {};
    for (int l = 0; l < lanes; ++l) {
      std::memcpy(&from[l], source + size_t(l) * sourceStep, 4);
      std::memcpy(&blurred[l], sums + size_t(l) * 4, 4);
    }
    std::memcpy(&s, from, sizeof s);
    std::memcpy(&b, blurred, sizeof b);
  }
  EightPixels p;
  p.alpha = s & 0xff;
  for (int c = 0; c < 3; ++c) {
    p.source[c] = Int8((s >> (8 * (c + 1))) & 0xff);
    p.blur[c] = Int8((b >> (8 * (c + 1))) & 0xff);
  }
  return p;
}

[[gnu::always_inline]] inline void writeEight(Word8 words, uint8_t* target, size_t targetStep,
                                              int lanes) {
  if (lanes == kLanes && targetStep == 4) {
    std::memcpy(target, &words, sizeof words);
    return;
  }
  uint32_t out[kLanes];
  std::memcpy(out, &words, sizeof out);
  for (int l = 0; l < lanes; ++l)
    std::memcpy(target + size_t(l) * targetStep, &out[l], 4);
}

// float(double(v) × (1 ÷ 255.0)) is float(v ÷ 255.0) for every byte v.
constexpr bool fractionsByProduct() {
  for (int v = 0; v < 256; ++v)
    if (float(double(v) * (1.0 / 255.0)) != float(double(v) / 255.0)) return false;
  return true;
}
static_assert(fractionsByProduct());

// The blur's fractions of eight lanes, float(v ÷ 255.0), by a product in double lanes.
template <class D> [[gnu::always_inline]] inline Float8 fractionsOf(Int8 bytes) {
  return narrow(wideInts<D>(bytes) * (1.0 / 255.0));
}

// One channel's glow from the mean m of the blur's fractions, rounding to float where the
// pixel form does (GlowMixer::Tints).
template <class D, bool RoundsTint, bool RoundsSteps>
[[gnu::always_inline]] inline Float8 tintedGlow(Float8 m, const GlowMixer::Tints& t, int c) {
  D glow = wide<D>(m) * t.tint[c];
  if constexpr (RoundsTint) glow = wide<D>(narrow(glow));
  if constexpr (RoundsSteps) {
    glow = wide<D>(narrow(glow * t.amount));
    glow = wide<D>(narrow(glow * t.gain));
  } else {
    glow = glow * t.amount * t.gain;
  }
  return narrow(glow + t.offset);
}

// float(double(s) × (1 ÷ 765.0)) is float(s ÷ 255.0 ÷ 3.0), the lightness, for every sum s of
// three bytes.
constexpr bool lightnessByProduct() {
  for (int sum = 0; sum < 766; ++sum)
    if (float(double(sum) * (1.0 / 765.0)) != float(double(sum) / 255.0 / 3.0)) return false;
  return true;
}
static_assert(lightnessByProduct());

// The grey base from the sum of the source pixel's three bytes: its lightness scaled by the
// brightness, and for the tinted glows by 0.7 again and contrasted.
template <int Kind, class D>
[[gnu::always_inline]] inline Float8 greyBase(const GlowMixer::Tints& t, Int8 sum) {
  const Float8 scaled = timesInDouble<D>(narrow(wideInts<D>(sum) * (1.0 / 765.0)), t.brightness);
  if constexpr (Kind == kGrey) return scaled;
  const Float8 a = timesInDouble<D>(scaled, 0.7);
  if constexpr (Kind == kSepia) return (a - 0.5f) * 2.0f + 0.5f;
  return (a - 0.5f) * 1.4f + 0.5f;
}

// The grey base of the source plus the glow of each channel; Kind as GlowMixer's.
template <int Kind, class D>
[[gnu::always_inline]] inline Word8 tintedWords(const GlowMixer::Tints& t, const EightPixels& p) {
  const Int8 sum = p.source[0] + p.source[1] + p.source[2];
  const Float8 base = greyBase<Kind, D>(t, sum);
  const Float8 m =
      (fractionsOf<D>(p.blur[0]) + fractionsOf<D>(p.blur[1]) + fractionsOf<D>(p.blur[2])) / 3.0f;
  Float8 channels[3];
  if constexpr (Kind == kGrey) {
    channels[0] = channels[1] = channels[2] = base + tintedGlow<D, true, true>(m, t, 0);
  } else {
    channels[0] = base + tintedGlow<D, false, false>(m, t, 0);
    channels[1] = base + tintedGlow<D, Kind == kYellow, false>(m, t, 1);
    channels[2] = base + tintedGlow<D, true, true>(m, t, 2);
  }
  return storedWords(p.alpha, channels);
}

// The vivid glow: the source contrasted and saturated twice over, scaled, plus the scaled blur.
template <class D>
[[gnu::always_inline]] inline Word8 vividWords(const GlowMixer::Vivid& v, const EightPixels& p) {
  constexpr float k = 1.0f / 255.0f;
  Float8 c[3];
  for (int i = 0; i < 3; ++i)
    c[i] = (__builtin_convertvector(p.source[i], Float8) * k - 0.5f) * 2.0f + 0.5f;
  const Float8 L = narrow(0.33 * wide<D>(c[0]) + 0.59 * wide<D>(c[1]) + 0.11 * wide<D>(c[2]));
  Float8 channels[3];
  for (int i = 0; i < 3; ++i) {
    const Float8 base = timesInDouble<D>((c[i] - L) * 2.0f + L, v.brightness);
    channels[i] = base + timesInDouble<D>(fractionsOf<D>(p.blur[i]), v.glowAmount);
  }
  return storedWords(p.alpha, channels);
}

// Every function the lanes run in is inlined into the callers below, which are compiled for
// the processor's vectors.
template <int Kind, class D>
[[gnu::always_inline]] inline void
mixLanes(const GlowMixer::Tints& t, const GlowMixer::Vivid& v, const uint8_t* source,
         size_t sourceStep, const uint8_t* sums, uint8_t* target, size_t targetStep, int count) {
  for (int n = 0; n < count; n += kLanes) {
    const int lanes = std::min(kLanes, count - n);
    const EightPixels p =
        readEight(source + size_t(n) * sourceStep, sourceStep, sums + size_t(n) * 4, lanes);
    Word8 words;
    if constexpr (Kind == kVivid)
      words = vividWords<D>(v, p);
    else
      words = tintedWords<Kind, D>(t, p);
    writeEight(words, target + size_t(n) * targetStep, targetStep, lanes);
  }
}

using MixRow = void (*)(const GlowMixer::Tints&, const GlowMixer::Vivid&, const uint8_t*, size_t,
                        const uint8_t*, uint8_t*, size_t, int);

template <int Kind>
__attribute__((target("avx512f"))) void
mixRowAvx512(const GlowMixer::Tints& t, const GlowMixer::Vivid& v, const uint8_t* source,
             size_t sourceStep, const uint8_t* sums, uint8_t* target, size_t targetStep,
             int count) {
  mixLanes<Kind, Double8>(t, v, source, sourceStep, sums, target, targetStep, count);
}

template <int Kind>
__attribute__((target("avx2"))) void
mixRowAvx2(const GlowMixer::Tints& t, const GlowMixer::Vivid& v, const uint8_t* source,
           size_t sourceStep, const uint8_t* sums, uint8_t* target, size_t targetStep, int count) {
  mixLanes<Kind, Doubles>(t, v, source, sourceStep, sums, target, targetStep, count);
}

template <int Kind>
void mixRowBaseline(const GlowMixer::Tints& t, const GlowMixer::Vivid& v, const uint8_t* source,
                    size_t sourceStep, const uint8_t* sums, uint8_t* target, size_t targetStep,
                    int count) {
  mixLanes<Kind, Doubles>(t, v, source, sourceStep, sums, target, targetStep, count);
}

// AVX-512 where the processor has it; without AVX2 lanes (switched off in tests) the baseline.
template <int Kind> MixRow mixRowFor() {
  const bool avx512 = processor_features::has(processor_features::Feature::avx512f);
  if (!avx2_lanes::enabled()) return mixRowBaseline<Kind>;
  return avx512 ? mixRowAvx512<Kind> : mixRowAvx2<Kind>;
}

} // namespace

void GlowMixer::reset(int type, double brightness, double glowAmount) {
  m_type = kNone;
  if (type == kVivid) {
    m_type = type;
    m_vivid.brightness = brightness;
    m_vivid.glowAmount = glowAmount;
    return;
  }
  if (type != kGrey && type != kSepia && type != kYellow && type != kPink) return;
  m_type = type;
  Tints& t = m_tints;
  t.amount = glowAmount;
  if (type == kGrey) {
    // float(double(2m) × amount): doubling a float is exact, the rest steps of one.
    t.tint = {2.0, 2.0, 2.0};
    t.gain = 1.0;
    t.offset = 0.0;
  } else if (type == kSepia) {
    t.tint = {99.0 / 255.0, 44.0 / 255.0, 1.0 / 255.0};
    t.gain = 2.8;
    t.offset = 0.3;
  } else {
    // Yellow's blue glow is 0.3 alone: a tint of 0 leaves just the offset.
    t.tint = type == kYellow ? std::array<double, 3>{1.0, 158.0 / 255.0, 0.0}
                             : std::array<double, 3>{245.0 / 255.0, 36.0 / 255.0, 144.0 / 255.0};
    t.gain = 1.6;
    t.offset = 0.3;
  }
  t.brightness = brightness;
}

void GlowMixer::mixRow(const uint8_t* source, size_t sourceStep, const uint8_t* sums,
                       uint8_t* target, size_t targetStep, int count) const {
  MixRow mix = nullptr;
  switch (m_type) {
  case kVivid:
    mix = mixRowFor<kVivid>();
    break;
  case kGrey:
    mix = mixRowFor<kGrey>();
    break;
  case kSepia:
    mix = mixRowFor<kSepia>();
    break;
  case kYellow:
    mix = mixRowFor<kYellow>();
    break;
  case kPink:
    mix = mixRowFor<kPink>();
    break;
  default:
    return;
  }
  mix(m_tints, m_vivid, source, sourceStep, sums, target, targetStep, count);
}
