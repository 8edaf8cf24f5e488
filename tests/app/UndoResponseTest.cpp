// Undo and redo of an apply on a large photo show the photo they bring back without
// converting all of its pixels for the screen: the canvas and the effect strip draw what the
// window shows of the photo, not every pixel of it. (How soon is bench/undo-response's to say.)
#include "AppTestSupport.h"

#include "canvas/QVImageView.h"
#include "engine/PostProcessesManager.h"
#include "platform/appkit/QtBridge.h"

#include <QImage>

using apptest::AppFixture;

namespace {

class UndoResponseTest : public AppFixture {
protected:
  QuillframeViewController& openPhoto(int width, int height) {
    controller().openUntitledDocumentAndDisplay(true);
    runUntil([&] { return window()->isSplashViewShown(); });
    window()->openImageURL(apptest::writePhoto(dir, "Photo.jpg", width, height));
    runUntil([&] { return window()->image() && !window()->isSplashViewShown(); }, 60);
    waitForAnimations();
    return *window();
  }
  // The colour the canvas paints in its middle.
  QRgb shownMiddle() {
    const QImage shot = window()->imageView()->grab().toImage();
    return shot.pixel(shot.width() / 2, shot.height() / 2);
  }
  // Paints the whole window now, the effect strip's cells with it.
  void paintWindow() {
    foundation::MainThread::processPending();
    QApplication::processEvents();
    window()->imageView()->window()->grab();
  }
  // The pixels converted for the screen while `step` runs and the window comes to rest
  // showing `expected` in the canvas's middle.
  int64_t pixelsConvertedUntilShown(const std::function<void()>& step, QRgb expected) {
    const int64_t before = appkit::convertedPixelsForDrawing();
    step();
    EXPECT_TRUE(runUntil([&] { return shownMiddle() == expected; }, 60));
    waitForAnimations();
    paintWindow();
    const int64_t converted = appkit::convertedPixelsForDrawing() - before;
    std::printf("converted %lld pixels\n", static_cast<long long>(converted));
    return converted;
  }
};

TEST_F(UndoResponseTest, UndoAndRedoOfAnApplyShowTheRestoredPhotoWithoutConvertingItWhole) {
  constexpr int kWidth = 4000, kHeight = 3000;
  QuillframeViewController& main = openPhoto(kWidth, kHeight);
  // A reduced copy only pays where the photo is drawn at half its size or less.
  const QSize canvas = main.imageView()->size() * main.imageView()->devicePixelRatio();
  ASSERT_LE(canvas.width() * 2, kWidth);
  ASSERT_LE(canvas.height() * 2, kHeight);
  const QRgb original = shownMiddle();
  // Nothing but the history keeps the photo: undo brings it back from there.
  const graphics::NSImage* photo = main.image().get();
  main.selectPostProcess(
      PostProcessesManager::sharedPostProcessesManager().postProcessWithName("Invert Image"));
  ASSERT_TRUE(runUntil([&] { return main.imageView()->previewImage() != nullptr; }, 60));
  main.generateImageForSelectedPostProcessOrPreset();
  ASSERT_TRUE(runUntil([&] { return main.image().get() != photo; }, 60));
  waitForAnimations();
  const QRgb inverted = shownMiddle();
  ASSERT_NE(inverted, original);

  // Converting the whole photo for the canvas or for the strip's cells held the window for
  // seconds; their reduced copies come to a fraction of it.
  const int64_t photoPixels = int64_t(kWidth) * kHeight;
  for (int round = 0; round < 2; ++round) {
    EXPECT_LT(pixelsConvertedUntilShown([&] { main.buttonUndoClick(); }, original), photoPixels / 2)
        << round;
    EXPECT_LT(pixelsConvertedUntilShown([&] { main.buttonRedoClick(); }, inverted), photoPixels / 2)
        << round;
  }
}

} // namespace
