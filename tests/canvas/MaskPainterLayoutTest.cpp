#include "canvas/MaskPainterLayout.h"

#include <gtest/gtest.h>

#include <cmath>

using canvas::MaskPainterLayout;
using graphics::Point;
using graphics::Rect;
using graphics::Size;
using ScrollPart = MaskPainterLayout::ScrollPart;

namespace {

// A 1200 × 800 superview: available area 891 × 751, fit area (15, 15, 861, 721). Bars 18
// points thick (15 once the overlap is taken off), 895 and 737 long, less the 33-point
// margin: usable lengths 862 and 704.
const Size kSuperview{1200, 800};
const Size kAvailable{891, 751};

MaskPainterLayout::Bars bars(bool horizontalVisible, bool verticalVisible) {
  MaskPainterLayout::Bars bars;
  bars.widthMargin = MaskPainterLayout::kModernWidthMargin;
  bars.horizontal = {true, horizontalVisible, 895, 18};
  bars.vertical = {true, verticalVisible, 737, 18};
  return bars;
}

} // namespace

TEST(MaskPainterLayout, AreasLeaveTheToolbarAndTopBarStrips) {
  EXPECT_EQ(MaskPainterLayout::availableSize(kSuperview), kAvailable);
  EXPECT_EQ(MaskPainterLayout::fitArea(kSuperview), (Rect{15, 15, 861, 721}));
}

TEST(MaskPainterLayout, FittingPictureHidesBothBarsAndIsCentred) {
  const auto v =
      MaskPainterLayout::validateFrame({3.4, -7.6, 800.2, 600}, bars(true, true), kSuperview);
  EXPECT_FALSE(v.horizontal.visible);
  EXPECT_FALSE(v.vertical.visible);
  EXPECT_FALSE(v.squareVisible);
  // x = roundf(15 + 430.5 − 400) = 46 (half away from zero), y = roundf(75.5) = 76.
  EXPECT_EQ(v.realFrame, (Rect{46, 76, 800, 600}));
  EXPECT_EQ(v.frame, v.realFrame);

  // With 5 points to spare a side still fits; with 4 it needs its bar.
  EXPECT_FALSE(MaskPainterLayout::validateFrame({0, 0, 857, 699}, bars(false, false), kSuperview)
                   .horizontal.visible);
  const auto tight =
      MaskPainterLayout::validateFrame({0, 0, 858, 700}, bars(false, false), kSuperview);
  EXPECT_TRUE(tight.horizontal.visible);
  EXPECT_TRUE(tight.vertical.visible);
}

TEST(MaskPainterLayout, LargePictureShowsBothBarsAndIsClippedToTheVisibleArea) {
  const auto v =
      MaskPainterLayout::validateFrame({-300, -200, 2000, 1500}, bars(false, false), kSuperview);
  ASSERT_TRUE(v.horizontal.visible);
  ASSERT_TRUE(v.vertical.visible);
  EXPECT_TRUE(v.squareVisible);
  EXPECT_EQ(v.realFrame, (Rect{-300, -200, 2000, 1500}));
  EXPECT_DOUBLE_EQ(v.horizontal.knobProportion, 862.0 / 2015);
  EXPECT_DOUBLE_EQ(v.horizontal.value, 310.0 / 1153);
  EXPECT_DOUBLE_EQ(v.vertical.knobProportion, 704.0 / 1515);
  EXPECT_DOUBLE_EQ(v.vertical.value, 1.0 - 225.0 / 811);
  // Left edge at 0, bottom above the horizontal bar, right edge before the toolbar strip
  // and the vertical bar, top under the top bar.
  EXPECT_EQ(v.frame, (Rect{0, 15, 876, 736}));
}

TEST(MaskPainterLayout, OneBarShownCentresOnTheOtherAxis) {
  const auto v =
      MaskPainterLayout::validateFrame({-50, 0, 1000, 500}, bars(false, false), kSuperview);
  EXPECT_TRUE(v.horizontal.visible);
  EXPECT_FALSE(v.vertical.visible);
  EXPECT_FALSE(v.squareVisible);
  EXPECT_EQ(v.realFrame, (Rect{-50, 126, 1000, 500})); // roundf(15 + 360.5 − 250)
  EXPECT_DOUBLE_EQ(v.horizontal.knobProportion, 0.862);
  EXPECT_DOUBLE_EQ(v.horizontal.value, 60.0 / 138);
  EXPECT_EQ(v.frame, (Rect{0, 126, 891, 500}));

  // Wider than the bar by less than the slack: shown, though there is nothing to scroll.
  const auto edge =
      MaskPainterLayout::validateFrame({10, 0, 862, 500}, bars(false, false), kSuperview);
  EXPECT_TRUE(edge.horizontal.visible);
  EXPECT_TRUE(std::isfinite(edge.horizontal.value));
}

TEST(MaskPainterLayout, BarsThatWereNotHandedOverNeitherShowNorCentre) {
  const auto v = MaskPainterLayout::validateFrame({40, 50, 300, 200}, {}, kSuperview);
  EXPECT_FALSE(v.horizontal.visible);
  EXPECT_FALSE(v.vertical.visible);
  EXPECT_EQ(v.realFrame, (Rect{40, 50, 300, 200}));
}

