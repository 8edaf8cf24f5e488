/*
 * Renders one four-step preset through the effect manager as a preview, at full size, as a queued
 * thumbnail and synchronously, and compares the pixels with a chain rendered step by step in the
 * harness. The fixture works out the expected image in SetUp with the effects it got from the
 * manager, so their parameter values are shared state that has to be back in place after a render.
 * Asynchronous results arrive through main-thread calls, so a test must pump with waitFor before
 * it reads the delegate.
 */
#include "scheduler/SchedulerSupport.h"

#include "engine/CustomPresetStep.h"

namespace scheduler_test {
namespace {

using foundation::Dictionary;
using foundation::Value;

constexpr const char* kInvert = "Invert Image";
constexpr const char* kFrame = "Classic Frame 1"; // a whole-image step

// Without param1 the record holds the effect name alone, which is enough for a step that is going
// to be skipped.
Value step(const std::string& name, std::optional<double> param1 = std::nullopt) {
  Dictionary record{{CustomPresetEffectNameKey, Value(name)}};
  if (param1) record[CustomPresetParam1NumberValueKey] = Value(float(*param1));
  return Value(std::move(record));
}

// Invert, an unknown effect (skipped), a frame (whole image), Invert at another contrast:
// pixel → whole image → pixel, each step from the previous one's image.
class PresetRenderTest : public SchedulerTest {
protected:
  void SetUp() override {
    SchedulerTest::SetUp();
    invert = manager->postProcessWithName(kInvert);
    frame = manager->postProcessWithName(kFrame);
    ASSERT_NE(invert, nullptr);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->isFrame());
    // 1.0 is the resting value the tests look for after a render. The preset's last step uses 1.5,
    // so a value the manager failed to put back would show.
    invert->param_1()->setValue(1.0);
    preset =
        std::make_shared<CustomPreset>(foundation::Array{step(kInvert, 1.0), step("No Such Effect"),
                                                         step(kFrame, 100.0), step(kInvert, 1.5)},
                                       "Chain");
    // Comes after the null checks because it renders through both pointers.
    expected = expectedChain();
  }

  // The chain rendered step by step, each from a fresh working image.
  harness::Render expectedChain() {
    // Runs at the 1.0 set in SetUp, which is also what the preset's first step asks for. The
    // unknown step has no counterpart here.
    harness::Render image = harness::renderFullSize(*invert, source);
    frame->param_1()->setValue(100);
    image = harness::renderFullSize(*frame, imageOf(image));
    invert->param_1()->setValue(1.5);
    image = harness::renderFullSize(*invert, imageOf(image));
    // Back to 1.0, so that the later checks see what the manager restores and not a 1.5 left over
    // from this chain.
    invert->param_1()->setValue(1.0);
    frame->setIsSmallPreview(false);
    return image;
  }

  static ImagePtr imageOf(const harness::Render& render) {
    return harness::picture(render.width, render.height,
                            [&](int x, int y) { return render.at(x, y); });
  }

  // A failed ASSERT leaves this helper but not the calling test. The sizes are compared first
  // because the loop reads both images within the bounds of the delivered one.
  void expectChainResult(const ImagePtr& result) {
    const harness::Render got = harness::readImage(result, {});
    ASSERT_TRUE(expected.ok());
    ASSERT_EQ(got.width, expected.width);
    ASSERT_EQ(got.height, expected.height);
    for (int y = 0; y < got.height; ++y)
      for (int x = 0; x < got.width; ++x)
        ASSERT_EQ(got.rgb(x, y), expected.rgb(x, y)) << "at " << x << ", " << y;
  }

