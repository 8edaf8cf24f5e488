/*
 * Runs small effects through PostProcess and checks what a run leaves behind: the rendered bytes,
 * the working image, the notifications and the RunResult. The looks share one static working
 * image, which the fixture empties before and after each test so that no picture carries over. A
 * test either renders through the harness and compares bytes, or prepares a look and passes it to
 * runOnWorker, which runs it on a foundation Thread and then drains the main thread's queue.
 * Recorders have to exist before the run starts, and their values are read once the worker has
 * been joined.
 */
#include "engine/OneShotRender.h"
#include "engine/PostProcess.h"
#include "kernels/WorkingImage.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/NSImage.h"
#include "support/EffectHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using foundation::MainThread;
using foundation::Notification;
using foundation::NotificationCenter;
using foundation::Thread;

// The working image every look of these tests reads.
WorkingImage& testImage() {
  // Constructed on first use and alive until the program ends, so it outlasts the looks that are
  // pointed at it.
  static WorkingImage image;
  return image;
}

// A look over testImage().
class TestLook : public PostProcess {
public:
  TestLook() { useWorkingImage(testImage()); }
};

// Returns the same triple everywhere.
class ConstantLook : public TestLook {
public:
  explicit ConstantLook(pixel_t value) : value_(value) {}
  pixel_t process_pixel_x(int, int, int) override { return value_; }

private:
  pixel_t value_;
};

// Counts its passes and remembers the progress reached when each pass began.
class MultiPassLook : public TestLook {
public:
  explicit MultiPassLook(uint64_t passes) : passes_(passes) {}
  uint64_t passes() const override { return passes_; }
  // Sampled before the pass renders a pixel: entry 0 is the starting value and entry 1 is what the
  // first pass reached.
  void before_pass(int pass) override { percentAtPassStart.push_back(m_precent); }
  // Hands the source back unchanged, so a rendered picture can be compared with its source
  // position by position.
  pixel_t process_pixel_x(int x, int y, int pass) override { return sourcePixel(x, y); }
  std::vector<int64_t> percentAtPassStart;

private:
  uint64_t passes_;
};

// Cancels the thread it runs on after a number of pixels.
class CancellingLook : public TestLook {
public:
  explicit CancellingLook(int pixels) : remaining_(pixels) {}
  pixel_t process_pixel_x(int, int, int) override {
    // The test for exactly zero fires once: with 100, the hundredth call cancels, and later calls
    // only take the count below zero.
    if (--remaining_ == 0) Thread::current()->cancel();
    return {1, 1, 1};
  }

private:
  int remaining_;
};

// Takes the whole-image path instead of the per-pixel one and returns a picture chosen by the
// test. Leaving result null plays an effect that rendered nothing, which a run has to report as a
// failure.
class WholeImageLook : public TestLook {
public:
  bool has_custom_process_function() const override { return true; }
  ImagePtr custom_process_function() override {
    // Notes the size of the source at the moment of the call, so a test can tell which picture the
    // run supplied; without a source it stays a default Size.
    sourceSize = m_img ? m_img->size() : graphics::Size{};
    return result;
  }
  ImagePtr result;
  graphics::Size sourceSize;
};

// Gives up as its run prepares.
class ThrowingLook : public TestLook {
public:
  // The text matters: a later test expects it, word for word, as the reason the caller receives.
  void prepare_for_process() override { throw std::runtime_error("the look's table is missing"); }
};

// Records the cancel notifications and every progress value.
struct Recorder {
  Recorder() {
    auto& center = NotificationCenter::defaultCenter();
    tokens.push_back(center.addObserver(PostProcess::kProgressChangedNotification, nullptr,
                                        [this](const Notification& n) {
                                          // The lock keeps the vector intact even if callbacks
                                          // arrive on different threads; cancels is atomic for the
                                          // same reason.
                                          std::lock_guard guard(mutex);
                                          progress.push_back(PostProcess::progressPercentOf(n));
                                        }));
    tokens.push_back(center.addObserver(PostProcess::kProcessCancelledNotification, nullptr,
                                        [this](const Notification&) { cancels++; }));
  }
  std::vector<foundation::ObserverToken> tokens;
  std::atomic<int> cancels{0};
  std::mutex mutex;
  std::vector<int64_t> progress;
};

// Runs the effect on a worker thread, as the effect manager does, waits for it and hands
// the main thread what the run posted to it.
RunResult runOnWorker(PostProcess& effect) {
  RunResult result;
  Thread worker([&](Thread&) { result = effect.run(); });
  worker.start();
  worker.join();
  // Has to follow the join: drained earlier, the queue could miss what the run posts as it ends.
  MainThread::processPending();
  return result;
}

