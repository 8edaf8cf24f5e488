/*
 * Checks the canvas arithmetic with plain numbers and no views: fitting a picture into an area,
 * zoom steps and their limits, rotation, side-by-side comparison and panning. Scales are view
 * points per picture pixel. Most expected values follow from a 20-point inset on each side, from
 * rounding origins to whole points, or from a limit that stops a movement. Table-driven cases sit
 * next to single checks of the edge values.
 */
#include "canvas/CanvasGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace geo = CanvasGeometry;
using graphics::Rect;
using graphics::Size;

// The inset takes 40 points off each dimension, so the first case compares 1200 / 1000 with 800 /
// 800. In the last case the centred origin would be (249.5, 274.5), which rounds to (250, 275).
TEST(CanvasGeometry, FitChoosesScaleAndCentresWithInset) {
  struct Case {
    Size picture;
    Rect area;
    double scale;
    Rect frame;
  } cases[] = {
      // 1.2 and 1.0: not both above 1.0, so the smaller ratio
      {{1000, 800}, {0, 0, 1240, 840}, 1.0, {120, 20, 1000, 800}},
      {{4000, 3000}, {0, 0, 1040, 790}, 0.25, {20, 20, 1000, 750}},
      // small picture: exactly 1.0, origin rounded to whole points
      {{101, 51}, {0, 100, 600, 400}, 1.0, {250, 275, 101, 51}},
  };
  for (const auto& c : cases) {
    auto fit = geo::fitInArea(c.area, c.picture, 0);
    EXPECT_DOUBLE_EQ(fit.scale, c.scale);
    EXPECT_EQ(fit.frame, c.frame);
  }
}

TEST(CanvasGeometry, FitOfQuarterTurnedPictureUsesSwappedSides) {
  auto fit = geo::fitInArea({0, 0, 1040, 1040}, {4000, 2000}, M_PI / 2);
  // turned: 2000 wide, 4000 high -> 1000 / 4000
  EXPECT_DOUBLE_EQ(fit.scale, 0.25);
  // The frame keeps the picture's unturned sides, 4000 and 2000 at 0.25, although the scale was
  // chosen for the turned ones.
  EXPECT_EQ(fit.frame.size, (Size{1000, 500}));
  // a free 45-degree turn never divides by a zero side
  auto turned = geo::rotatedBoundingSize({100, 100}, M_PI / 4);
  EXPECT_NEAR(turned.width, 141.42, 0.01);
  EXPECT_NEAR(turned.height, 141.42, 0.01);
}

TEST(CanvasGeometry, ZoomStepsClampAtActualSize) {
  // Each step multiplies by about 1.414214. The last one would give 0.7071074 × 1.414214, slightly
  // above 1, and is clamped to exactly 1.0, which is what makes canZoomIn false afterwards.
  double scale = 0.25;
  const double expected[] = {0.3535535, 0.5000003, 0.7071074, 1.0};
  for (double next : expected) {
    EXPECT_TRUE(geo::canZoomIn(scale, {100, 100}));
    scale = geo::zoomedInScale(scale, geo::kZoomInStep);
    EXPECT_NEAR(scale, next, 1e-7);
  }
  EXPECT_DOUBLE_EQ(scale, 1.0);
  EXPECT_FALSE(geo::canZoomIn(scale, {100, 100}));
  // A side of 10001 blocks zooming in even though the scale is still below 1.
  EXPECT_FALSE(geo::canZoomIn(0.5, {10001, 100}));

  // At 0.31 the longer side measures 310 and may shrink further; at 0.3 it measures 300 and may
  // not.
  EXPECT_TRUE(geo::canZoomOut({1000, 400}, 0.31));
  EXPECT_FALSE(geo::canZoomOut({1000, 400}, 0.3));
  EXPECT_FALSE(geo::canZoomToActualSize(0.5, true));
  EXPECT_TRUE(geo::canZoomToActualSize(0.5, false));
  EXPECT_FALSE(geo::canZoomToActualSize(1.0, false));
}

// One query is reused, so settings carry over from check to check. The fit scale is 0.25, from
// 1000 / 4000 and 750 / 3000. Being at that scale only rules the command out while auto-centring
// is on and the picture is not rotated.
TEST(CanvasGeometry, CanZoomToFit) {
  geo::ZoomToFitQuery query;
  query.imageSize = {4000, 3000};
  query.visibleSize = {1040, 790};
  query.autoCenterEnabled = true;
  query.scale = 0.25; // at fit
  EXPECT_FALSE(geo::canZoomToFit(query));
  query.scale = 0.5;
  EXPECT_TRUE(geo::canZoomToFit(query));
  query.scale = 0.25;
  query.autoCenterEnabled = false;
  EXPECT_TRUE(geo::canZoomToFit(query));
  query.autoCenterEnabled = true;
  query.rotationAngle = 0.1;
  EXPECT_TRUE(geo::canZoomToFit(query));
  // a photo that fits never needs it, preview or not
  query.imageSize = {400, 300};
  EXPECT_FALSE(geo::canZoomToFit(query));
  query.hasPreview = true;
  EXPECT_FALSE(geo::canZoomToFit(query));
}

// The result has the opposite sign to the input. Snapping favours going on to the next quarter: 14
// degrees falls back to 0 but 20 goes on, and 100 stays at one quarter while 110 reaches two. Full
// turns drop out, so 370 acts like 10 and -400 like -40.
TEST(CanvasGeometry, SnapsFreeRotationToQuarterTurns) {
  const std::pair<double, double> cases[] = {{10, 0},   {20, -90}, {100, -90}, {110, -180},
                                             {-50, 90}, {-14, 0},  {370, 0},   {-400, 90},
                                             {90, -90}, {-90, 90}, {0, 0}};
  // Adding 0.0 turns a negative zero into a plain one.
  for (auto [degrees, snapped] : cases)
    EXPECT_DOUBLE_EQ(geo::validatedRotationDegree(degrees) + 0.0, snapped) << degrees;
}

