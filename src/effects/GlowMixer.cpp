#include "effects/GlowMixer.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kLanes = 8;

using Float8 = float __attribute__((vector_size(kLanes * sizeof(float))));
using Double8 = double __attribute__((vector_size(kLanes * sizeof(double))));
using Int8 = int32_t __attribute__((vector_size(kLanes * sizeof(int32_t))));
using Word8 = uint32_t __attribute__((vector_size(kLanes * sizeof(uint32_t))));

// float(v ÷ 255.0) for each byte v: a blur byte as the glow reads it.
const std::array<float, 256>& byteFractions() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> values{};
    for (size_t v = 0; v < values.size(); ++v)
      values[v] = float(double(v) / 255.0);
    return values;
  }();
  return table;
}

[[gnu::always_inline]] inline Double8 wide(Float8 v) {
  return __builtin_convertvector(v, Double8);
}

[[gnu::always_inline]] inline Float8 narrow(Double8 v) {
  return __builtin_convertvector(v, Float8);
}

// float(double(v) × k) in every lane.
[[gnu::always_inline]] inline Float8 timesInDouble(Float8 v, double k) {
  return narrow(wide(v) * k);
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
  uint32_t from[kLanes] = {}, blurred[kLanes] = {};
  for (int l = 0; l < lanes; ++l) {
    std::memcpy(&from[l], source + size_t(l) * sourceStep, 4);
    std::memcpy(&blurred[l], sums + size_t(l) * 4, 4);
  }
  Word8 s, b;
  std::memcpy(&s, from, sizeof s);
  std::memcpy(&b, blurred, sizeof b);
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
  uint32_t out[kLanes];
  std::memcpy(out, &words, sizeof out);
  for (int l = 0; l < lanes; ++l)
    std::memcpy(target + size_t(l) * targetStep, &out[l], 4);
}

// The blur's fractions of eight lanes, looked up per lane.
[[gnu::always_inline]] inline Float8 fractionsOf(Int8 bytes) {
  const std::array<float, 256>& fraction = byteFractions();
  Float8 values;
  for (int l = 0; l < kLanes; ++l)
    values[l] = fraction[size_t(bytes[l])];
  return values;
}

// base + tinted glow per channel, as the grey and tinted glows' pixel formula.
[[gnu::always_inline]] inline Word8 tintedWords(const GlowMixer::Tints& t, const EightPixels& p) {
  const Int8 sum = p.source[0] + p.source[1] + p.source[2];
  Float8 base;
  for (int l = 0; l < kLanes; ++l)
    base[l] = t.base[size_t(sum[l])];
  const Float8 m =
      (fractionsOf(p.blur[0]) + fractionsOf(p.blur[1]) + fractionsOf(p.blur[2])) / 3.0f;
  Float8 channels[3];
  for (int c = 0; c < 3; ++c) {
    Double8 glow = wide(m) * t.tint[c];
    if (t.roundsTint[c]) glow = wide(narrow(glow));
    if (t.roundsSteps[c]) {
      glow = wide(narrow(glow * t.amount));
      glow = wide(narrow(glow * t.gain));
    } else {
      glow = glow * t.amount * t.gain;
    }
    channels[c] = base + narrow(glow + t.offset);
  }
  return storedWords(p.alpha, channels);
}

// The vivid glow: the source contrasted and saturated twice over, scaled, plus the scaled blur.
[[gnu::always_inline]] inline Word8 vividWords(const GlowMixer::Vivid& v, const EightPixels& p) {
  constexpr float k = 1.0f / 255.0f;
  Float8 c[3];
  for (int i = 0; i < 3; ++i)
    c[i] = (__builtin_convertvector(p.source[i], Float8) * k - 0.5f) * 2.0f + 0.5f;
  const Float8 L = narrow(0.33 * wide(c[0]) + 0.59 * wide(c[1]) + 0.11 * wide(c[2]));
  Float8 channels[3];
  for (int i = 0; i < 3; ++i) {
    const Float8 base = timesInDouble((c[i] - L) * 2.0f + L, v.brightness);
    Float8 glow;
    for (int l = 0; l < kLanes; ++l)
      glow[l] = v.glow[size_t(p.blur[i][l])];
    channels[i] = base + glow;
  }
  return storedWords(p.alpha, channels);
}

// Every function the lanes run in is inlined into the callers below, which are compiled for
// the processor's vectors.
[[gnu::always_inline]] inline Word8 mixedWords(const GlowMixer::Tints& t, const EightPixels& p) {
  return tintedWords(t, p);
}

[[gnu::always_inline]] inline Word8 mixedWords(const GlowMixer::Vivid& v, const EightPixels& p) {
  return vividWords(v, p);
}

