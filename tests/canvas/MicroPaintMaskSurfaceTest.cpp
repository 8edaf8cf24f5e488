/*
 * Checks the painter that builds a grey mask out of brush dabs, along with the filters it relies
 * on. The filter tests set inputs by key and read single pixels of the output image. The surface
 * tests work on a 100 x 80 area joined to an undo manager: a stroke is opened, fed points and
 * closed, and the mask is then read back as a grey value from 0 to 1. Inverting, clearing and
 * applying a mask leave undo steps on the same manager.
 */
#include "canvas/MicroPaintMaskSurface.h"
#include "canvas/CICustomFilterTwoImages.h"
#include "canvas/CIFilterRadialBrush.h"
#include "canvas/CIFilterSetAlpha.h"
#include "canvas/CanvasStandardFilters.h"
#include "platform/coreimage/CIImage.h"
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

using canvas::MicroPaintMaskSurface;
using coreimage::CIFilter;
using coreimage::CIImage;
using coreimage::CIImageRef;

namespace {

double grey(const CIImageRef& mask, int x, int y) {
  return MicroPaintMaskSurface::maskValueAt(mask, x, y);
}

CIImageRef greyImage(double value, double width, double height) {
  return CIImage::imageWithColor({value, value, value, 1})
      ->imageByCroppingToRect({0, 0, width, height});
}

class MaskSurface : public ::testing::Test {
protected:
  MaskSurface() : surface({0, 0, 100, 80}) { surface.setUndoManager(&undo); }
  // One hard dab of radius 10 (brush 20 at scale 1) at each point.
  void stroke(std::initializer_list<graphics::Point> points, bool erase, double opacity) {
    surface.beginStroke(erase);
    for (auto p : points)
      surface.strokeTo(p, 20, 1, 1.0f, 0, opacity);
    surface.endStroke();
  }
  // Declared before the surface and so destroyed after it: the surface is given a pointer to this
  // manager.
  foundation::UndoManager undo;
  MicroPaintMaskSurface surface;
};

} // namespace

TEST(MaskFilters, RegisteredUnderTheirNames) {
  MicroPaintMaskSurface surface({0, 0, 4, 4}); // registers the painter's filters
  for (const char* name : {"RadialBrush", "CIFilterRadialBrush", "ComposeTwoMasks", "EraseFilter",
                           "CISourceInCompositing", "CIColorInvert", "CIPixellate"})
    EXPECT_NE(CIFilter::filterWithName(name), nullptr) << name;
  EXPECT_TRUE(CIFilter::registeredAttributes("RadialBrush").isDictionary());
}

TEST(MaskFilters, BrushIsOpaqueInsideAndClearBeyondTheOuterRadius) {
  canvas::CIFilterRadialBrush brush;
  brush.setValue("inputCenter", coreimage::CIVector{50, 50});
  brush.setValue("inputColor0", graphics::Color::white());
  brush.setValue("inputRadius0", 5.0);
  brush.setValue("inputRadius1", 10.0);
  brush.setValue("inputOpacity", 0.5);
  const auto dab = brush.outputImage();
  ASSERT_NE(dab, nullptr);
  EXPECT_EQ(dab->extent(), (graphics::Rect{40, 40, 20, 20}));
  EXPECT_FLOAT_EQ(dab->pixel(50, 50).a, 0.5f);
  // 7 points from the centre lies between the radii 5 and 10, where the opacity falls from 0.5 to
  // 0.
  EXPECT_LT(dab->pixel(57, 50).a, 0.5f);
  EXPECT_GT(dab->pixel(57, 50).a, 0.0f);
  // Inside the square extent, but about 12.7 from the centre and so beyond the outer radius of 10.
  EXPECT_FLOAT_EQ(dab->pixel(59, 59).a, 0.0f);
}

