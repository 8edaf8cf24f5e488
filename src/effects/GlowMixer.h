#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The last step of the Gaussian glows: each grid pixel's result bytes from its source pixel and
// the three bytes of its blur, eight pixels at a time, every lane taking the float and double
// steps of the glow's pixel formula in the same order and precision.
class GlowMixer {
public:
  // For glow type 0 (vivid colour), 1 (grey), 3 (sepia) or 4 (yellow); brightness and
  // glowAmount as the look's two parameters. Other types do not mix here.
  void reset(int type, double brightness, double glowAmount);
  // Whether the type is one of the above.
  bool mixes() const { return m_kind != Kind::None; }

  // `count` pixels: source pixel n at source + n × sourceStep, its blur at bytes 1..3 of
  // sums + 4 n, its result at target + n × targetStep.
  void mixRow(const uint8_t* source, size_t sourceStep, const uint8_t* sums, uint8_t* target,
              size_t targetStep, int count) const;

  // The steps the greys and tints take per grid pixel, laid out for the lanes.
  struct Tints {
    // glow of channel c: float(double(m) × tint[c] × amount × gain + offset) in double steps,
    // m the mean of the blur's fractions; the product with the tint rounded to float where
    // roundsTint[c], and each later product too where roundsSteps[c].
    std::array<double, 3> tint{};
    std::array<bool, 3> roundsTint{}, roundsSteps{};
    double amount = 0.0, gain = 1.0, offset = 0.0;
    // The grey base for each sum of the source pixel's three bytes.
    std::array<float, 766> base{};
  };
  struct Vivid {
    double brightness = 0.0;
    // float(double(v ÷ 255) × glowAmount) for each blur byte v.
    std::array<float, 256> glow{};
  };

private:
  enum class Kind { None, Vivid, Tinted };
  Kind m_kind = Kind::None;
  Tints m_tints;
  Vivid m_vivid;
};