template <typename Mix>
[[gnu::always_inline]] inline void mixLanes(const Mix& mix, const uint8_t* source,
                                            size_t sourceStep, const uint8_t* sums, uint8_t* target,
                                            size_t targetStep, int count) {
  for (int n = 0; n < count; n += kLanes) {
    const int lanes = std::min(kLanes, count - n);
    const EightPixels p =
        readEight(source + size_t(n) * sourceStep, sourceStep, sums + size_t(n) * 4, lanes);
    writeEight(mixedWords(mix, p), target + size_t(n) * targetStep, targetStep, lanes);
  }
}

__attribute__((target("avx2"))) void mixTintedAvx2(const GlowMixer::Tints& t, const uint8_t* source,
                                                   size_t sourceStep, const uint8_t* sums,
                                                   uint8_t* target, size_t targetStep, int count) {
  mixLanes(t, source, sourceStep, sums, target, targetStep, count);
}

void mixTintedBaseline(const GlowMixer::Tints& t, const uint8_t* source, size_t sourceStep,
                       const uint8_t* sums, uint8_t* target, size_t targetStep, int count) {
  mixLanes(t, source, sourceStep, sums, target, targetStep, count);
}

__attribute__((target("avx2"))) void mixVividAvx2(const GlowMixer::Vivid& v, const uint8_t* source,
                                                  size_t sourceStep, const uint8_t* sums,
                                                  uint8_t* target, size_t targetStep, int count) {
  mixLanes(v, source, sourceStep, sums, target, targetStep, count);
}

void mixVividBaseline(const GlowMixer::Vivid& v, const uint8_t* source, size_t sourceStep,
                      const uint8_t* sums, uint8_t* target, size_t targetStep, int count) {
  mixLanes(v, source, sourceStep, sums, target, targetStep, count);
}

bool hasAvx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

} // namespace

void GlowMixer::reset(int type, double brightness, double glowAmount) {
  m_kind = Kind::None;
  if (type == 0) {
    m_kind = Kind::Vivid;
    m_vivid.brightness = brightness;
    const std::array<float, 256>& fraction = byteFractions();
    for (size_t v = 0; v < 256; ++v)
      m_vivid.glow[v] = float(double(fraction[v]) * glowAmount);
    return;
  }
  if (type != 1 && type != 3 && type != 4) return;
  m_kind = Kind::Tinted;
  Tints& t = m_tints;
  t.amount = glowAmount;
  if (type == 1) {
    // float(double(2m) × amount): doubling a float is exact, the rest steps of one.
    t.tint = {2.0, 2.0, 2.0};
    t.roundsTint = t.roundsSteps = {true, true, true};
    t.gain = 1.0;
    t.offset = 0.0;
  } else {
    // The tinted glows' pixel form is compiled with red and green side by side in double
    // lanes that round once, at the end (yellow's green also after its tint), and blue
    // alone, rounding every product to float: the stored bytes are those steps'. Pink's
    // steps are left to its pixel form.
    t.roundsTint = {false, type == 4, true};
    t.roundsSteps = {false, false, true};
    if (type == 3) {
      t.tint = {99.0 / 255.0, 44.0 / 255.0, 1.0 / 255.0};
      t.gain = 2.8;
    } else {
      // Yellow's blue glow is 0.3 alone: a tint of 0 leaves just the offset.
      t.tint = {1.0, 158.0 / 255.0, 0.0};
      t.gain = 1.6;
    }
    t.offset = 0.3;
  }
  for (size_t sum = 0; sum < t.base.size(); ++sum) {
    const float L = float(double(sum) / 255.0 / 3.0);
    const float scaled = float(double(L) * brightness);
    if (type == 1) {
      t.base[sum] = scaled;
      continue;
    }
    const float a = float(double(scaled) * 0.7);
    t.base[sum] = type == 3 ? (a - 0.5f) * 2.0f + 0.5f : (a - 0.5f) * 1.4f + 0.5f;
  }
}

void GlowMixer::mixRow(const uint8_t* source, size_t sourceStep, const uint8_t* sums,
                       uint8_t* target, size_t targetStep, int count) const {
  if (m_kind == Kind::Tinted) {
    (hasAvx2() ? mixTintedAvx2 : mixTintedBaseline)(m_tints, source, sourceStep, sums, target,
                                                    targetStep, count);
  } else if (m_kind == Kind::Vivid) {
    (hasAvx2() ? mixVividAvx2 : mixVividBaseline)(m_vivid, source, sourceStep, sums, target,
                                                  targetStep, count);
  }
}
