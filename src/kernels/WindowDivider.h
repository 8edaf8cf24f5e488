#pragma once

#include <cstdint>

// floor(t / d) by one 64-bit multiply and shift: with m = ceil(2^56 / d) the error term
// t (m d - 2^56) / (d 2^56) stays below 1 / d, so the quotient is exact whenever
// t <= 255 d and d <= kMaxDivisor (255 d^2 < 2^56, t m < 2^64): means of byte sums.
class WindowDivider {
public:
  static constexpr uint64_t kMaxDivisor = 16'000'000;

  explicit WindowDivider(uint64_t divisor)
      : m_multiplier(((uint64_t(1) << 56) + divisor - 1) / divisor) {}
  uint64_t divide(uint64_t t) const { return (t * m_multiplier) >> 56; }

private:
  uint64_t m_multiplier;
};
