#pragma once

#include <cstdint>

// floor(t / d) by one 64-bit multiply and shift, for the window sums of the box blurs:
// with m = ceil(2^56 / d) the error term t (m d - 2^56) / (d 2^56) stays below 1 / d
// whenever t < 255 d and 255 d^2 < 2^56, and t m stays below 2^64.
class WindowDivider {
public:
  static constexpr uint64_t kMaxDivisor = 16'000'000;
  explicit WindowDivider(uint64_t divisor)
      : multiplier_(((uint64_t(1) << 56) + divisor - 1) / divisor) {}
  uint32_t divide(uint32_t t) const { return static_cast<uint32_t>((t * multiplier_) >> 56); }

private:
  uint64_t multiplier_;
};
