/*
 * Checks rectangle arithmetic and affine transforms against small hand-worked cases. Rectangle
 * results are compared exactly. Results of rotations go through a tolerance, since the sine and
 * cosine of a quarter turn are not exact in doubles. The transform tests fix the order convention
 * that drawing code relies on: a step chained later acts on the point first, whereas
 * concatenated() applies its argument last.
 */
#include "platform/graphics/Geometry.h"
#include "platform/graphics/AffineTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace graphics;

namespace {

void expectNear(Point actual, Point expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9);
  EXPECT_NEAR(actual.y, expected.y, 1e-9);
}

} // namespace

// The rectangle r spans x 1 to 5 and y 2 to 5, and the expected values below follow from these
// edges.
TEST(Rect, Helpers) {
  const Rect r(1, 2, 4, 3);
  EXPECT_EQ(Rect(5, 5, -4, -3).standardized(), Rect(1, 2, 4, 3));
  // Edges move outwards to whole numbers: x from 0.5–1.7 to 0–2, and y from -0.2–0.9 to -1–1.
  EXPECT_EQ(Rect(0.5, -0.2, 1.2, 1.1).integral(), Rect(0, -1, 2, 2));
  EXPECT_EQ(r.inset(1, 0.5), Rect(2, 2.5, 2, 2));
  // Taking 3 from both sides of a width of 4 leaves less than nothing, which must count as empty.
  EXPECT_TRUE(r.inset(3, 0).isEmpty());
  EXPECT_EQ(r.intersection(Rect(3, 0, 10, 3)), Rect(3, 2, 2, 1));
  EXPECT_TRUE(r.intersection(Rect(5, 2, 1, 1)).isEmpty()); // touching edges share no area
  EXPECT_EQ(r.united(Rect(0, 0, 1, 1)), Rect(0, 0, 5, 5));
  // An empty rectangle adds nothing. If its origin were included, the union would stretch to (0,
  // 0).
  EXPECT_EQ(r.united(Rect()), r);
  EXPECT_TRUE(r.contains(Point{1, 2}));
  // The left and top edge values belong to the rectangle but x = 5, its far edge, does not.
  EXPECT_FALSE(r.contains(Point{5, 2}));
  EXPECT_TRUE(r.contains(Rect(2, 3, 1, 1)));
  EXPECT_TRUE(Rect(0, 0, 0, 5).isEmpty());
  EXPECT_DOUBLE_EQ(r.midY(), 3.5);
}

TEST(AffineTransform, LaterStepsActFirstInUserSpace) {
  const double quarter = std::numbers::pi / 2;
  // translate, then rotate: the point turns about the origin, then moves.
  expectNear(AffineTransform::identity().translated(10, 0).rotated(quarter).apply(Point{1, 0}),
             Point{10, 1});
  // rotate, then translate: the point moves, then turns.
  expectNear(AffineTransform::identity().rotated(quarter).translated(10, 0).apply(Point{1, 0}),
             Point{0, 11});
  // The origin moves to (1, 1) first and is then scaled to (2, 3). Scaling first would have given
  // (1, 1).
  expectNear(AffineTransform::identity().scaled(2, 3).translated(1, 1).apply(Point{0, 0}),
             Point{2, 3});
  // concatenated: this one first, then the argument.
  const AffineTransform moveThenDouble =
      AffineTransform::makeTranslation(1, 0).concatenated(AffineTransform::makeScale(2, 2));
  // The point goes from (1, 1) to (2, 1) and then to (4, 2). The opposite order would give (3, 2).
  expectNear(moveThenDouble.apply(Point{1, 1}), Point{4, 2});
}

TEST(AffineTransform, InverseAndRectangles) {
  const AffineTransform t = AffineTransform::makeTranslation(3, -2).rotated(0.7).scaled(2, 0.5);
  const Point p{1.25, -4};
  expectNear(t.inverted().apply(t.apply(p)), p);
  EXPECT_TRUE(t.concatenated(t.inverted()).isInvertible());

  const AffineTransform singular = AffineTransform::makeScale(0, 1);
  EXPECT_FALSE(singular.isInvertible());
  // A transform that flattens x has no inverse, and inverted() then returns it unchanged, so
  // callers must ask isInvertible() first.
  EXPECT_EQ(singular.inverted(), singular);

  // Applied to a rectangle, the transform gives the box around the turned corners: [0,2]×[0,1]
  // becomes [-1,0]×[0,2].
  const Rect box = AffineTransform::makeRotation(std::numbers::pi / 2).apply(Rect(0, 0, 2, 1));
  EXPECT_NEAR(box.minX(), -1, 1e-12);
  EXPECT_NEAR(box.width(), 1, 1e-12);
  EXPECT_NEAR(box.height(), 2, 1e-12);
}
