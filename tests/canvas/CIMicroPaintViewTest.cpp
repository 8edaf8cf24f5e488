#include "canvas/CIMicroPaintView.h"
#include "platform/appkit/Event.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using canvas::CIMicroPaintView;

namespace {

graphics::ImageRef solidImage(int width, int height, uint8_t grey) {
  std::vector<uint8_t> bytes(size_t(width) * height * 4, grey);
  return graphics::Image::copy(width, height, graphics::PixelLayout::RGBA8, size_t(width) * 4,
                               bytes.data());
}

appkit::Event mouse(appkit::EventType type, double x, double y, double pressure = 1.0) {
  appkit::Event::Data data;
  data.type = type;
  data.locationInWindow = {x, y};
  data.pressure = pressure;
  data.clickCount = 1;
  return appkit::Event(data);
}

class PaintView : public ::testing::Test {
protected:
  PaintView() : view({0, 0, 60, 40}, solidImage(60, 40, 255), solidImage(60, 40, 0)) {
    view.setUndoManager(&undo);
  }
  foundation::UndoManager undo;
  CIMicroPaintView view;
};

} // namespace

TEST_F(PaintView, StrokeRevealsTheFrontImageAndUndoes) {
  view.setBrushSoftness(0);
  view.setBrushSize(10);
  view.mouseDown(mouse(appkit::EventType::LeftMouseDown, 20, 20));
  view.mouseDragged(mouse(appkit::EventType::LeftMouseDragged, 40, 20));
  view.mouseUp(mouse(appkit::EventType::LeftMouseUp, 40, 20));
  EXPECT_FALSE(view.isMaskCleared());
  EXPECT_NEAR(view.mask()->pixel(30, 20).r, 1.0, 0.002);
  EXPECT_NEAR(view.mask()->pixel(30, 35).r, 0.0, 0.002);
  const auto result = view.resultImage();
  ASSERT_NE(result, nullptr);
  EXPECT_NEAR(result->pixel(30, 20).r, 1.0, 0.01);
  EXPECT_NEAR(result->pixel(30, 35).r, 0.0, 0.01);
  undo.undo();
  EXPECT_TRUE(view.isMaskCleared());
  EXPECT_EQ(view.originalSizeMask(), nullptr);
}

TEST_F(PaintView, WaitingMaskIsAppliedWithoutAnUndoStep) {
  view.applyInitialMask(
      coreimage::CIImage::imageWithColor({1, 1, 1, 1})->imageByCroppingToRect({0, 0, 120, 80}));
  EXPECT_FALSE(undo.canUndo());
  EXPECT_NEAR(view.mask()->pixel(59, 39).r, 1.0, 0.002);
  view.clearMask();
  view.restoreStartMask();
  EXPECT_NEAR(view.mask()->pixel(10, 10).r, 1.0, 0.002);
}

TEST_F(PaintView, BrushSmallerThanAWorkingPixelFallsBackToTheScale) {
  std::vector<double> toolbarRequests;
  view.setToolbarBrushSize([&](double size) {
    toolbarRequests.push_back(size);
    view.setBrushSize(size);
  });
  view.setScale(12);
  view.setBrushSize(10);
  EXPECT_EQ(view.brushSize(), 12);
  ASSERT_EQ(toolbarRequests, std::vector<double>{12});

  // Zooming in past the brush asks for the new scale and remembers the user's size.
  view.setBrushSize(12);
  view.zoomIn();
  EXPECT_NEAR(view.scale(), 13.8, 1e-9);
  EXPECT_NEAR(view.brushSize(), 13.8, 1e-9);
  EXPECT_EQ(view.storedBrushSize(), 12);
  view.zoomOut();
  EXPECT_NEAR(view.scale(), 12, 1e-9);
  EXPECT_EQ(view.brushSize(), 12);
  EXPECT_EQ(view.storedBrushSize(), 0);
}

TEST(PaintViewZoom, StopsBeforeThePictureShrinksTo300Points) {
  CIMicroPaintView view({0, 0, 340, 340}, solidImage(340, 340, 255), solidImage(340, 340, 0));
  view.zoomOut();
  EXPECT_EQ(view.scale(), 1.0);
  EXPECT_EQ(view.frame().size.width, 340);
  view.zoomIn();
  EXPECT_NEAR(view.scale(), 1.15, 1e-12);
  EXPECT_EQ(view.realFrame().size.width, 391);
}

TEST(PaintViewSize, LargePhotosArePaintedReducedAndMaskedAtFullSize) {
  CIMicroPaintView view({0, 0, 100, 100}, solidImage(2000, 1500, 255), solidImage(2000, 1500, 0));
  EXPECT_EQ(view.workingSize(), (graphics::Size{1631, 1223})); // 3,000,000 pixels
  EXPECT_NEAR(view.scaleFactorFromOriginal(), 2000.0 / 1631, 1e-12);
  view.invertMask();
  const auto full = view.originalSizeMask();
  ASSERT_NE(full, nullptr);
  EXPECT_NEAR(full->extent().width(), 2000, 1);
}