class RunProtocolTest : public ::testing::Test {
protected:
  void SetUp() override { testImage().clear(); }
  void TearDown() override {
    // Runs leftover work while this test's image still exists, so that none of it is carried into
    // the next test.
    MainThread::processPending();
    testImage().clear();
  }
};

TEST_F(RunProtocolTest, StoredChannelsAreClampedAndTruncated) {
  struct Case {
    float value;
    uint8_t byte;
  };
  // A channel is clamped to 0 to 1, multiplied by 255 and truncated: 0.999 gives 254.7 and is
  // stored as 254, and 0.5 gives 127.5 and is stored as 127. NaN and the huge values are listed
  // because converting them straight to a byte is undefined in C++.
  const Case cases[] = {{1.0f, 255},
                        {0.999f, 254},
                        {1.5f, 255},
                        {-0.2f, 0},
                        {0.5f, 127},
                        {0.0f, 0},
                        {std::numeric_limits<float>::quiet_NaN(), 0},
                        {-1e30f, 0},
                        {1e30f, 255}};
  for (const Case& c : cases) {
    ConstantLook look({c.value, 0.25f, 1.0f});
    auto result = harness::renderFullSize(look, harness::patch(3, 2, 9, 9, 9));
    ASSERT_TRUE(result.ok());
    // The skip byte comes first, then the three channels in order; the constant 0.25 is 63.75 and
    // lands as 63.
    EXPECT_EQ(result.at(2, 1), (harness::Bytes{255, c.byte, 63, 255})) << c.value;
  }
}

TEST_F(RunProtocolTest, ZeroSkipByteGivesBlackAndIsCopied) {
  for (auto mode : {harness::Mode::FullSize, harness::Mode::Preview}) {
    // The second mode needs this, because build keeps an image that already exists and the
    // full-size run has just left its result there.
    testImage().clear();
    ASSERT_TRUE(testImage().build(harness::patch(4, 3, 9, 9, 9)));
    // Row 1 of a picture 4 wide, column 2, is pixel 6, so this is byte 24. It is set after build,
    // which writes 255 into the skip bytes.
    testImage().data[(1 * 4 + 2) * 4] = 0; // pixel (2, 1)
    ConstantLook look({0.5f, 0.5f, 0.5f});
    // No source is passed and the working image is kept, so the run reads the byte edited above.
    auto result = harness::render(look, nullptr, mode, /*keepWorkingImage=*/true);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.at(2, 1), (harness::Bytes{0, 0, 0, 0}));
    EXPECT_EQ(result.at(1, 1), (harness::Bytes{255, 127, 127, 127}));
  }
}

TEST_F(RunProtocolTest, BaseLookDoublesTheSource) {
  TestLook look;
  auto result = harness::renderFullSize(look, harness::patch(2, 2, 100, 127, 128));
  ASSERT_TRUE(result.ok());
  // Twice 100 is 200 and twice 127 is 254, while twice 128 would be 256 and stops at 255.
  EXPECT_EQ(result.rgb(1, 1), (std::array<uint8_t, 3>{200, 254, 255}));
}

TEST_F(RunProtocolTest, FullSizeResultBecomesTheWorkingImageAndPreviewsLeaveItAlone) {
  ConstantLook look({0.2f, 0.4f, 0.6f});
  auto preview = harness::renderPreview(look, harness::patch(40, 30, 1, 2, 3));
  ASSERT_TRUE(preview.ok());
  EXPECT_EQ(testImage().data[1], 1);  // the working image is still the source
  EXPECT_FALSE(look.isPreviewMode()); // every run ends in full-size mode

  // Without a new source this run starts from the picture the preview run left in place.
  auto full = harness::render(look, nullptr, harness::Mode::FullSize, true);
  ASSERT_TRUE(full.ok());
  EXPECT_EQ((harness::Bytes{testImage().data[0], testImage().data[1], testImage().data[2],
                            testImage().data[3]}),
            (harness::Bytes{255, 51, 102, 153}));
}

