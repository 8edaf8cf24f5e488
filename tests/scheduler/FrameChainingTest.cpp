/*
 * Checks how the manager follows an effect's render with the frame its delegate offers, and what
 * reaches the delegate. Each test renders through the shared fixture, then reads the recorded
 * deliveries and progress. The frame's own width and the delegate's differ, so a test can tell
 * which one was drawn and whether the frame got its own back. Cancelling in the middle of the
 * chain is covered too.
 */
#include "scheduler/SchedulerSupport.h"

namespace scheduler_test {
namespace {

class FrameChainingTest : public SchedulerTest {
protected:
  void SetUp() override {
    SchedulerTest::SetUp();
    manager->setOriginalImage(source);
    // 70 is the frame's own value and 150 the delegate's. They must stay different, or the checks
    // for the borrowed width and its return would prove nothing.
    frame.param_1()->setValue(70);
    delegate.frame = &frame;
    delegate.frameWidth = 150;
    look.param_1()->setValue(90);
  }

  FillLook look;
  TestFrame frame;
};

TEST_F(FrameChainingTest, FullSizeRenderDeliversOnceWithProgressSharedOut) {
  renderAndWait(look, false);
  settle();
  ASSERT_EQ(delegate.deliveries.size(), 1u);
  const Delivery& d = delegate.deliveries[0];
  EXPECT_EQ(d.effect, &look);
  EXPECT_FALSE(d.preview);

  const harness::Render before = harness::readImage(d.beforeFrame, {});
  const harness::Render framed = harness::readImage(d.result, {});
  EXPECT_EQ(before.width, 40);
  EXPECT_EQ(before.rgb(0, 0), grey(90));
  EXPECT_EQ(framed.width, 44);
  EXPECT_EQ(framed.rgb(0, 0), grey(75)); // border of the delegate's width 150
  EXPECT_EQ(framed.rgb(2, 2), grey(90));
  EXPECT_EQ(frame.drawnWidth, 150);
  EXPECT_FALSE(frame.drewSmall);
  EXPECT_EQ(frame.param_1()->value(), 70); // put back

  // The effect fills 0 .. 80, the frame 80 .. 100.
  const std::vector<int>& p = delegate.progress;
  // Stops here on an empty list, since front() and back() need at least one element.
  ASSERT_FALSE(p.empty());
  EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
  EXPECT_EQ(p.front(), 0);
  EXPECT_EQ(p.back(), 100);
  const auto firstFramePart = std::find_if(p.begin(), p.end(), [](int v) { return v > 80; });
  ASSERT_NE(firstFramePart, p.end());
  // Requires a step strictly between 0 and 80, so the effect cannot simply jump to the end of its
  // share.
  EXPECT_GT(std::count_if(p.begin(), firstFramePart, [](int v) { return v > 0 && v < 80; }), 0);
  EXPECT_TRUE(std::find(p.begin(), p.end(), 80) != p.end());
  // Halfway through the frame's share is 80 + 20 / 2 = 90, and it must be reported once.
  EXPECT_EQ(std::count(p.begin(), p.end(), 90), 1);
}

TEST_F(FrameChainingTest, PreviewDeliversOnceAndTheEffectKeepsTheUnframedThumbnail) {
  frame.setIsSmallPreview(true); // left over from a thumbnail
  renderAndWait(look, true);
  settle();
  ASSERT_EQ(delegate.deliveries.size(), 1u);
  EXPECT_TRUE(delegate.deliveries[0].preview);
  EXPECT_EQ(harness::readImage(delegate.deliveries[0].result, {}).width, 44);
  EXPECT_FALSE(frame.drewSmall);
  // The effect keeps the very image from before framing, not the 44 wide result.
  EXPECT_EQ(look.previewImage(), delegate.deliveries[0].beforeFrame);
  EXPECT_TRUE(delegate.progress.empty()); // previews are silent
}

TEST_F(FrameChainingTest, AFrameRenderedItselfIsNotFramedAgain) {
  // The delegate still offers this same frame, so a second pass would widen the 44 pixel result
  // further.
  renderAndWait(frame, true);
  settle();
  ASSERT_EQ(delegate.deliveries.size(), 1u);
  EXPECT_EQ(delegate.deliveries[0].effect, &frame);
  EXPECT_EQ(delegate.deliveries[0].beforeFrame, nullptr);
  EXPECT_EQ(harness::readImage(delegate.deliveries[0].result, {}).width, 44);
}

TEST_F(FrameChainingTest, CancellingTheFrameRunPutsTheWidthBackAndForgetsTheChain) {
  frame.gateOpen = false;
  manager->generateImageForPostProcess(&look, true, &delegate);
  // Wait until the frame run took over, then cancel it.
  ASSERT_TRUE(waitFor([&] { return frame.drawnWidth == 150; }));
  // The width is checked straight after this call, with no settling, so it must be restored by the
  // time cancelling returns.
  manager->cancelGeneratingImage();
  EXPECT_EQ(frame.param_1()->value(), 70);
  EXPECT_TRUE(delegate.deliveries.empty());

  // With no frame on offer, a beforeFrame in the next delivery could only be left over from the
  // cancelled chain.
  delegate.frame = nullptr;
  FillLook other("Other");
  renderAndWait(other, true);
  settle();
  ASSERT_FALSE(delegate.deliveries.empty());
  const Delivery& last = delegate.deliveries.back();
  EXPECT_EQ(last.effect, &other);
  EXPECT_EQ(last.beforeFrame, nullptr);
}

} // namespace
} // namespace scheduler_test