TEST(MaskPainterLayout, ClampKeepsThePictureWithinTheEdgesOfVisibleBars) {
  const Rect picture{-300, -200, 2000, 1500};
  struct Case {
    Point proposed, expected;
  };
  // Left and bottom gaps of at most 10 (the bottom one above the horizontal bar); right
  // edge within 10 of the area less the vertical bar, top edge within 10 of the area.
  for (const Case c : {Case{{-400, -250}, {-400, -250}}, Case{{50, 100}, {10, 25}},
                       Case{{-2000, -1000}, {-1134, -759}}})
    EXPECT_EQ(MaskPainterLayout::clampedOrigin(c.proposed, picture, kAvailable, bars(true, true)),
              c.expected)
        << c.proposed.x << ", " << c.proposed.y;

  // Without the other bar its thickness no longer counts.
  EXPECT_EQ(
      MaskPainterLayout::clampedOrigin({-2000, 100}, picture, kAvailable, bars(true, false)).x,
      -1119);
  EXPECT_EQ(
      MaskPainterLayout::clampedOrigin({-2000, 100}, picture, kAvailable, bars(false, true)).y, 10);

  // A hidden bar pins its axis: a narrow picture does not pan sideways.
  const Rect narrow{46, -200, 800, 1500};
  EXPECT_EQ(MaskPainterLayout::clampedOrigin({-100, -300}, narrow, kAvailable, bars(false, true)),
            (Point{46, -300}));
}

TEST(MaskPainterLayout, BarsForPictureSizeFollowTheFitRule) {
  const auto after = MaskPainterLayout::barsForPictureSize(bars(false, true), {990, 600});
  EXPECT_TRUE(after.horizontal.visible);
  EXPECT_FALSE(after.vertical.visible);
  EXPECT_FALSE(MaskPainterLayout::barsForPictureSize({}, {5000, 5000}).horizontal.visible);
}

TEST(MaskPainterLayout, ScrollBarPartsMoveThePicture) {
  const Rect picture{-300, -200, 2000, 1500};
  const auto both = bars(true, true);
  struct Case {
    ScrollPart part;
    double value;
    std::optional<double> x, y;
  };
  const Case cases[] = {
      // A page right (x − 862) stops where the right edge reaches 866.
      {ScrollPart::IncrementPage, 0, -1134, 25},
      {ScrollPart::DecrementPage, 0, 10, -759},
      // Knob: x = 10 − 0.5 × (2000 + 15 − 862); y = 25 − (1 − 0.5) × (1500 + 15 − 704).
      {ScrollPart::Knob, 0.5, -566.5, -380.5},
      {ScrollPart::Knob, 0.0, 10, -786},
      {ScrollPart::Other, 0.5, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskPainterLayout::horizontalScroll(c.part, c.value, picture, kAvailable, both), c.x)
        << int(c.part);
    EXPECT_EQ(MaskPainterLayout::verticalScroll(c.part, c.value, picture, kAvailable, both), c.y)
        << int(c.part);
  }
  // A page down from near the top moves by the bar's length.
  EXPECT_EQ(MaskPainterLayout::verticalScroll(ScrollPart::IncrementPage, 0, {0, -900, 2000, 1500},
                                              kAvailable, both),
            -196);

  // The knob and the bar's value agree: the knob's x shows the value it came from.
  const double x =
      *MaskPainterLayout::horizontalScroll(ScrollPart::Knob, 0.3, picture, kAvailable, both);
  const auto v = MaskPainterLayout::validateFrame({x, -200, 2000, 1500}, both, kSuperview);
  EXPECT_NEAR(v.horizontal.value, 0.3, 1.0 / 1153);
}

TEST(MaskPainterLayout, ZoomKeepsThePointUnderTheCentre) {
  EXPECT_DOUBLE_EQ(MaskPainterLayout::zoomedOrigin(400, 0, 800, 920), -60);
  const double origin = MaskPainterLayout::zoomedOrigin(300, -100, 1000, 1150);
  EXPECT_DOUBLE_EQ((300 - origin) / 1150, (300 + 100) / 1000.0);
  EXPECT_DOUBLE_EQ(MaskPainterLayout::zoomedOrigin(300, -100, 0, 1150), -275);

  // 340 / 1.15 is about 296: too small to zoom out to.
  EXPECT_EQ(MaskPainterLayout::zoomedSize({340, 340}, 1 / MaskPainterLayout::kZoomStep),
            (Size{296, 296}));
  EXPECT_EQ(MaskPainterLayout::zoomedSize({1000, 700}, 0.861f), (Size{861, 603}));
}

TEST(MaskPainterLayout, FitScaleShrinksOnlyPicturesThatDoNotFit) {
  EXPECT_EQ(MaskPainterLayout::fitScale({861, 721}, {800, 600}), 1.0);
  EXPECT_EQ(MaskPainterLayout::fitScale({861, 721}, {1631, 1223}), double(float(861.0 / 1631)));
  EXPECT_EQ(MaskPainterLayout::fitScale({861, 721}, {600, 1000}), double(float(721.0 / 1000)));
  EXPECT_EQ(MaskPainterLayout::fitScale({861, 721}, {0, 0}), 1.0);
}

TEST(MaskPainterLayout, ActualSizeIsCappedAt160MillionSquarePoints) {
  const double factor = 4000.0 / 1631;
  const auto normal = MaskPainterLayout::actualSize({1631, 1223}, factor, {4000, 3000});
  EXPECT_EQ(normal.size, (Size{4000, 2999}));
  EXPECT_DOUBLE_EQ(normal.scale, factor);

  // 20,000 × 15,000: short side sqrt(160,000,000 / (4/3)) ≈ 10,954, long side ≈ 14,606.
  const auto capped = MaskPainterLayout::actualSize({1631, 1223}, 20000.0 / 1631, {20000, 15000});
  EXPECT_EQ(capped.size, (Size{14606, 10954}));
  EXPECT_DOUBLE_EQ(capped.scale, 14606.0 / 1631);
  const auto portrait = MaskPainterLayout::actualSize({1223, 1631}, 15000.0 / 1223, {15000, 20000});
  EXPECT_EQ(portrait.size, (Size{10954, 14606}));
}
