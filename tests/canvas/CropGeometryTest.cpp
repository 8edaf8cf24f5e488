#include "canvas/CropGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace crop = CropGeometry;
using graphics::Point;
using graphics::Rect;
using graphics::Size;

TEST(CropGeometry, CornersAndTheirHitSquares) {
  auto corners = crop::cornerPositions({100, 50, 300, 200});
  EXPECT_EQ(corners[crop::lt], (Point{100, 50}));
  EXPECT_EQ(corners[crop::rt], (Point{400, 50}));
  EXPECT_EQ(corners[crop::rb], (Point{400, 250}));
  EXPECT_EQ(corners[crop::lb], (Point{100, 250}));
  EXPECT_EQ(crop::cornerRect({400, 250}), Rect(380, 230, 40, 40));
  EXPECT_EQ(crop::hitCorner(corners, {419, 269}), crop::rb);
  EXPECT_EQ(crop::hitCorner(corners, {85, 240}), crop::lb);
  EXPECT_EQ(crop::hitCorner(corners, {250, 150}), -1);
  // overlapping squares of a tiny frame: the first in lt, rt, rb, lb order wins
  auto tiny = crop::cornerPositions({0, 0, 10, 10});
  EXPECT_EQ(crop::hitCorner(tiny, {5, 5}), crop::lt);
}

TEST(CropGeometry, ProportionPresetsGiveTextAndAspect) {
  struct Case {
    int index;
    const char* text;
    Size aspect;
  } cases[] = {{0, "?:?", {7, 5}},   {1, "1:1", {1, 1}},   {2, "2:3", {2, 3}},
               {3, "3:2", {3, 2}},   {4, "3:4", {3, 4}},   {5, "4:3", {4, 3}},
               {6, "9:16", {9, 16}}, {7, "16:9", {16, 9}}, {8, "Image Size", {640, 480}}};
  for (const auto& c : cases) {
    crop::Proportion p;
    ASSERT_TRUE(crop::proportionPreset(c.index, {640, 480}, {7, 5}, p)) << c.index;
    EXPECT_EQ(p.text, c.text);
    EXPECT_EQ(p.aspect, c.aspect) << c.index;
  }
  crop::Proportion untouched{"3:2", {3, 2}};
  EXPECT_FALSE(crop::proportionPreset(9, {640, 480}, {3, 2}, untouched));
  EXPECT_FALSE(crop::proportionPreset(-1, {640, 480}, {3, 2}, untouched));
  EXPECT_EQ(untouched.text, "3:2");
}

TEST(CropGeometry, ProportionKeepsAreaAndCentre) {
  Rect frame(100, 100, 300, 200);
  Rect square = crop::frameForProportion(frame, 1, {1, 1}, {}, 1);
  EXPECT_NEAR(square.size.width, std::sqrt(60000.0), 1e-9);
  EXPECT_NEAR(square.size.height, 244.949, 1e-3);
  EXPECT_DOUBLE_EQ(square.midX(), 250);
  EXPECT_DOUBLE_EQ(square.midY(), 200);

  Rect wide = crop::frameForProportion(frame, 7, {16, 9}, {}, 1);
  EXPECT_NEAR(wide.size.width * wide.size.height, 60000, 1e-6);
  EXPECT_NEAR(wide.size.width / wide.size.height, 16.0 / 9.0, 1e-12);
  // the photo's own size, displayed at the scale
  EXPECT_EQ(crop::frameForProportion(frame, 8, {800, 600}, {800, 600}, 0.25),
            Rect(150, 125, 200, 150));
  EXPECT_EQ(crop::frameForProportion(frame, 0, {1, 1}, {}, 1), frame);
}

TEST(CropGeometry, ConstrainedSizeLetsTheLongerAspectSideDecide) {
  EXPECT_EQ(crop::constrainedSize({160, 500}, 0, {16, 9}), (Size{160, 500}));
  EXPECT_EQ(crop::constrainedSize({160, 500}, 7, {16, 9}), (Size{160, 90}));
  EXPECT_EQ(crop::constrainedSize({160, 500}, 1, {1, 1}), (Size{160, 160}));
  EXPECT_EQ(crop::constrainedSize({160, 320}, 6, {9, 16}), (Size{180, 320}));
}