TEST(MaskFilters, InvertSourceInAndSetAlpha) {
  // Needed because this test creates no painter, and it must also pass when run alone.
  canvas::CanvasStandardFilters::registerAll();
  auto invert = CIFilter::filterWithName("CIColorInvert");
  invert->setValue("inputImage", greyImage(0.25, 2, 2));
  EXPECT_FLOAT_EQ(invert->outputImage()->pixel(0, 0).r, 0.75f);
  auto in = CIFilter::filterWithName("CISourceInCompositing");
  in->setValue("inputImage", greyImage(1, 2, 2));
  in->setValue("inputBackgroundImage", CIImage::imageWithColor({1, 1, 1, 0.8}));
  // Source-in multiplies the source by the background's alpha: 1 x 0.8.
  EXPECT_FLOAT_EQ(in->outputImage()->pixel(1, 1).a, 0.8f);
  auto setAlpha = canvas::CIFilterSetAlpha::filterWithName("SetAlpha");
  setAlpha->setValue("inputImage",
                     CIImage::imageWithColor({1, 0, 0, 0.5})->imageByCroppingToRect({0, 0, 2, 2}));
  setAlpha->setValue("inputParam1", 1.0);
  const auto p = setAlpha->outputImage()->pixel(0, 0);
  EXPECT_FLOAT_EQ(p.a, 1.0f);
  // Red has to stay at 1 when alpha goes from 0.5 to 1; a value still scaled by the old alpha
  // would read 0.5.
  EXPECT_FLOAT_EQ(p.r, 1.0f);
}

TEST_F(MaskSurface, PaintingWithHalfOpacityGivesThreeQuartersAndNeverBuildsUp) {
  // The path crosses x = 40 on the way out and again on the way back. Half opacity gives 1 - 0.5 x
  // 0.5 = 0.75 there, as much as a single dab would, so passing twice within one stroke adds
  // nothing.
  stroke({{30, 30}, {40, 30}, {50, 30}, {40, 30}, {30, 30}}, false, 0.5);
  EXPECT_NEAR(grey(surface.mask(), 40, 30), 0.75, 0.002);
  EXPECT_NEAR(grey(surface.mask(), 90, 70), 0.0, 1e-4);
  EXPECT_FALSE(surface.isMaskCleared());
  // A second stroke builds on the first: 1 − 0.25 × 0.25.
  stroke({{40, 30}}, false, 0.5);
  EXPECT_NEAR(grey(surface.mask(), 40, 30), 0.9375, 0.002);
}

TEST_F(MaskSurface, ErasingDarkensByOpacitySquaredPerDab) {
  surface.applyMask(greyImage(1, 100, 80));
  stroke({{40, 40}}, true, 0.5);
  EXPECT_NEAR(grey(surface.mask(), 40, 40), 0.75, 0.002);
  stroke({{40, 40}}, true, 1.0);
  EXPECT_NEAR(grey(surface.mask(), 40, 40), 0.0, 0.002);
  EXPECT_NEAR(grey(surface.mask(), 5, 5), 1.0, 0.002);
}

TEST_F(MaskSurface, UndoAndRedoOfStrokesAndMaskOperations) {
  int stackChanges = 0;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      MicroPaintMaskSurface::kUndoManagerStackChanged, nullptr,
      [&](const foundation::Notification&) { ++stackChanges; });
  stroke({{20, 20}}, false, 1.0);
  EXPECT_EQ(stackChanges, 1);
  EXPECT_NEAR(grey(surface.mask(), 20, 20), 1.0, 0.002);
  undo.undo();
  EXPECT_NEAR(grey(surface.mask(), 20, 20), 0.0, 0.002);
  undo.redo();
  EXPECT_NEAR(grey(surface.mask(), 20, 20), 1.0, 0.002);

  surface.invertMask();
  EXPECT_NEAR(grey(surface.mask(), 20, 20), 0.0, 0.002);
  EXPECT_NEAR(grey(surface.mask(), 80, 60), 1.0, 0.002);
  undo.undo();
  EXPECT_NEAR(grey(surface.mask(), 80, 60), 0.0, 0.002);

  surface.clearMask();
  EXPECT_TRUE(surface.isMaskCleared());
  EXPECT_EQ(surface.originalSizeMask(2.0), nullptr); // cleared, though an image exists
  undo.undo();
  EXPECT_NEAR(grey(surface.mask(), 20, 20), 1.0, 0.002);
  undo.redo();
  EXPECT_TRUE(surface.isMaskCleared());
}

