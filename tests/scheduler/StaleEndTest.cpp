/*
 * Checks that out of several requests the manager delivers the last one, and that runs do not
 * overlap. Workers finish on their own threads but their ends wait for the main thread, so a test
 * that does not pump can pile up finished, undelivered runs. FillLook paints its parameter as
 * grey, so a delivered pixel tells which request it came from.
 */
#include "scheduler/SchedulerSupport.h"

#include <thread>

namespace scheduler_test {
namespace {

class StaleEndTest : public SchedulerTest {
protected:
  void SetUp() override {
    SchedulerTest::SetUp();
    manager->setOriginalImage(source);
  }
};

TEST_F(StaleEndTest, AFinishedRunWhoseEndArrivesAfterTheNextRequestIsIgnored) {
  FillLook look;
  look.param_1()->setValue(10);
  manager->generateImageForPostProcess(&look, true, &delegate);
  // The run finishes; its end is still waiting for the main thread.
  while (look.ended == 0)
    std::this_thread::yield();
  // The look is the same, so the grey alone, 10 or 20, tells the stale run from the new one.
  look.param_1()->setValue(20);
  manager->generateImageForPostProcess(&look, true, &delegate);
  ASSERT_TRUE(waitFor([&] { return !delegate.deliveries.empty(); }));
  settle();
  ASSERT_EQ(delegate.deliveries.size(), 1u);
  EXPECT_EQ(rgbAt(delegate.deliveries[0].result, 0, 0), grey(20));
}

// A user dragging a slider: a thousand preview requests over two looks, with cancels in
// between, and no chance for the main thread to deliver until the end.
TEST_F(StaleEndTest, AStormOfRequestsEndsWithExactlyTheLastOneDelivered) {
  FillLook a("Storm A");
  FillLook b("Storm B");
  constexpr int kRequests = 1000;
  for (int i = 0; i < kRequests; ++i) {
    // The last request is i = 999: odd, so it goes to b, with grey 999 % 256 = 231. As 999 % 7 is
    // 5, no cancel follows it.
    FillLook& look = i % 2 ? b : a;
    look.param_1()->setValue(i % 256);
    manager->generateImageForPostProcess(&look, true, &delegate);
    if (i % 7 == 3) manager->cancelGeneratingImage();
  }
  ASSERT_TRUE(waitFor([&] { return !delegate.deliveries.empty(); }));
  settle(0.1);
  ASSERT_EQ(delegate.deliveries.size(), 1u);
  EXPECT_EQ(delegate.deliveries[0].effect, &b);
  EXPECT_EQ(rgbAt(delegate.deliveries[0].result, 0, 0), grey((kRequests - 1) % 256));
  EXPECT_EQ(RunOverlap::most(), 1);
}

TEST_F(StaleEndTest, SynchronousRendersFromSeveralThreadsTakeTurns) {
  std::vector<std::unique_ptr<FillLook>> looks;
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  // All looks exist before the first thread starts, because the threads index this vector without
  // a lock.
  for (int t = 0; t < 3; ++t) {
    looks.push_back(std::make_unique<FillLook>("Sync " + std::to_string(t)));
    looks.back()->param_1()->setValue(50 * (t + 1));
  }
  for (int t = 0; t < 3; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        ImagePtr result = manager->getProcessedImageForPostProcess(looks[t].get(), source);
        if (!result || rgbAt(result, 1, 1) != grey(uint8_t(50 * (t + 1)))) ++wrong;
      }
    });
  }
  for (std::thread& caller : callers)
    caller.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(RunOverlap::most(), 1);
}

} // namespace
} // namespace scheduler_test
