/*
 * Exercises two spinner implementations and the controller that animates one of them inside a
 * table column. The view steps through twelve fins, by timer or on a worker thread, and can also
 * draw a pie for a known value; the cell derives its spokes from a phase between 0 and 1. Timer
 * tests advance a test clock, so each step is exact, while the threaded test waits in real time
 * with a limit. Views added to a window are left to it for cleanup.
 */
#include "../appkit/AppKitTestSupport.h"

#include "kit/AMIndeterminateProgressIndicatorCell.h"
#include "kit/AMProgressIndicatorTableColumnController.h"
#include "kit/QVAbstractProgressIndicator.h"

#include "platform/appkit/Window.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kit {
namespace {

using appkit::Color;
using appkit::Rect;
using appkit::testing::TestClock;

TEST(QVAbstractProgressIndicatorTest, AnimatesOnlyWhileInAWindow) {
  TestClock clock;
  auto indicator = std::make_unique<QVAbstractProgressIndicator>(Rect(0, 0, 32, 32));
  // With the worker thread off, steps come from a timer that the test clock drives, which makes
  // the positions below predictable.
  indicator->setUsesThreadedAnimation(false);
  indicator->setColor(Color{1, 0, 0, 1});
  indicator->startAnimation();
  EXPECT_TRUE(indicator->isAnimating());
  EXPECT_EQ(indicator->position(), 1);
  clock.advance(0.2); // no window: nothing steps
  EXPECT_EQ(indicator->position(), 1);

  appkit::Window window(Rect(0, 0, 64, 64), appkit::Window::Borderless);
  // The view is handed over to the window's view tree here, so the unique_ptr must let go of it or
  // it would be deleted twice.
  QVAbstractProgressIndicator* view = indicator.release();
  window.contentView()->addSubview(view);
  clock.advance(QVAbstractProgressIndicator::kTimerInterval);
  EXPECT_EQ(view->position(), 0);
  std::vector<Color> fins = view->finColors();
  EXPECT_EQ(fins[0], (Color{1, 0, 0, 1}));
  EXPECT_DOUBLE_EQ(fins[5].a, 0.15); // floor while displayed when stopped
  clock.advance(QVAbstractProgressIndicator::kTimerInterval);
  // Positions count down from 1 to 0 and then to 11. The fin at index 0, fully opaque one step
  // earlier, has faded to 0.85.
  EXPECT_EQ(view->position(), 11); // wraps backwards
  EXPECT_DOUBLE_EQ(view->finColors()[0].a, 0.85);

  view->removeFromSuperview();
  EXPECT_FALSE(view->isAnimating());
  window.contentView()->addSubview(view);
  // Leaving the window ends the animation for good: adding the view back does not resume it, and
  // the position stays at 11 until someone calls startAnimation again.
  EXPECT_FALSE(view->isAnimating());
  clock.advance(0.2);
  EXPECT_EQ(view->position(), 11);

  // Recolouring keeps every fin's alpha.
  view->setColor(Color{0, 0, 1, 1});
  EXPECT_EQ(view->finColors()[0], (Color{0, 0, 1, 0.85}));
}

TEST(QVAbstractProgressIndicatorTest, ThreadedAnimationStepsAndStopsPromptly) {
  appkit::Window window(Rect(0, 0, 64, 64), appkit::Window::Borderless);
  auto* view = new QVAbstractProgressIndicator(Rect(0, 0, 32, 32));
  window.contentView()->addSubview(view);
  view->startAnimation();
  // The position is 1 right after starting, so any other value proves that the worker has stepped.
  // The limit of 2 seconds keeps a stuck worker from hanging the test.
  EXPECT_TRUE(foundation::MainThread::runUntil([&] { return view->position() != 1; }, 2.0));
  view->setColor(Color::white()); // while the worker steps
  view->stopAnimation();
  const int stoppedAt = view->position();
  // The condition is never true, so this keeps the main loop running for the full 0.12 s. A step
  // still on its way after stopAnimation would arrive here and change the position.
  foundation::MainThread::runUntil([] { return false; }, 0.12);
  EXPECT_EQ(view->position(), stoppedAt);
  view->startAnimation(); // the destructor stops the worker
}

TEST(QVAbstractProgressIndicatorTest, QuarterPieStartsAtTwelveAndRunsClockwise) {
  QVAbstractProgressIndicator indicator(Rect(0, 0, 100, 100));
  indicator.setColor(Color{1, 0, 0, 1});
  indicator.setMaxValue(100);
  indicator.setDoubleValue(25);
  EXPECT_FALSE(indicator.isIndeterminate());
  const QImage image = indicator.grab().toImage();
  // Loose limits allow for antialiasing at the edges. Rows are counted from the bottom, to match
  // the y-up drawing.
  auto isRed = [&](int x, int y) {
    const QColor c = appkit::testing::pixelYUp(image, x, y);
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
  };
  // 25 of 100 is a quarter turn, from twelve to three o'clock around the centre (50, 50), so the
  // upper right quadrant alone is filled.
  EXPECT_TRUE(isRed(70, 70));  // upper right: filled
  EXPECT_FALSE(isRed(30, 70)); // upper left: empty
  EXPECT_FALSE(isRed(70, 30)); // lower right: empty
  EXPECT_FALSE(isRed(30, 30));
  // The radius is 98 / 2.1, about 46.7, so the ring crosses x 50 at about y 3.3.
  EXPECT_TRUE(isRed(50, 3)); // the ring, radius (100 - 2) / 2.1
}

TEST(AMIndeterminateProgressIndicatorCellTest, ValueIsClampedAndPhaseWraps) {
  AMIndeterminateProgressIndicatorCell cell;
  cell.setDoubleValue(1.5);
  EXPECT_DOUBLE_EQ(cell.doubleValue(), 1.0);
  cell.setDoubleValue(-0.5);
  EXPECT_DOUBLE_EQ(cell.doubleValue(), 0.0);
  // A step is one twelfth. From 11/12 it would reach 1, which is the same position as 0, so the
  // phase starts over.
  EXPECT_DOUBLE_EQ(nextSpinnerPhase(11.0 / 12), 0.0);
  EXPECT_NEAR(nextSpinnerPhase(0.5), 7.0 / 12, 1e-12);

  cell.setObjectValue(foundation::Value(true));
  EXPECT_TRUE(cell.isSpinning());
  // An array can't be read as a yes or no. Coming after true, it shows that such a value stops the
  // spinner rather than leaving it running.
  cell.setObjectValue(foundation::Value(foundation::Array{}));
  EXPECT_FALSE(cell.isSpinning());
}

TEST(AMIndeterminateProgressIndicatorCellTest, SpokesStartAtThePhaseAndFade) {
  AMIndeterminateProgressIndicatorCell cell;
  const Rect frame(0, 0, 20, 20); // under 32: spokes from 0.27 to 0.48 of the size
  // atan2 returns angles from -180 to 180, so -270 degrees reads as 90 and 300 degrees as -60.
  auto angleOf = [](const AMIndeterminateProgressIndicatorCell::Spoke& s) {
    return std::atan2(s.to.y - s.from.y, s.to.x - s.from.x) * 180 / M_PI;
  };
  auto stopped = cell.spokes(frame, false);
  ASSERT_EQ(stopped.size(), 12u);
  EXPECT_NEAR(angleOf(stopped[0]), 90, 1e-9); // -270 degrees
  // The centre is at 10, and the first spoke points straight up, so its inner end lies 0.27 * 20 =
  // 5.4 above it.
  EXPECT_NEAR(stopped[0].from.y - 10, 0.27 * 20, 1e-9);
  EXPECT_NEAR(stopped[1].alpha, 0.75, 1e-12);

  cell.setSpinning(true);
  // A phase of 1/12 turns the start by 30 degrees, from 270 to 300 in a flipped view.
  cell.setDoubleValue(1.0 / 12);
  auto flipped = cell.spokes(frame, true);
  EXPECT_NEAR(angleOf(flipped[0]), -60, 1e-9); // 300 degrees
  EXPECT_NEAR(angleOf(flipped[1]), -90, 1e-9); // each one 30 degrees before
}

TEST(AMProgressIndicatorTableColumnControllerTest, TicksAdvanceTheColumnWhileItsWindowShows) {
  TestClock clock;
  appkit::Window window(Rect(0, 0, 50, 50), appkit::Window::Borderless);
  // Minimal column that counts redraws and returns whichever window the test assigns.
  struct Column : AMProgressIndicatorTableColumnController::TableColumn {
    AMIndeterminateProgressIndicatorCell cell;
    appkit::Window* window = nullptr;
    int displays = 0;
    AMIndeterminateProgressIndicatorCell& dataCell() override { return cell; }
    appkit::Window* tableWindow() const override { return window; }
    void displayColumn() override { ++displays; }
  } column;
  column.window = &window;
  AMProgressIndicatorTableColumnController controller(&column);

  controller.startAnimation();
  clock.advance(1.0 / 12);
  // Ticks are skipped entirely while the window is hidden: the value has not moved either, as the
  // 1/12 after the next tick shows.
  EXPECT_EQ(column.displays, 0); // window not visible
  window.show();
  clock.advance(1.0 / 12);
  EXPECT_NEAR(column.cell.doubleValue(), 1.0 / 12, 1e-12);
  controller.stopAnimation(); // one last tick
  EXPECT_EQ(controller.heartbeatTimer(), nullptr);
  // stopAnimation advances and redraws once more before dropping the timer, hence 2/12 and two
  // displays without any further clock time.
  EXPECT_NEAR(column.cell.doubleValue(), 2.0 / 12, 1e-12);
  EXPECT_EQ(column.displays, 2);

  controller.startAnimation();
  // Closing the window while the animation runs must stop the timer and make the controller forget
  // its column, so that no later tick reaches a column that may be gone.
  window.close();
  EXPECT_EQ(controller.heartbeatTimer(), nullptr);
  EXPECT_EQ(controller.tableColumn(), nullptr);
}

} // namespace
} // namespace kit