TEST(CropGeometry, MovedCornerKeepsTheOppositeOne) {
  auto corners = crop::cornerPositions({100, 100, 300, 200});
  Rect rb = crop::frameForMovedCorner(corners, crop::rb, {500, 120}, 7, {16, 9});
  EXPECT_EQ(rb.origin, (Point{100, 100}));
  EXPECT_DOUBLE_EQ(rb.size.width, 400);
  EXPECT_DOUBLE_EQ(rb.size.height, 225);
  // each corner of the table, free aspect: the opposite corner stays put
  struct Case {
    crop::Corner corner;
    Point to;
    Rect expected;
  } cases[] = {{crop::lt, {50, 80}, {50, 80, 350, 220}},
               {crop::rt, {450, 80}, {100, 80, 350, 220}},
               {crop::lb, {50, 330}, {50, 100, 350, 230}}};
  for (const auto& c : cases)
    EXPECT_EQ(crop::frameForMovedCorner(corners, c.corner, c.to, 0, {}), c.expected) << c.corner;
}

TEST(CropGeometry, DraggedFrameGrowsAwayFromTheHeldCorner) {
  // lt held away: 10 x 10 points at scale 0.5 must grow to 20 x 20, the rb corner fixed
  Rect lt = crop::draggedFrameWithinLimits({190, 190, 10, 10}, crop::lt, 0.5, 5000, 0, {});
  EXPECT_EQ(lt, Rect(180, 180, 20, 20));
  // rb dragged: the lt corner stays at its place
  Rect rb = crop::draggedFrameWithinLimits({100, 100, 5, 300}, crop::rb, 1, 5000, 0, {});
  EXPECT_EQ(rb, Rect(100, 100, 40, 300));
  // dragged past the opposite corner (negative width): still beside the fixed corner
  Rect flipped = crop::draggedFrameWithinLimits({400, 100, -30, 200}, crop::lt, 1, 5000, 0, {});
  EXPECT_EQ(flipped, Rect(330, 100, 40, 200));
  // above the diagonal: the longer side is capped, the other follows the proportion
  Rect capped = crop::draggedFrameWithinLimits({0, 0, 900, 300}, crop::rb, 1, 500, 3, {3, 2});
  EXPECT_DOUBLE_EQ(capped.size.width, 500);
  EXPECT_NEAR(capped.size.height, 333.333, 1e-3);
  Rect free = crop::draggedFrameWithinLimits({0, 0, 900, 300}, crop::lt, 1, 500, 0, {});
  EXPECT_EQ(free, Rect(400, 0, 500, 300));
}

TEST(CropGeometry, DrawnFrameGrowsAboutItsCentre) {
  // 5 x 5 pixels at scale 0.5 grow to 40 x 40 pixels (20 points) about the centre
  EXPECT_EQ(crop::drawnFrameWithinLimits({100, 100, 2.5, 2.5}, 0.5, 5000, 0, {}),
            Rect(91.25, 91.25, 20, 20));
  // only the short side grows
  EXPECT_EQ(crop::drawnFrameWithinLimits({100, 100, 10, 30}, 0.5, 5000, 0, {}),
            Rect(95, 100, 20, 30));
  Rect fine(0, 0, 300, 200);
  EXPECT_EQ(crop::drawnFrameWithinLimits(fine, 1, 5000, 0, {}), fine);
  Rect tall = crop::drawnFrameWithinLimits({0, 0, 100, 700}, 1, 500, 0, {});
  EXPECT_EQ(tall, Rect(0, 100, 100, 500));
  // a photo whose diagonal is under 40 pixels: the frame settles at 40 x 40
  Rect tiny = crop::drawnFrameWithinLimits({0, 0, 30, 30}, 1, 28, 0, {});
  EXPECT_EQ(tiny, Rect(-5, -5, 40, 40));
  EXPECT_EQ(crop::drawnFrameWithinLimits(tiny, 1, 28, 0, {}), tiny);
  EXPECT_EQ(crop::draggedFrameWithinLimits(tiny, crop::rb, 1, 28, 0, {}), tiny);
  // no photo: no upper limit, and an empty "Image Size" aspect holds nothing
  EXPECT_EQ(crop::drawnFrameWithinLimits({0, 0, 5000, 300}, 1, 0, 8, {}), Rect(0, 0, 5000, 300));
  EXPECT_EQ(crop::constrainedSize({50, 60}, 8, {}), (Size{50, 60}));
}

