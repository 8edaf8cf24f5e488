#include "kernels/ProcessorFeatures.h"

#include <gtest/gtest.h>

using processor_features::Feature;
using processor_features::Level;

TEST(ProcessorFeatures, ParsesTheLevelNamesAndNothingElse) {
  EXPECT_EQ(processor_features::parseLevel("avx512"), Level::avx512);
  EXPECT_EQ(processor_features::parseLevel("avx2"), Level::avx2);
  EXPECT_EQ(processor_features::parseLevel("sse"), Level::sse);
  EXPECT_EQ(processor_features::parseLevel("none"), Level::none);
  for (const char* text : {"", "AVX2", "avx", "avx512 ", "sse4"})
    EXPECT_FALSE(processor_features::parseLevel(text)) << text;
}

// Run at each level by ctest through LUMISCOPE_SIMD: nothing above the level may show.
TEST(ProcessorFeatures, NoFeatureAboveTheAllowedLevelIsOffered) {
  const Level level = processor_features::allowedLevel();
  if (level < Level::avx512) {
    EXPECT_FALSE(processor_features::hasAvx512BwVl());
    EXPECT_FALSE(processor_features::has(Feature::avx512f));
    EXPECT_FALSE(processor_features::has(Feature::avx512ifma));
  }
  if (level < Level::avx2) {
    EXPECT_FALSE(processor_features::has(Feature::avx2));
    EXPECT_FALSE(processor_features::has(Feature::fma));
    EXPECT_FALSE(processor_features::has(Feature::bmi2));
  }
  if (level < Level::sse) EXPECT_FALSE(processor_features::has(Feature::ssse3));
}
