#pragma once

#include <cstddef>

// std::cos and std::exp of many floats at once, with the very results the maths library
// gives them one by one. Where the processor has AVX2 and FMA (where the library takes its
// own fused-multiply-add code) the values go four at a time through double lanes with the
// library's reduction, tables and polynomials, operation for operation; the rare value
// outside their fast ranges goes through the library. Elsewhere, or when a check on first
// use finds any difference from the library, every value goes through the library.
namespace float_math_lanes {

// out[i] = std::cos(x[i]) for i < count.
void cosines(const float* x, float* out, size_t count);

// out[i] = std::exp(x[i]) for i < count.
void exponentials(const float* x, float* out, size_t count);

// Whether the lanes are taken (processor_features::setLevelCap below AVX2 keeps them off, so
// tests can compare both roads; below AVX-512 it keeps the eight-wide lanes off).
bool enabled();

} // namespace float_math_lanes