TEST_F(RunProtocolTest, PreviewsSampleEveryStepthPixel) {
  // Quality 1 aims at 800 × 600, which gives a 1700 × 1300 picture a preview step of 2. The small
  // preview's step of 3 does not depend on the quality.
  harness::PreviewQuality quality(1);
  MultiPassLook look(1); // returns its source pixel
  auto source = harness::ramp(1700, 1300);
  auto full = harness::renderFullSize(look, source);
  auto preview = harness::renderPreview(look, source);
  auto small = harness::renderSmallPreview(look, source);
  ASSERT_TRUE(full.ok() && preview.ok() && small.ok());
  EXPECT_EQ(preview.bytes, harness::subsample(full, 2).bytes);
  EXPECT_EQ(small.bytes, harness::subsample(full, 3).bytes);
}

TEST_F(RunProtocolTest, TwoPassProgressTopsOutNearHalfInTheFirstPassThenEndsAt100) {
  MultiPassLook look(2);
  look.prepare(harness::patch(200, 150, 1, 2, 3));
  Recorder recorder;
  const RunResult run = runOnWorker(look);
  ASSERT_FALSE(run.failed || run.cancelled);

  // 100 × (200 × 190 + 100) ÷ (2 × (200 × 200 + 150)), truncated.
  EXPECT_EQ(look.percentAtPassStart, (std::vector<int64_t>{0, 47}));
  // An assertion that stops the test, because the checks below read the first, last and
  // next-to-last entries.
  ASSERT_GE(recorder.progress.size(), 3u);
  EXPECT_EQ(recorder.progress.front(), 0);
  EXPECT_EQ(recorder.progress.back(), 100);
  EXPECT_EQ(run.percent, 100);
  // The value before the last stays well short of 100, so 100 marks the finished run and not just
  // the last rows.
  EXPECT_LE(recorder.progress[recorder.progress.size() - 2], 95);
  EXPECT_TRUE(std::is_sorted(recorder.progress.begin(), recorder.progress.end()));
  // The look's own counter is back at zero by now, so the final percentage has to be read from the
  // RunResult.
  EXPECT_EQ(look.get_complete_precent(), 0);
}

TEST_F(RunProtocolTest, ProgressOfWideImagesWithSeveralPassesDoesNotOverflow) {
  // 50000 squared is 2,500,000,000, above the signed 32-bit maximum of 2,147,483,647, and three
  // passes take the total past the unsigned one too. Progress therefore needs 64-bit arithmetic.
  MultiPassLook look(3);
  look.prepare(harness::patch(50000, 2, 1, 2, 3)); // width² exceeds 32 bits
  Recorder recorder;
  const RunResult run = runOnWorker(look);
  ASSERT_FALSE(run.failed || run.cancelled);
  ASSERT_EQ(look.percentAtPassStart.size(), 3u);
  // One and two thirds of the work, truncated to whole percents.
  EXPECT_EQ(look.percentAtPassStart[1], 33);
  EXPECT_EQ(look.percentAtPassStart[2], 66);
  for (int64_t p : recorder.progress)
    EXPECT_TRUE(p >= 0 && p <= 100) << p;
  EXPECT_TRUE(std::is_sorted(recorder.progress.begin(), recorder.progress.end()));
}

TEST_F(RunProtocolTest, SilentAndPreviewRunsPostNoProgress) {
  ConstantLook look({0, 0, 0});
  look.prepare(harness::patch(60, 40, 1, 2, 3));
  // Both switches are on for the same run, so the empty record speaks for the two together.
  look.set_preview_mode(true);
  look.set_silent_mode(true);
  Recorder recorder;
  const RunResult run = runOnWorker(look);
  ASSERT_FALSE(run.failed || run.cancelled);
  EXPECT_TRUE(recorder.progress.empty());
}

TEST_F(RunProtocolTest, CancellingLeavesTheWorkingImageIntactAndReleasesTheLock) {
  ASSERT_TRUE(testImage().build(harness::ramp(37, 23)));
  const std::vector<uint8_t> before(testImage().data, testImage().data + 37 * 23 * 4);
  // The address is compared as well as the bytes: a result buffer put in place of the image would
  // change it even if the pixels matched.
  uint8_t* const data = testImage().data;

  // The picture has 37 × 23 = 851 pixels, so the cancel falls in the middle of the run.
  CancellingLook look(100);
  Recorder recorder;
  const RunResult run = runOnWorker(look);
  EXPECT_EQ(recorder.cancels, 1);
  EXPECT_TRUE(run.cancelled);
  EXPECT_FALSE(run.failed);
  EXPECT_EQ(testImage().data, data);
  EXPECT_EQ(std::vector<uint8_t>(testImage().data, testImage().data + 37 * 23 * 4), before);
  // Tried from the main thread after the worker has ended; it succeeds only if the cancelled run
  // gave the lock back.
  EXPECT_TRUE(look.lock().try_lock());
  look.lock().unlock();
}