TEST(CanvasGeometry, FreeRotationWrapsAndReportsOppositeSign) {
  double above = 361.0 / 180 * 3.1415927;
  // The amount removed is 2π rounded to float. The tolerance of 1e-12 is tight enough to tell it
  // from the double value, which differs by more than 1e-7.
  EXPECT_NEAR(geo::wrappedFreeRotation(above), above - 6.2831854820251465, 1e-12);
  EXPECT_NEAR(geo::wrappedFreeRotation(-above), -above + 6.2831854820251465, 1e-12);
  EXPECT_DOUBLE_EQ(geo::wrappedFreeRotation(1.0), 1.0);
  // The conversion has to use the same short value of π as the input; with M_PI the result would
  // be off by about 1.3e-6, far beyond the tolerance.
  EXPECT_NEAR(geo::rotationAngleDegrees(3.1415927 / 2), -90, 1e-9);
}

// Turning about the origin alone would move the picture to negative coordinates. The transform
// also shifts it back, so the result starts at (0, 0), with the sides swapped after a quarter
// turn.
TEST(CanvasGeometry, RotationRenderTransformKeepsPixelsAtOrigin) {
  auto quarter = geo::rotationRenderTransform(4000, 3000, 90).apply(Rect(0, 0, 4000, 3000));
  EXPECT_NEAR(quarter.origin.x, 0, 1e-6);
  EXPECT_NEAR(quarter.origin.y, 0, 1e-6);
  EXPECT_NEAR(quarter.size.width, 3000, 1e-6);
  EXPECT_NEAR(quarter.size.height, 4000, 1e-6);
  auto half = geo::rotationRenderTransform(40, 30, 180).apply(Rect(0, 0, 40, 30));
  EXPECT_NEAR(half.origin.x, 0, 1e-6);
  EXPECT_NEAR(half.size.width, 40, 1e-6);
}

TEST(CanvasGeometry, FreeRotationTransformAppliesFlips) {
  // With no rotation the two flips just negate x and y about the origin.
  auto t = geo::freeRotationTransform(0, true, true);
  auto p = t.apply(graphics::Point{2, 3});
  EXPECT_DOUBLE_EQ(p.x, -2);
  EXPECT_DOUBLE_EQ(p.y, -3);
  EXPECT_TRUE(geo::freeRotationTransform(0, false, false).isIdentity());
}

TEST(CanvasGeometry, CompareLayoutSplitsVisibleArea) {
  Rect area(0, 0, 1000, 600);
  auto layout = geo::compareLayout(area, {2000, 1000}, {2000, 1000});
  // each half: 500 - 40 wide, 600 - 40 high
  EXPECT_NEAR(layout.photoScale, 0.23, 1e-6);
  // Half a point of slack is needed because the frame origins are rounded to whole points.
  EXPECT_NEAR(layout.photoFrame.midX(), 250, 0.5);
  EXPECT_NEAR(layout.previewFrame.midX(), 750, 0.5);
  EXPECT_NEAR(layout.previewFrame.midY(), 300, 0.5);
  EXPECT_EQ(layout.previewFrame.origin.x, std::round(layout.previewFrame.origin.x));

  // room to spare: the preview is shown at the photo's size, not enlarged
  auto small = geo::compareLayout(area, {300, 200}, {150, 100});
  EXPECT_DOUBLE_EQ(small.photoScale, 1.0);
  // The preview has half the photo's pixels per side, so it needs twice the scale to cover the
  // same 300 × 200 points. That makes the two halves directly comparable.
  EXPECT_DOUBLE_EQ(small.previewScale, 2.0);
  EXPECT_EQ(small.previewFrame.size, (Size{300, 200}));
}

TEST(CanvasGeometry, PanningKeepsHundredPointsInView) {
  Rect view(0, 0, 800, 600);
  Rect picture(100, 100, 400, 300);
  // natural scrolling moves with the fingers; otherwise against them
  EXPECT_EQ(geo::pannedOrigin(picture, 4, 0, true, view, 0), (graphics::Point{110, 100}));
  EXPECT_EQ(geo::pannedOrigin(picture, 4, 0, false, view, 0), (graphics::Point{90, 100}));
  // The 400-wide picture stops at x -300, leaving 100 points visible at the left edge. On the
  // other side it stops at 800 - 100 = 700.
  EXPECT_EQ(geo::pannedOrigin(picture, -1000, 0, true, view, 0), (graphics::Point{-300, 100}));
  EXPECT_EQ(geo::pannedOrigin(picture, 1000, 0, true, view, 0), (graphics::Point{700, 100}));
  // The last argument raises the lower limit: the 300-high picture stops with its top edge at 150,
  // which is 100 points above 50.
  EXPECT_EQ(geo::pannedOrigin(picture, 0, 1000, true, view, 50), (graphics::Point{100, -150}));
  EXPECT_EQ(geo::pannedOrigin(picture, 0, -1000, true, view, 0), (graphics::Point{100, 500}));
}

TEST(CanvasGeometry, LargestCropSideIsDiagonal) {
  // The 3-4-5 triangle gives an exact diagonal, and an empty picture gives 0.
  EXPECT_DOUBLE_EQ(geo::largestCropSide(3000, 4000), 5000);
  EXPECT_DOUBLE_EQ(geo::largestCropSide(0, 0), 0);
}
