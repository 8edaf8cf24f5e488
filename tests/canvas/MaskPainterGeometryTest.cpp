/*
 * Pins the arithmetic of mask painting with plain numbers, without a view or an image. A photo is
 * reduced to a working size, brush settings become a dab with an inner and an outer radius, the
 * outer radius gives the step between dabs, and radius and step decide where a mouse move places
 * them.
 */
#include "canvas/MaskPainterGeometry.h"

#include <gtest/gtest.h>

using canvas::MaskPainterGeometry;
using graphics::Point;
using graphics::Rect;
using graphics::Size;

// The longer side is reduced and the other follows: 1631 * 3 / 4 = 1223.25 becomes 1223, about
// 1.99 million pixels. A reduced side of 0 means the photo keeps its size, as at exactly 2000 *
// 1000.
TEST(MaskPainterGeometry, ReducesLargePhotosToAboutTwoMillionPixels) {
  EXPECT_EQ(MaskPainterGeometry::reducedSide({4000, 3000}), 1631);
  EXPECT_EQ(MaskPainterGeometry::workingSize({4000, 3000}), (Size{1631, 1223}));
  EXPECT_EQ(MaskPainterGeometry::workingSize({3000, 4000}), (Size{1223, 1631}));
  EXPECT_EQ(MaskPainterGeometry::workingSize({2000, 1000}), (Size{2000, 1000}));
  EXPECT_EQ(MaskPainterGeometry::reducedSide({2000, 1000}), 0);
  EXPECT_EQ(MaskPainterGeometry::workingSize({0, 0}), (Size{0, 0}));
}

// The fraction is dropped, 12 / 5 = 2.4 giving 2, and the step never falls below 1.
TEST(MaskPainterGeometry, DabStepIsAFifthOfTheOuterRadius) {
  struct Case {
    double radius;
    unsigned step;
  };
  for (const Case c : {Case{0, 1}, Case{4.9, 1}, Case{5, 1}, Case{12, 2}, Case{30, 6}})
    EXPECT_EQ(MaskPainterGeometry::dabStep(c.radius), c.step) << c.radius;
}

TEST(MaskPainterGeometry, SoftnessWidensTheEdge) {
  const auto soft = MaskPainterGeometry::brushDab(40, 2, 1.0f, 100);
  EXPECT_DOUBLE_EQ(soft.innerRadius, 0);
  EXPECT_DOUBLE_EQ(soft.outerRadius, 20); // r = 10, edge to 2r
  const auto hard = MaskPainterGeometry::brushDab(40, 2, 1.0f, 0);
  EXPECT_DOUBLE_EQ(hard.innerRadius, 10);
  EXPECT_DOUBLE_EQ(hard.outerRadius, 10);
  // The third argument scales the radius: 40 / 1 * 0.5 / 2 = 10. Softness 50 then spreads the edge
  // by half of that to both sides, 5 and 15, and the step is 15 / 5.
  const auto half = MaskPainterGeometry::brushDab(40, 1, 0.5f, 50);
  EXPECT_DOUBLE_EQ(half.innerRadius, 5);
  EXPECT_DOUBLE_EQ(half.outerRadius, 15);
  EXPECT_EQ(half.step, 3u);
  EXPECT_FALSE(MaskPainterGeometry::dabIsVisible(MaskPainterGeometry::brushDab(40, 1, 0.0f, 50)));
  EXPECT_FALSE(MaskPainterGeometry::dabIsVisible(MaskPainterGeometry::brushDab(1, 4, 1.0f, 0)));
}

TEST(MaskPainterGeometry, OpacityActsOncePerPaintStrokeAndSquaredPerEraseDab) {
  // 0.75 equals 1 - 0.5 * 0.5.
  EXPECT_DOUBLE_EQ(MaskPainterGeometry::paintStrokeAlpha(0.5), 0.75);
  EXPECT_DOUBLE_EQ(MaskPainterGeometry::paintStrokeAlpha(1.0), 1.0);
  EXPECT_DOUBLE_EQ(MaskPainterGeometry::eraseDabOpacity(0.5), 0.25);
}

TEST(MaskPainterGeometry, FirstEventDabsOnlyTheEndPoint) {
  const auto s = MaskPainterGeometry::strokeSegment({0, 0}, {50.5, 60.25}, 10, 2);
  EXPECT_FALSE(s.waits);
  ASSERT_EQ(s.dabs.size(), 1u);
  EXPECT_EQ(s.dabs[0], (Point{50.5, 60.25}));
  EXPECT_EQ(s.dirtyRect, (Rect{40, 50, 20, 20}));
}

TEST(MaskPainterGeometry, ShortMovesWaitForAFullStep) {
  // Both distances, 1 and 1.5, are below the step of 2.
  const auto s = MaskPainterGeometry::strokeSegment({100, 100}, {101, 101.5}, 12, 2);
  EXPECT_TRUE(s.waits);
  EXPECT_TRUE(s.dabs.empty());
}

TEST(MaskPainterGeometry, DabsRunFromLowToHighAlongTheDominantAxis) {
  // Moving left along x: dabs still run upwards in x, on the line through both points.
  const auto s = MaskPainterGeometry::strokeSegment({120, 10}, {100, 20}, 12, 2);
  ASSERT_FALSE(s.waits);
  ASSERT_EQ(s.dabs.size(), 11u); // 101, 103, …, 119, then the end point
  EXPECT_EQ(s.dabs.front(), (Point{101, 19.5}));
  EXPECT_EQ(s.dabs[8], (Point{117, 11.5}));
  EXPECT_EQ(s.dabs.back(), (Point{100, 20}));
  // Spans both end points widened by the radius: x from 100 - 12 to 120 + 12, y from 10 - 12 to 20
  // + 12.
  EXPECT_EQ(s.dirtyRect, (Rect{88, -2, 44, 34}));

  // A tie goes to y.
  const auto diagonal = MaskPainterGeometry::strokeSegment({10, 10}, {14, 14}, 3, 1);
  ASSERT_EQ(diagonal.dabs.size(), 4u);
  EXPECT_EQ(diagonal.dabs[0], (Point{11, 11}));
  EXPECT_EQ(diagonal.dabs[2], (Point{13, 13}));
}

TEST(MaskPainterGeometry, BrushSizeMustCoverAWorkingPixel) {
  EXPECT_TRUE(MaskPainterGeometry::brushSizeCoversAPixel(12, 12));
  EXPECT_FALSE(MaskPainterGeometry::brushSizeCoversAPixel(10, 12));
  EXPECT_DOUBLE_EQ(MaskPainterGeometry::hardnessDiameter(40, 100), 20);
  // Unlike brushDab, softness only moves the inner radius, 20 * 0.75 = 15; the outer one stays at
  // half the size.
  const auto preview = MaskPainterGeometry::previewDab(40, 25);
  EXPECT_DOUBLE_EQ(preview.innerRadius, 15);
  EXPECT_DOUBLE_EQ(preview.outerRadius, 20);
}
