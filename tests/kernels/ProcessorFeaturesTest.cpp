/*
 * Checks how level names are parsed and that feature queries respect two limits: the allowed level
 * of the process and a cap set at run time. The level tests do not depend on the processor,
 * because they only demand absence above a limit or compare with answers taken before the cap was
 * set.
 */
#include "kernels/ProcessorFeatures.h"

#include <gtest/gtest.h>

using processor_features::Feature;
using processor_features::Level;

TEST(ProcessorFeatures, ParsesTheLevelNamesAndNothingElse) {
  EXPECT_EQ(processor_features::parseLevel("avx512"), Level::avx512);
  EXPECT_EQ(processor_features::parseLevel("avx2"), Level::avx2);
  EXPECT_EQ(processor_features::parseLevel("sse"), Level::sse);
  EXPECT_EQ(processor_features::parseLevel("none"), Level::none);
  // Near misses: wrong case, a prefix, a trailing space and an unlisted variant must not be taken
  // for a level.
  for (const char* text : {"", "AVX2", "avx", "avx512 ", "sse4"})
    EXPECT_FALSE(processor_features::parseLevel(text)) << text;
}

// Run at each level by ctest through LUMISCOPE_SIMD: nothing above the level may show.
TEST(ProcessorFeatures, NoFeatureAboveTheAllowedLevelIsOffered) {
  const Level level = processor_features::allowedLevel();
  // Relies on the order none < sse < avx2 < avx512; at avx512 this test checks nothing.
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

// The cap hides the features above it from every question, and lifting it gives back what the
// allowed level offers.
TEST(ProcessorFeatures, TheCapHidesEveryFeatureAboveItUntilLifted) {
  struct Asked {
    Level level;
    bool (*offered)();
  };
  const Asked questions[] = {
      {Level::sse, [] { return processor_features::has(Feature::ssse3); }},
      {Level::avx2, [] { return processor_features::has(Feature::avx2); }},
      {Level::avx2, [] { return processor_features::has(Feature::fma); }},
      {Level::avx2, [] { return processor_features::has(Feature::bmi2); }},
      {Level::avx512, [] { return processor_features::has(Feature::avx512f); }},
      {Level::avx512, processor_features::hasAvx512BwVl},
      {Level::avx512, processor_features::hasAvx512BwVlDq},
      {Level::avx512, processor_features::hasAvx512Vbmi},
  };
  // Taken before the first cap, since the processor may lack a feature: a cap can hide an offered
  // feature but never add one.
  bool uncapped[std::size(questions)];
  for (size_t i = 0; i < std::size(questions); ++i)
    uncapped[i] = questions[i].offered();
  // Ends with the top level, which must bring back the uncapped answers after none has hidden them
  // all.
  for (Level cap : {Level::avx2, Level::sse, Level::none, Level::avx512}) {
    processor_features::setLevelCap(cap);
    for (size_t i = 0; i < std::size(questions); ++i)
      EXPECT_EQ(questions[i].offered(), uncapped[i] && questions[i].level <= cap)
          << "question " << i << " under the cap " << int(cap);
  }
  processor_features::setLevelCap(Level::avx512);
}
