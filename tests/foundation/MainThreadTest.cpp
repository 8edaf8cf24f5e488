/*
 * Exercises the queue that hands closures to the main thread: running order, delays, withdrawal by
 * target and key, and calls arriving from other threads. The fixture replaces the queue's clock
 * with a plain member, so a delayed call falls due when a test moves that number, with no
 * sleeping. The queue belongs to the process and not to a test, so the fixture empties it before
 * and after each one. The final test leaves the fixture out and lets Qt's event loop fire a
 * delayed call in real time.
 */
#include "platform/foundation/MainThread.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using foundation::MainThread;

namespace {

// Drives delayed calls with a clock the test moves by hand.
class MainThreadTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The lambda reads a member through this, so TearDown must take the clock out again before the
    // fixture is destroyed.
    MainThread::setClockForTesting([this] { return clock_; });
    drain();
  }
  void TearDown() override {
    // Calls still queued here, such as the one ProcessPendingOffTheMainThreadRunsNothing leaves
    // behind, write to log_, so they must run while the fixture exists.
    drain();
    MainThread::setClockForTesting(nullptr);
  }
  void drain() {
    // The jump of a million seconds makes leftover delayed calls due. One pass is not enough,
    // because a call queued during a pass waits for the next.
    clock_ += 1e6;
    while (MainThread::processPending() > 0) {
    }
  }
  void advance(double seconds) {
    clock_ += seconds;
    MainThread::processPending();
  }

  double clock_ = 1000.0;
  std::vector<std::string> log_;
};

} // namespace

TEST_F(MainThreadTest, PerformRunsInQueueOrderOnTheMainThread) {
  ASSERT_TRUE(MainThread::isMainThread());
  std::thread worker([&] {
    EXPECT_FALSE(MainThread::isMainThread());
    MainThread::perform([&] { log_.push_back("from worker"); });
  });
  // Joining before "second" is queued fixes the order the test expects.
  worker.join();
  MainThread::perform([&] { log_.push_back("second"); });
  MainThread::perform([&] { log_.push_back(MainThread::isMainThread() ? "third" : "wrong"); });
  EXPECT_TRUE(log_.empty()); // nothing runs synchronously
  MainThread::processPending();
  EXPECT_EQ(log_, (std::vector<std::string>{"from worker", "second", "third"}));
}

TEST_F(MainThreadTest, CallsQueuedDuringAPassRunInTheNextPass) {
  MainThread::perform([&] {
    log_.push_back("first");
    MainThread::perform([&] { log_.push_back("queued by first"); });
  });
  // The result counts the calls run in this pass, so the nested one shows up in the next count.
  EXPECT_EQ(MainThread::processPending(), 1);
  EXPECT_EQ(log_, std::vector<std::string>{"first"});
  EXPECT_EQ(MainThread::processPending(), 1);
  EXPECT_EQ(log_.back(), "queued by first");
}

TEST_F(MainThreadTest, PerformAfterFiresWhenTheClockReachesItsTime) {
  MainThread::performAfter(0.5, [&] { log_.push_back("0.5"); });
  MainThread::performAfter(0.1, [&] { log_.push_back("0.1"); });
  MainThread::performAfter(0.3, [&] { log_.push_back("0.3"); });
  advance(0.09);
  EXPECT_TRUE(log_.empty());
  // Brings the total to 0.1: a call is due on reaching its time, not only after passing it.
  advance(0.01);
  EXPECT_EQ(log_, std::vector<std::string>{"0.1"});
  // At 0.6 both remaining calls are due in one pass, and they run by due time although 0.5 was
  // queued first.
  advance(0.5);
  EXPECT_EQ(log_, (std::vector<std::string>{"0.1", "0.3", "0.5"}));
  EXPECT_FALSE(MainThread::hasPending());
}

TEST_F(MainThreadTest, CancelPreviousWithdrawsOnlyThatTargetsKey) {
  MainThread::Guard target, other;
  MainThread::performAfter(
      0.3, [&] { log_.push_back("hide"); }, target, "hide");
  MainThread::performAfter(
      0.3, [&] { log_.push_back("hide again"); }, target, "hide");
  MainThread::performAfter(
      0.3, [&] { log_.push_back("show"); }, target, "show");
  MainThread::performAfter(
      0.3, [&] { log_.push_back("other hide"); }, other, "hide");
  // Target and key must both match; the two "hide" calls of this target go together.
  MainThread::cancelPrevious(target, "hide");
  advance(0.3);
  EXPECT_EQ(log_, (std::vector<std::string>{"show", "other hide"}));
}

TEST_F(MainThreadTest, DestroyedTargetsPendingCallsAreDropped) {
  auto target = std::make_unique<MainThread::Guard>();
  MainThread::perform([&] { log_.push_back("perform"); }, *target);
  MainThread::performAfter(
      0.1, [&] { log_.push_back("delayed"); }, *target, "k");
  MainThread::perform([&] { log_.push_back("unguarded"); });
  target.reset();
  advance(1.0);
  EXPECT_EQ(log_, std::vector<std::string>{"unguarded"});
}

// A withdrawn call may own another target (a view kept alive by a deferred step): that
// target's guard withdraws its own calls as the first call is destroyed, which must not
// deadlock on the queue's lock.
TEST_F(MainThreadTest, AWithdrawnCallMayOwnATargetThatWithdrawsItsOwnCalls) {
  auto owner = std::make_unique<MainThread::Guard>();
  auto owned = std::make_shared<MainThread::Guard>();
  MainThread::performAfter(
      0.1, [&] { log_.push_back("owned call"); }, *owned, "k");
  MainThread::performAfter(
      0.1, [owned, this] { log_.push_back("owner call"); }, *owner, "k");
  // The closure queued for owner now holds the last reference to owned.
  owned.reset();
  // Starts the chain: the owner's call is withdrawn, destroying its closure destroys owned, and
  // that guard then withdraws "owned call".
  owner.reset();
  advance(1.0);
  EXPECT_TRUE(log_.empty());
}

TEST_F(MainThreadTest, ProcessPendingOffTheMainThreadRunsNothing) {
  MainThread::perform([&] { log_.push_back("ran"); });
  int ran = -1;
  std::thread([&] { ran = MainThread::processPending(); }).join();
  EXPECT_EQ(ran, 0);
  EXPECT_TRUE(log_.empty());
}

TEST_F(MainThreadTest, RunUntilWaitsForWorkHandedOverFromAWorker) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    MainThread::perform([&] { done = true; });
  });
  EXPECT_TRUE(MainThread::runUntil([&] { return done.load(); }, 5.0));
  worker.join();
  // The fixture's clock stands still here, so the time limit cannot depend on it.
  EXPECT_FALSE(MainThread::runUntil([] { return false; }, 0.01));
}

TEST(MainThreadRealClock, DelayedCallRunsFromTheQtEventLoop) {
  ASSERT_NE(QCoreApplication::instance(), nullptr);
  bool fired = false;
  const double start = MainThread::now();
  double firedAt = 0;
  MainThread::performAfter(0.05, [&] {
    fired = true;
    firedAt = MainThread::now();
  });
  // Only Qt's own event processing: the call must have been posted to the Qt loop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The deadline turns a call that was never posted into a failed test instead of a hang.
  while (!fired && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_TRUE(fired);
  EXPECT_GE(firedAt - start, 0.05);
}
