// Undo and redo of an apply on a large photo show the photo they bring back at once, and
// the window goes on answering: the canvas and the effect strip draw what the window shows
// of the photo, not every pixel of it.
#include "AppTestSupport.h"

#include "canvas/QVImageView.h"
#include "engine/PostProcessesManager.h"

#include <QImage>

#include <chrono>

using apptest::AppFixture;

namespace {

using Clock = std::chrono::steady_clock;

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
  // Seconds from the click until the canvas paints `expected` in its middle.
  double secondsUntilShown(const std::function<void()>& click, QRgb expected) {
    const auto start = Clock::now();
    click();
    EXPECT_TRUE(runUntil([&] { return shownMiddle() == expected; }, 30));
    return std::chrono::duration<double>(Clock::now() - start).count();
  }
  // The longest pass of the event loop over the next `seconds`: how long the window may
  // stop answering while the rest of the window catches up with the photo.
  static double longestPass(double seconds) {
    auto last = Clock::now();
    const auto until = last + std::chrono::duration<double>(seconds);
    double longest = 0;
    while (Clock::now() < until) {
      foundation::MainThread::processPending();
      QApplication::processEvents();
      const auto now = Clock::now();
      longest = std::max(longest, std::chrono::duration<double>(now - last).count());
      last = now;
    }
    return longest;
  }
};

TEST_F(UndoResponseTest, UndoAndRedoOfAnApplyShowTheRestoredPhotoPromptly) {
  QuillframeViewController& main = openPhoto(6000, 4000);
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

  // The history answers in milliseconds; the canvas is allowed a few hundred more on a
  // busy machine, far below the seconds a conversion of the whole photo takes.
  const double bound = 1.2;
  // Then the window keeps answering while the effect strip's cells show the photo too,
  // where converting the whole photo for them held it for well over a second.
  for (int round = 0; round < 2; ++round) {
    EXPECT_LT(secondsUntilShown([&] { main.buttonUndoClick(); }, original), bound) << round;
    EXPECT_LT(longestPass(2), bound) << round;
    waitForAnimations();
    EXPECT_LT(secondsUntilShown([&] { main.buttonRedoClick(); }, inverted), bound) << round;
    EXPECT_LT(longestPass(2), bound) << round;
    waitForAnimations();
  }
}

} // namespace
