#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The last step of the Gaussian glows: each grid pixel's result bytes from its source pixel and
// the three bytes of its blur, eight pixels at a time, every lane taking the float and double
// steps of the glow's pixel formula in the same order and precision.
class GlowMixer {
public:
  // For glow type 0 (vivid colour), 1 (grey) or 3, 4, 5 (sepia, yellow, pink); brightness
  // and glowAmount as the look's two parameters. Other types do not mix here.
  void reset(int type, double brightness, double glowAmount);
  // Whether the type is one of the above.
  bool mixes() const { return m_type >= 0; }

  // `count` pixels: source pixel n at source + n × sourceStep, its blur at bytes 1..3 of
  // sums + 4 n, its result at target + n × targetStep.
  void mixRow(const uint8_t* source, size_t sourceStep, const uint8_t* sums, uint8_t* target,
              size_t targetStep, int count) const;

  // The steps the greys and tints take per grid pixel, laid out for the lanes.
  struct Tints {
    // glow of channel c: float(double(m) × tint[c] × amount × gain + offset) in double steps,
    // m the mean of the blur's fractions. The grey glow rounds every product to float. The
    // tinted glows' pixel form is compiled with red and green side by side in double lanes
    // that round once, at the end (yellow's green also after its tint), and blue alone,
    // rounding every product: the stored bytes are those steps'.
    std::array<double, 3> tint{};
    double amount = 0.0, gain = 1.0, offset = 0.0;
    // The grey base's scale of the source's lightness.
    double brightness = 0.0;
  };
  struct Vivid {
    double brightness = 0.0, glowAmount = 0.0;
  };

private:
  int m_type = -1; // -1: none
  Tints m_tints;
  Vivid m_vivid;
};
