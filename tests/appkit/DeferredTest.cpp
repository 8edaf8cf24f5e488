/*
 * Checks delayed calls tied to a view, and timers, by stepping a TestClock by fixed amounts
 * instead of waiting. Each test creates its clock before it schedules anything, then compares what
 * ran with what was due.
 */
#include "AppKitTestSupport.h"

#include "platform/appkit/DeferredTarget.h"
#include "platform/appkit/Timer.h"
#include "platform/appkit/View.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace appkit {
namespace {

using testing::TestClock;

TEST(Deferred, CallOnADestroyedViewNeverRuns) {
  TestClock clock;
  bool ran = false;
  auto view = std::make_unique<View>();
  View* raw = view.get();
  performAfter(*view, "refresh", 0.3, [&ran, raw] {
    raw->setTag(1); // would touch freed memory if it ran
    ran = true;
  });
  view.reset();
  clock.advance(1.0);
  EXPECT_FALSE(ran);
}

TEST(Deferred, CancelPreviousWithdrawsOnlyThatKey) {
  TestClock clock;
  View view;
  std::vector<std::string> ran;
  // Both "a" calls are due within the 0.55 advanced below, so their absence from the result can
  // only come from the cancel.
  performAfter(view, "a", 0.1, [&] { ran.push_back("a"); });
  performAfter(view, "b", 0.1, [&] { ran.push_back("b"); });
  performAfter(view, "a", 0.3, [&] { ran.push_back("a2"); });
  cancelPrevious(view, "a");
  clock.advance(0.05);
  EXPECT_TRUE(ran.empty());
  clock.advance(0.5);
  EXPECT_EQ(ran, (std::vector<std::string>{"b"}));
}

TEST(Deferred, RepeatingTimerKeepsItsRhythmAndStops) {
  TestClock clock;
  std::vector<double> fired;
  auto timer = Timer::scheduledTimer(0.1, true, [&](Timer&) { fired.push_back(clock.now()); });
  const double start = clock.now();
  clock.advance(0.1);
  clock.advance(0.1);
  // The fires due at 0.3, 0.4 and 0.5 all fall inside this step, yet the list grows by one.
  clock.advance(0.35); // late: one fire for the missed ones
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_DOUBLE_EQ(fired[0], start + 0.1);
  EXPECT_DOUBLE_EQ(fired[1], start + 0.2);
  timer->invalidate();
  clock.advance(1.0);
  EXPECT_EQ(fired.size(), 3u);
}

TEST(Deferred, TimerMayDestroyItselfFromItsCallback) {
  TestClock clock;
  int fires = 0;
  // Declared before the assignment so that the callback can capture it by reference and destroy
  // the timer while it is firing.
  std::unique_ptr<Timer> timer;
  timer = Timer::scheduledTimer(0.1, true, [&](Timer&) {
    ++fires;
    timer.reset();
  });
  clock.advance(0.1);
  clock.advance(0.1);
  EXPECT_EQ(fires, 1);
  EXPECT_EQ(timer, nullptr);
}

} // namespace
} // namespace appkit