TEST_F(RunProtocolTest, RunWithoutAWorkingImageEndsWithAFailure) {
  ConstantLook look({1, 1, 1});
  // A null picture builds nothing, and the fixture has already emptied the shared image.
  look.prepare(nullptr);
  testing::internal::CaptureStderr();
  const RunResult run = runOnWorker(look);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(run.failed);
  EXPECT_EQ(run.reason, "there is no working image");
  EXPECT_TRUE(look.lastRunFailed());
  EXPECT_FALSE(look.isPreviewMode());
}

TEST_F(RunProtocolTest, PreviewRunWithTheAdoptedPreviewBufferEndsWithAFailure) {
  ASSERT_TRUE(testImage().build(harness::patch(20, 10, 1, 2, 3)));
  // Adopting moves the preview buffer into the working image and leaves preview.data null, so the
  // preview run below has nowhere to write.
  ASSERT_TRUE(testImage().adopt(testImage().preview.data));
  ConstantLook look({1, 1, 1});
  testing::internal::CaptureStderr();
  auto result = harness::render(look, nullptr, harness::Mode::Preview, true);
  testing::internal::GetCapturedStderr();
  // A run that cannot render must still come to an end, or whoever waits for it would hang.
  EXPECT_TRUE(result.ended);
  EXPECT_TRUE(result.failed);
}

TEST_F(RunProtocolTest, WholeImageRunRendersFromTheWorkingImageAndDeliversItsResult) {
  ASSERT_TRUE(testImage().build(harness::patch(12, 7, 1, 2, 3)));
  WholeImageLook look;
  // The result differs in size from the 12 × 7 source, so the checks can tell the delivered
  // picture from the one the look was given.
  look.result = harness::patch(5, 5, 200, 100, 50);
  auto result = harness::render(look, nullptr, harness::Mode::FullSize, true);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(look.sourceSize, (graphics::Size{12, 7}));
  EXPECT_EQ(result.width, 5);
  EXPECT_EQ(result.rgb(4, 4), (std::array<uint8_t, 3>{200, 100, 50}));
}

TEST_F(RunProtocolTest, WholeImageRunWithoutAResultEndsWithAFailure) {
  WholeImageLook look;
  testing::internal::CaptureStderr();
  auto result = harness::renderFullSize(look, harness::patch(4, 4, 1, 2, 3));
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(result.ended);
  EXPECT_TRUE(result.failed);
  EXPECT_TRUE(look.lastRunFailed());
}

// A worker's run posts its end to the main thread after it has returned: the caller reads
// why it failed from the run itself.
TEST_F(RunProtocolTest, AOneShotRenderOnAWorkerTellsItsCallerWhyItFailed) {
  ThrowingLook pixelLook;
  WholeImageLook wholeImageLook; // renders no image
  const struct {
    PostProcess* look;
    const char* reason;
  } cases[] = {{&pixelLook, "the look's table is missing"},
               {&wholeImageLook, "the effect rendered no image"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    std::string reason;
    graphics::ImageRef rendered;
    testing::internal::CaptureStderr();
    std::thread worker([&] {
      rendered =
          OneShotRender::render(*c.look, harness::patch(8, 6, 1, 2, 3)->CGImage(), false, &reason);
    });
    worker.join();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rendered, nullptr);
    EXPECT_EQ(reason, c.reason);
    // Drained only after the checks, which proves that the reason did not depend on the main
    // thread. It also empties the queue before the next look.
    MainThread::processPending();
  }
}

TEST_F(RunProtocolTest, EffectCentreInPixelsIsTruncated) {
  ASSERT_TRUE(testImage().build(harness::patch(37, 23, 1, 2, 3)));
  TestLook look;
  look.init(4);
  EXPECT_EQ(look.get_index(), 4);
  EXPECT_EQ(look.effectCenter(), (graphics::Point{0.5, 0.5}));
  // Half of 37 × 23 is 18.5 and 11.5, cut to 18 and 11. Below, 0.99 × 37 is 36.63 and 0.01 × 23 is
  // 0.23, giving 36 and 0.
  EXPECT_EQ(look.newEffectCenter(), (graphics::Point{18, 11}));
  look.setEffectCenter({0.99, 0.01});
  EXPECT_EQ(look.newEffectCenter(), (graphics::Point{36, 0}));
}

} // namespace
