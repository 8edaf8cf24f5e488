/*
 * Checks how a ranged parameter holds its value, when it counts as changed, how it mirrors a value
 * and how it prints itself.
 */
#include "engine/PostProcessParameter.h"

#include <gtest/gtest.h>

namespace {

TEST(PostProcessParameter, ValueIsTheDefaultUntilSetAndStaysFlaggedAfterAReset) {
  PostProcessParameter p("Amount", 0.0, 1.0, 0.5);
  EXPECT_DOUBLE_EQ(p.value(), 0.5);
  EXPECT_FALSE(p.isChanged());
  p.setValue(0.8);
  EXPECT_DOUBLE_EQ(p.value(), 0.8);
  // The flag records that a value was set, not that it differs from the default.
  p.setValue(p.default_value());
  EXPECT_DOUBLE_EQ(p.value(), 0.5);
  EXPECT_TRUE(p.isChanged());
}

// Storing does not clamp, so a caller that needs 0..100 must limit the 150 itself.
TEST(PostProcessParameter, StoresValuesOutsideItsRangeUnchanged) {
  PostProcessParameter p("Amount", 0.0, 100.0, 50.0);
  p.setValue(150.0);
  EXPECT_DOUBLE_EQ(p.value(), 150.0);
}

TEST(PostProcessParameter, InvertedValueMirrorsInsideTheRange) {
  struct Case {
    double min, max, value;
    float inverted;
  };
  // The mirror is min + max - value: 10 + 20 - 12 = 18.
  for (const Case& c : {Case{0, 100, 30, 70}, Case{10, 20, 12, 18}, Case{-0.4, 0.4, 0.1, -0.1f}}) {
    PostProcessParameter p("P", c.min, c.max, c.min);
    p.setValue(c.value);
    EXPECT_FLOAT_EQ(p.get_inverted_value(), c.inverted) << c.min << ".." << c.max << " " << c.value;
  }
}

TEST(PostProcessParameter, DescriptionListsNameRangeDefaultAndValue) {
  PostProcessParameter p("Contrast", -0.4, 0.4, 0.0);
  p.setValue(0.25);
  // The dash before 0.250000 is the separator, not a minus sign.
  EXPECT_EQ(p.description(), "\nname - Contrast\nmin - -0.400000\nmax - 0.400000\n"
                             "default - 0.000000\nvalue -0.250000\n");
}

} // namespace