  PostProcess* invert = nullptr;
  PostProcess* frame = nullptr;
  std::shared_ptr<CustomPreset> preset;
  harness::Render expected;
};

TEST_F(PresetRenderTest, EveryKindOfPresetRenderGivesTheChainResult) {
  manager->setOriginalImage(source);
  for (const bool preview : {false, true}) {
    SCOPED_TRACE(preview ? "preview" : "full size");
    // Emptied in each round, so that the count of 1 below covers this round alone; otherwise the
    // second round would see 2.
    delegate.deliveries.clear();
    manager->generateImageForPreset(preset, preview, &delegate);
    // A failure ends the wait too, so a failed render reaches the size check at once instead of
    // after the ten-second limit.
    ASSERT_TRUE(waitFor([&] { return !delegate.deliveries.empty() || delegate.failures; }));
    settle();
    ASSERT_EQ(delegate.deliveries.size(), 1u);
    EXPECT_EQ(delegate.deliveries[0].preset, preset);
    EXPECT_EQ(delegate.deliveries[0].preview, preview);
    // The delegate has no frame chosen. The frame inside the preset is a step like the others and
    // gives no separate unframed image.
    EXPECT_EQ(delegate.deliveries[0].beforeFrame, nullptr);
    expectChainResult(delegate.deliveries[0].result);
    // The steps' values are put back.
    EXPECT_EQ(invert->param_1()->value(), 1.0);
  }
  // The last round was the preview, and the very image it delivered has become the preset's
  // thumbnail.
  EXPECT_EQ(preset->previewImage(), delegate.deliveries[0].result);

  // The browser thumbnail.
  preset->setPreviewImage(nullptr);
  manager->cancelGeneratingImage();
  // The thumbnail was cleared above, so the wait that follows can end only when a new one has been
  // made.
  manager->pushPresetForGenerating(preset);
  ASSERT_TRUE(waitFor([&] { return preset->previewImage() != nullptr; }));
  expectChainResult(preset->previewImage());
  EXPECT_TRUE(manager->queuedThumbnails().empty());
  EXPECT_EQ(invert->param_1()->value(), 1.0);
}

TEST_F(PresetRenderTest, FullSizeProgressSharesTheRangeBetweenSteps) {
  manager->setOriginalImage(source);
  manager->generateImageForPreset(preset, false, &delegate);
  ASSERT_TRUE(waitFor([&] { return !delegate.deliveries.empty(); }));
  const std::vector<int>& p = delegate.progress;
  ASSERT_FALSE(p.empty());
  // A step that reported its own 0 to 100 unscaled would make the numbers fall back when the next
  // one starts. Equal neighbours still count as sorted.
  EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
  EXPECT_LE(p.back(), 100);
  EXPECT_GE(p.back(), 75); // the last of four steps
}

TEST_F(PresetRenderTest, APresetWithAFrameChosenDeliversOnceWithTheUnframedResult) {
  TestFrame chosen;
  // The delegate's frame is drawn around the finished chain. TestFrame adds two pixels on each
  // side, hence the width + 4 below, while beforeFrame keeps the chain's own size.
  delegate.frame = &chosen;
  manager->setOriginalImage(source);
  manager->generateImageForPreset(preset, true, &delegate);
  ASSERT_TRUE(waitFor([&] { return !delegate.deliveries.empty(); }));
  settle();
  ASSERT_EQ(delegate.deliveries.size(), 1u);
  EXPECT_EQ(delegate.deliveries[0].preset, preset);
  expectChainResult(delegate.deliveries[0].beforeFrame);
  EXPECT_EQ(harness::readImage(delegate.deliveries[0].result, {}).width, expected.width + 4);
}

// Thumbnails resume when the framed preview is delivered; the preset they start must not
// be the one the delivery then forgets.
TEST_F(PresetRenderTest, PresetThumbnailsQueuedBehindAFramedPreviewRunAfterItsDelivery) {
  TestFrame chosen;
  delegate.frame = &chosen;
  // 70 is the frame's own value and 160 the width the delegate asks for. As they differ,
  // drawnWidth shows which one was used and the check in onFinish shows that 70 came back.
  chosen.param_1()->setValue(70);
  delegate.frameWidth = 160;
  auto queued = std::make_shared<CustomPreset>(foundation::Array{step(kInvert, 1.0)}, "Queued");
  manager->setOriginalImage(source);
  // With generation off the push just fills the queue, so the thumbnail cannot run before the
  // preview is requested.
  manager->setGeneratingOn(false);
  manager->pushPresetForGenerating(queued);

  bool checked = false;
  delegate.onFinish = [&](PostProcessesManager& m) {
    checked = true;
    EXPECT_FALSE(m.isRendering());
    EXPECT_EQ(chosen.param_1()->value(), 70);
    EXPECT_EQ(invert->param_1()->value(), 1.0);
  };
  manager->generateImageForPreset(preset, true, &delegate);
  ASSERT_TRUE(waitFor([&] { return queued->previewImage() != nullptr; }));
  settle();
  EXPECT_TRUE(checked);
  // The thumbnail is stored in its preset and is not sent to the delegate, so the preview stays
  // the single delivery.
  ASSERT_EQ(delegate.deliveries.size(), 1u);
  EXPECT_EQ(delegate.deliveries[0].preset, preset);
  EXPECT_EQ(chosen.drawnWidth, 160);
  EXPECT_TRUE(manager->queuedThumbnails().empty());
  EXPECT_FALSE(manager->isRendering());
  EXPECT_EQ(invert->param_1()->value(), 1.0);
}

TEST_F(PresetRenderTest, SynchronousPresetRendersTheChainFromItsInput) {
  manager->setOriginalImage(source); // thumbnails on
  // Whatever the working image holds beforehand is not the input.
  harness::renderFullSize(*invert, harness::patch(40, 30, 9, 9, 9));
  expectChainResult(manager->getProcessedImageForPreset(preset, source));
  EXPECT_EQ(invert->param_1()->value(), 1.0);
  // The synchronous call leaves thumbnail generation switched off.
  EXPECT_FALSE(manager->isGeneratingOn());
}

TEST_F(PresetRenderTest, EmptySynchronousPresetReturnsItsInput) {
  auto empty = std::make_shared<CustomPreset>(foundation::Array{}, "Empty");
  // Compares the image pointers, not pixels: with no step to run, the input itself comes back.
  EXPECT_EQ(manager->getProcessedImageForPreset(empty, source), source);
}

TEST_F(PresetRenderTest, PresetOfUnknownEffectsOnlyEndsWithTheSource) {
  auto unknown =
      std::make_shared<CustomPreset>(foundation::Array{step("Gone 1"), step("Gone 2")}, "Unknown");
  manager->setOriginalImage(source);
  manager->generateImageForPreset(unknown, true, &delegate);
  ASSERT_TRUE(waitFor([&] { return !delegate.deliveries.empty(); }));
  // Skipping every step still counts as a successful render, so the delegate gets the source and
  // not a failure.
  EXPECT_EQ(delegate.deliveries[0].result, source);
  EXPECT_EQ(manager->getProcessedImageForPreset(unknown, source), source);
}

} // namespace
} // namespace scheduler_test