TEST(CropGeometry, DragsStayOnTheCanvasAboveThePanel) {
  Rect view(0, 0, 800, 600);
  EXPECT_EQ(crop::clampedCornerPoint({-30, 10}, view, 90), (Point{5, 95}));
  EXPECT_EQ(crop::clampedCornerPoint({900, 700}, view, 90), (Point{795, 595}));
  EXPECT_EQ(crop::clampedCornerPoint({300, 300}, view, 90), (Point{300, 300}));
  // a frame of 200 x 100 keeps 5 points in view
  EXPECT_EQ(crop::clampedOrigin({-400, -400}, {200, 100}, view, 90, 5), (Point{-195, -5}));
  EXPECT_EQ(crop::clampedOrigin({900, 900}, {200, 100}, view, 90, 5), (Point{795, 595}));
  // the photo keeps 100 points
  EXPECT_EQ(crop::clampedOrigin({-1000, 50}, {400, 300}, view, 0, 100), (Point{-300, 50}));
}

TEST(CropGeometry, CropButtonState) {
  Rect photo(100, 100, 400, 300);
  struct Case {
    double degrees;
    bool flip, haveChanges;
    Rect crop;
    bool enabled, changesAfter;
  } cases[] = {
      {0, false, true, {50, 50, 500, 400}, false, false},   // covers, changes dropped
      {0, false, false, {150, 150, 100, 100}, true, false}, // inside: can crop
      {0, false, false, {600, 500, 50, 50}, false, false},  // off the photo
      {30, false, true, {50, 50, 500, 400}, true, true},    // a pending turn can be applied
      {30, false, false, {50, 50, 500, 400}, false, false},
      {360.7, false, true, {50, 50, 500, 400}, false, false}, // a full turn is none
      {0, true, true, {50, 50, 500, 400}, true, true},        // a pending flip too
      {30, false, true, {600, 500, 50, 50}, false, true},     // but never off the photo
  };
  for (const auto& c : cases) {
    auto state = crop::cropButtonState(c.degrees, c.flip, c.haveChanges, c.crop, photo);
    EXPECT_EQ(state.enabled, c.enabled) << c.degrees << " " << c.crop.origin.x;
    EXPECT_EQ(state.haveChanges, c.changesAfter) << c.degrees << " " << c.crop.origin.x;
  }
}

TEST(CropGeometry, TooLargeUsesHalfWidthTimesHeight) {
  Rect photo(0, 0, 10000, 10000);
  // 10000 / 2 * 8000 = 40,000,000: not above the limit
  EXPECT_FALSE(crop::isTooLargeToCrop({0, 0, 10000, 8000}, photo, 1));
  EXPECT_TRUE(crop::isTooLargeToCrop({0, 0, 10000, 8001}, photo, 1));
  // only the part over the photo counts
  EXPECT_FALSE(crop::isTooLargeToCrop({-5000, 0, 15000, 8000}, photo, 1));
}

TEST(CropGeometry, PixelRectangleAndPlacement) {
  EXPECT_EQ(crop::pixelCropRectangle({10.2, 20.6, 99.9, 50.5}, 0.5), Rect(20, 41, 199, 101));
  EXPECT_EQ(crop::pixelLength(99.9, 0.5), 200u);
  EXPECT_EQ(crop::pixelLength(-4, 1), 0u);
  // unturned: the photo's pixels land where its frame lies
  auto t = crop::placementTransform({50, 30, 200, 100}, 0.5, 400, 200, 0);
  EXPECT_EQ(t.apply(Point{0, 0}), (Point{100, 60}));
  // a half turn about the centre
  auto half = crop::placementTransform({0, 0, 400, 200}, 1, 400, 200, M_PI);
  Point p = half.apply(Point{0, 0});
  EXPECT_NEAR(p.x, 400, 1e-9);
  EXPECT_NEAR(p.y, 200, 1e-9);
  EXPECT_DOUBLE_EQ(crop::rotationRadians(30), 30.0 / 180 * -3.1415927410125732);
}

TEST(CropGeometry, OpenHandAreaStaysAboveThePanel) {
  Rect visible(0, 0, 800, 600);
  EXPECT_EQ(crop::openHandRect({100, 50, 300, 200}, visible, false, 90), Rect(100, 90, 300, 160));
  EXPECT_EQ(crop::openHandRect({100, 150, 300, 200}, visible, true, 90), Rect(100, 240, 300, 110));
  EXPECT_EQ(crop::openHandRect({100, -500, 300, 2000}, visible, false, 90), Rect(0, 90, 800, 510));
}