// A painter is deleted later than it is closed, perhaps after the window's undo manager:
// letting go of the manager takes its steps back out at once.
TEST_F(MaskSurface, LettingGoOfTheUndoManagerWithdrawsItsSteps) {
  int otherTarget = 0;
  bool otherUndone = false;
  // The explicit group makes this a step of its own, apart from the stroke's, so one can be
  // withdrawn without the other.
  undo.beginUndoGrouping();
  undo.registerUndo(&otherTarget, [&] { otherUndone = true; });
  undo.endUndoGrouping();
  stroke({{20, 20}}, false, 1.0);
  surface.setUndoManager(nullptr);
  ASSERT_TRUE(undo.canUndo()); // the other target's step stays
  undo.undo();
  EXPECT_TRUE(otherUndone);
  EXPECT_FALSE(undo.canUndo());
  EXPECT_NEAR(grey(surface.mask(), 20, 20), 1.0, 0.002); // the stroke was not undone
}

TEST_F(MaskSurface, AppliedMasksAreScaledToTheWorkingWidthAndBackToFullSize) {
  surface.applyMask(greyImage(0.5, 200, 160));
  EXPECT_EQ(surface.mask()->extent(), (graphics::Rect{0, 0, 100, 80}));
  EXPECT_NEAR(grey(surface.mask(), 50, 40), 0.5, 0.002);
  const auto full = surface.originalSizeMask(2.0);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->extent(), (graphics::Rect{0, 0, 200, 160}));
  // The point lies outside the 100 x 80 working area, so it reads 0.5 only if the mask was really
  // enlarged.
  EXPECT_NEAR(grey(full, 150, 100), 0.5, 0.002);

  undo.disableUndoRegistration();
  surface.applyMask(nullptr);
  undo.enableUndoRegistration();
  EXPECT_TRUE(surface.isMaskCleared());
  undo.undo(); // the unregistered apply is not a step: back to before the first apply
  EXPECT_TRUE(surface.isMaskCleared());
}

TEST_F(MaskSurface, StrokeWaitsUntilAStepIsReachedAndTinyBrushesDrawNothing) {
  surface.beginStroke(false);
  EXPECT_TRUE(surface.strokeTo({50, 40}, 20, 1, 1.0f, 100, 1).drew); // R = 20, step 4
  // Distance counts from the last dab drawn, not from the last point received: 52 is only 2 away
  // from 50, under the step of 4, while 55 is drawn because it is 5 from 50, though just 3 from
  // 52.
  EXPECT_FALSE(surface.strokeTo({52, 40}, 20, 1, 1.0f, 100, 1).drew);
  EXPECT_EQ(surface.lastDrawedPoint(), (graphics::Point{50, 40}));
  EXPECT_TRUE(surface.strokeTo({55, 40}, 20, 1, 1.0f, 100, 1).drew);
  // 15 points further on, so distance is no obstacle; with the fourth argument at 0 there is no
  // brush left to draw with.
  EXPECT_FALSE(surface.strokeTo({70, 40}, 20, 1, 0.0f, 100, 1).drew);
  surface.endStroke();
}

TEST_F(MaskSurface, SoftStrokesLeaveNoSeamsBetweenDabs) {
  surface.beginStroke(false);
  // The two points are about 60 apart with a brush of 24, so the pixels checked between them
  // depend on the dabs the surface places along the line.
  surface.strokeTo({20.3, 40.6}, 24, 1, 1.0f, 50, 1);
  surface.strokeTo({80.7, 43.2}, 24, 1, 1.0f, 50, 1);
  surface.endStroke();
  for (int y = 36; y <= 46; ++y)
    for (int x = 25; x <= 75; ++x)
      ASSERT_GT(grey(surface.mask(), x, y), 0.5) << x << "," << y;
}
