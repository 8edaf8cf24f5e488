/*
 * Tests the queue of thumbnails that the manager renders in the background, and how it gives way
 * to requested renders. A request or a push of the other kind cancels the running thumbnail and
 * waits for its worker; after a preview is delivered or fails, generation is switched on again.
 * The tests hold workers still with FillLook's gate, or switch generation off to look at the queue
 * alone. Main-thread calls are processed only inside waitFor and settle, so checks placed before
 * them see the state the manager call itself left.
 */
#include "scheduler/SchedulerSupport.h"

#include <chrono>
#include <thread>

namespace scheduler_test {
namespace {

// Gives null for an item that holds a preset, so a wrong kind shows up as a failed comparison and
// not as an exception.
PostProcess* effectOf(const ThumbnailQueue::Item& item) {
  auto* effect = std::get_if<PostProcess*>(&item);
  return effect ? *effect : nullptr;
}

class ThumbnailQueueTest : public SchedulerTest {};

// A whole-image look that never renders anything.
class BrokenLook : public PostProcess {
public:
  std::string get_name() const override { return "Broken Look"; }
  bool has_custom_process_function() const override { return true; }
  ImagePtr custom_process_function() override {
    ++runs;
    return nullptr;
  }
  // Atomic because a worker counts while the test thread reads.
  std::atomic<int> runs{0};
};

TEST_F(ThumbnailQueueTest, PreviewCancelsRunningThumbnailAndThumbnailsResumeAfterDelivery) {
  FillLook thumbnail("Slow Thumbnail");
  // The shut gate holds the worker at its first pixel, so the thumbnail is certain to be
  // unfinished when the preview is requested.
  thumbnail.gateOpen = false;
  FillLook preview("Preview Look");
  preview.param_1()->setValue(200);

  manager->setOriginalImage(source);
  manager->pushEffectForGenerating(&thumbnail);
  ASSERT_TRUE(waitFor([&] { return thumbnail.started == 1; }));

  manager->generateImageForPostProcess(&preview, true, &delegate);
  // The request waited for the thumbnail's worker to end before it started its own run.
  EXPECT_EQ(thumbnail.ended, 1);
  // Stays off while the preview is outstanding, so that no thumbnail gets in its way.
  EXPECT_FALSE(manager->isGeneratingOn());
  ASSERT_TRUE(waitFor([&] { return !delegate.deliveries.empty(); }));
  ASSERT_EQ(delegate.deliveries.size(), 1u);
  EXPECT_EQ(delegate.deliveries[0].effect, &preview);
  EXPECT_TRUE(delegate.deliveries[0].preview);
  EXPECT_EQ(rgbAt(delegate.deliveries[0].result, 5, 5), grey(200));

  // The thumbnail stayed queued and runs again now that the preview is delivered.
  EXPECT_TRUE(manager->isGeneratingOn());
  ASSERT_TRUE(waitFor([&] { return thumbnail.started == 2; }));
  // Opened only after the second start has been seen; until then the first run could end by
  // cancellation alone.
  thumbnail.gateOpen = true;
  ASSERT_TRUE(waitFor([&] { return thumbnail.previewImage() != nullptr; }));
  EXPECT_TRUE(manager->queuedThumbnails().empty());
  EXPECT_EQ(RunOverlap::most(), 1);
}

TEST_F(ThumbnailQueueTest, QueueKeepsTheSevenNewestAndPresetsEmptyAnEffectQueue) {
  manager->setOriginalImage(source);
  manager->setGeneratingOn(false); // nothing runs: the queue is only filled
  std::vector<std::unique_ptr<FillLook>> looks;
  for (int i = 0; i < 8; ++i) {
    looks.push_back(std::make_unique<FillLook>("Look " + std::to_string(i)));
    manager->pushEffectForGenerating(looks.back().get());
  }
  // Neither adds a second entry nor moves the look to the back: the queue still ends with look 7.
  manager->pushEffectForGenerating(looks[5].get()); // already queued
  // Eight looks were pushed into room for seven, so look 0 has dropped out and looks 1 to 7
  // remain, oldest first.
  std::vector<ThumbnailQueue::Item> queue = manager->queuedThumbnails();
  ASSERT_EQ(queue.size(), 7u);
  EXPECT_EQ(effectOf(queue.front()), looks[1].get());
  EXPECT_EQ(effectOf(queue.back()), looks[7].get());

  // Lowering the limit trims the queue at once from the old end, which leaves looks 5, 6 and 7.
  manager->setMaxCountEffects(3);
  queue = manager->queuedThumbnails();
  ASSERT_EQ(queue.size(), 3u);
  EXPECT_EQ(effectOf(queue.front()), looks[5].get());

  auto preset = std::make_shared<CustomPreset>(foundation::Array{}, "P");
  // The queue holds one kind at a time, so this push throws out the three looks and leaves the
  // preset alone in it.
  manager->pushPresetForGenerating(preset);
  queue = manager->queuedThumbnails();
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_TRUE(manager->isForPresetsGenerating());
  EXPECT_EQ(std::get<std::shared_ptr<CustomPreset>>(queue[0]), preset);

  // And an effect empties a preset queue.
  manager->pushEffectForGenerating(looks[0].get());
  queue = manager->queuedThumbnails();
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(effectOf(queue[0]), looks[0].get());
}

TEST_F(ThumbnailQueueTest, EffectsWithAThumbnailOrWithoutSourceAreNeverQueued) {
  FillLook withThumbnail("Has Thumbnail");
  withThumbnail.setPreviewImage(harness::patch(2, 2, 1, 2, 3));
  FillLook plain("Plain");

  manager->pushEffectForGenerating(&plain); // no source image yet
  EXPECT_TRUE(manager->queuedThumbnails().empty());
  manager->setOriginalImage(source);
  // Generation is off so that an empty queue means the push was refused, and not that the
  // thumbnail has already been rendered.
  manager->setGeneratingOn(false);
  manager->pushEffectForGenerating(&withThumbnail);
  manager->pushEffectForGenerating(nullptr);
  EXPECT_TRUE(manager->queuedThumbnails().empty());
}

TEST_F(ThumbnailQueueTest, PushingAPresetCancelsTheRunningEffectThumbnail) {
  FillLook thumbnail("Slow Thumbnail");
  thumbnail.gateOpen = false;
  manager->setOriginalImage(source);
  manager->pushEffectForGenerating(&thumbnail);
  ASSERT_TRUE(waitFor([&] { return thumbnail.started == 1; }));

  auto preset = std::make_shared<CustomPreset>(foundation::Array{}, "Empty");
  manager->pushPresetForGenerating(preset);
  // Nothing has been pumped since the push, so the push itself must have waited for the cancelled
  // worker.
  EXPECT_EQ(thumbnail.ended, 1);
  // A preset without steps gets the source as its thumbnail at once.
  ASSERT_TRUE(waitFor([&] { return preset->previewImage() != nullptr; }));
  settle();
  // The cancelled run must not leave a picture behind, even after its late end has been processed.
  EXPECT_EQ(thumbnail.previewImage(), nullptr);
}

TEST_F(ThumbnailQueueTest, CancelWaitsForAWorkerThatHasNotTakenTheLockYet) {
  FillLook first("First");
  FillLook second("Second");
  manager->setOriginalImage(source);

  // Another thread grabs the first look's lock right after its run is requested, so in
  // some rounds the worker has not entered its run when the next request cancels it.
  for (int round = 0; round < 20; ++round) {
    manager->generateImageForPostProcess(&first, true, &delegate);
    std::thread holder([&] {
      std::lock_guard runLock(first.lock());
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    });
    manager->generateImageForPostProcess(&second, true, &delegate);
    // Read as soon as the second request returns. The first look's run has then either ended or
    // been given up before it started, so the two counters must agree. They add up over the
    // rounds, and the number itself depends on timing.
    const int startedWhenReturned = first.started;
    EXPECT_EQ(first.ended, startedWhenReturned);
    holder.join();
    // The lock is free again by now, so a cancelled worker still waiting for it would get in
    // during this pause and raise the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(first.started, startedWhenReturned) << "a cancelled run started late";
  }
  ASSERT_TRUE(waitFor([&] { return !delegate.deliveries.empty(); }));
  settle();
  // Twenty rounds made forty requests, and just the last one may reach the delegate.
  ASSERT_EQ(delegate.deliveries.size(), 1u);
  EXPECT_EQ(delegate.deliveries[0].effect, &second);
  EXPECT_EQ(RunOverlap::most(), 1);
}

TEST_F(ThumbnailQueueTest, DeliveryComesBeforeThumbnailsResumeAndALaterRequestIsKept) {
  FillLook thumbnail("Queued");
  FillLook first("First");
  FillLook second("Second");
  TestFrame frame;
  // 60 is the frame's own width and 180 the one the delegate asks for, so drawing and restoring
  // can be told apart.
  frame.param_1()->setValue(60);
  delegate.frame = &frame;
  delegate.frameWidth = 180;
  manager->setOriginalImage(source);
  manager->setGeneratingOn(false);
  manager->pushEffectForGenerating(&thumbnail);

  bool checked = false;
  delegate.onFinish = [&](PostProcessesManager& m) {
    // The second delivery calls this handler too. Without the return it would request yet another
    // render, and so on without end.
    if (checked) return;
    checked = true;
    // Everything is put back and no thumbnail runs yet.
    EXPECT_EQ(frame.param_1()->value(), 60);
    EXPECT_FALSE(m.isRendering());
    EXPECT_EQ(thumbnail.started, 0);
    // A request made here is not cancelled by thumbnails resuming.
    m.generateImageForPostProcess(&second, true, &delegate);
  };
  manager->generateImageForPostProcess(&first, true, &delegate);
  ASSERT_TRUE(waitFor([&] { return delegate.deliveries.size() == 2; }));
  EXPECT_EQ(frame.drawnWidth, 180);
  EXPECT_EQ(delegate.deliveries[0].effect, &first);
  EXPECT_EQ(delegate.deliveries[1].effect, &second);
  // The queued look outlives both previews and gets its turn after the second delivery.
  ASSERT_TRUE(waitFor([&] { return thumbnail.previewImage() != nullptr; }));
}

TEST_F(ThumbnailQueueTest, AFailedRenderIsReportedAndAFailedThumbnailIsNotRetried) {
  BrokenLook broken;
  manager->setOriginalImage(source);
  // renderAndWait counts failures as well as deliveries, so it returns although no image comes.
  renderAndWait(broken, true);
  EXPECT_EQ(delegate.failures, 1);
  EXPECT_TRUE(delegate.deliveries.empty());
  EXPECT_TRUE(manager->isGeneratingOn());

  manager->pushEffectForGenerating(&broken);
  ASSERT_TRUE(waitFor([&] { return manager->queuedThumbnails().empty(); }));
  settle();
  // One run for the preview and one for the thumbnail; a retry would make it three.
  EXPECT_EQ(broken.runs, 2);
  EXPECT_FALSE(manager->isRendering());
}

} // namespace
} // namespace scheduler_test
