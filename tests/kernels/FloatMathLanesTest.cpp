/*
 * Compares the batch cosine and exponential with std::cos and std::exp bit for bit over one shared
 * set of inputs. Each batch takes the whole array in one call, and the library function is then
 * called per element. The level cap chooses the code path, so it is set before each round and
 * returned to avx512 at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "kernels/FloatMathLanes.h"
#include "kernels/ProcessorFeatures.h"

namespace {

using Batch = void (*)(const float*, float*, size_t);

// Values across the fast ranges and past them, special values mixed in among ordinary ones
// so that groups of four meet both roads, and a count that leaves a remainder.
std::vector<float> sweep() {
  std::vector<float> x;
  for (int i = 0; i <= 200001; ++i)
    x.push_back(-130.0f + 260.0f * float(i) / 200001.0f);
  const float specials[] = {0.0f,
                            -0.0f,
                            1e-30f,
                            -2.4e-4f,
                            0.78539816f,
                            -0.78539816f,
                            119.99f,
                            120.0f,
                            -88.7f,
                            89.0f,
                            -104.0f,
                            std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            1e30f};
  // Each insertion lands beyond the previous one, so earlier specials stay put. Indexes 3, 10, 17,
  // 24 fall on lanes 3, 2, 1, 0 of a group of four. With 200002 + 16 = 200018 values, two are left
  // over.
  for (size_t i = 0; i < std::size(specials); ++i)
    x.insert(x.begin() + std::ptrdiff_t(i * 7 + 3), specials[i]);
  return x;
}

void expectLibraryBits(Batch batch, float (*library)(float)) {
  const std::vector<float> x = sweep();
  std::vector<float> out(x.size());
  batch(x.data(), out.data(), x.size());
  size_t differing = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const float expected = library(x[i]);
    // Comparing bytes tells -0 from 0 and lets a NaN match itself, which == would not. Every
    // mismatch is counted, but just the first five are printed.
    if (std::memcmp(&expected, &out[i], sizeof expected) != 0 && differing++ < 5)
      ADD_FAILURE() << "x = " << x[i] << ": " << out[i] << " instead of " << expected;
  }
  EXPECT_EQ(differing, 0u);
}

float libraryCos(float v) {
  return std::cos(v);
}

float libraryExp(float v) {
  return std::exp(v);
}

TEST(FloatMathLanes, BatchesGiveTheLibrarysBitsOnBothRoads) {
  for (const bool lanes : {true, false}) {
    SCOPED_TRACE(lanes ? "lanes where available" : "one by one");
    processor_features::setLevelCap(lanes ? processor_features::Level::avx512
                                          : processor_features::Level::sse);
    expectLibraryBits(float_math_lanes::cosines, libraryCos);
    expectLibraryBits(float_math_lanes::exponentials, libraryExp);
  }
  processor_features::setLevelCap(processor_features::Level::avx512);
}

TEST(FloatMathLanes, BatchesMayWorkInPlace) {
  std::vector<float> x = sweep();
  // The inputs are overwritten by the call, so the expected values need this copy.
  const std::vector<float> original = x;
  float_math_lanes::cosines(x.data(), x.data(), x.size());
  for (size_t i = 0; i < x.size(); i += 997) {
    const float expected = libraryCos(original[i]);
    EXPECT_EQ(std::memcmp(&x[i], &expected, sizeof expected), 0) << original[i];
  }
}

} // namespace
