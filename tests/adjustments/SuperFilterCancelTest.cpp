// A full-size noise reduction on a worker thread, as the effect manager runs it: it
// reports progress while it denoises and stops soon after the thread is cancelled.

#include "effects/PP_SuperFilter.h"
#include "kernels/WorkingImage.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "support/EffectHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

using foundation::MainThread;
using foundation::Notification;
using foundation::NotificationCenter;
using foundation::Thread;

struct RunRecorder {
  RunRecorder() {
    auto& center = NotificationCenter::defaultCenter();
    tokens.push_back(center.addObserver(PostProcess::kProcessCancelledNotification, nullptr,
                                        [this](const Notification&) { cancels++; }));
    tokens.push_back(center.addObserver(PostProcess::kProgressChangedNotification, nullptr,
                                        [this](const Notification& n) {
                                          std::lock_guard guard(mutex);
                                          progress.push_back(PostProcess::progressPercentOf(n));
                                        }));
  }
  size_t progressCount() {
    std::lock_guard guard(mutex);
    return progress.size();
  }
  std::vector<foundation::ObserverToken> tokens;
  std::atomic<int> cancels{0};
  std::mutex mutex;
  std::vector<int64_t> progress;
};

} // namespace

TEST(SuperFilterCancel, ADenoiseReportsProgressAndStopsSoonAfterACancel) {
  const auto photo = harness::ramp(3000, 2000);
  PP_SuperFilter effect;
  effect.init(213);
  const WorkingImage& image = effect.workingImage();
  ASSERT_TRUE(effect.global_pre_init(photo));
  const size_t bytes = size_t(image.width) * size_t(image.height) * 4;
  const std::vector<uint8_t> before(image.data, image.data + bytes);

  effect.params()[PP_SuperFilter::kNoiseAmount]->setValue(1.0);
  effect.prepare(photo);
  effect.set_preview_mode(false);
  effect.set_silent_mode(false);
  RunRecorder recorder;

  testing::internal::CaptureStdout();
  RunResult run;
  Thread worker([&](Thread&) { run = effect.run(); });
  worker.start();
  // Progress arrives on this (the main) thread while the worker denoises.
  ASSERT_TRUE(MainThread::runUntil([&] { return recorder.progressCount() >= 2; }, 60));
  worker.cancel();
  worker.join();
  testing::internal::GetCapturedStdout();
  MainThread::processPending();

  // Cancelled, the denoise ends as cancelled, never as finished, and leaves no copy.
  EXPECT_EQ(recorder.cancels, 1);
  EXPECT_TRUE(run.cancelled);
  EXPECT_FALSE(run.failed);
  EXPECT_FALSE(effect.hasDenoisedCopy());
  ASSERT_EQ(size_t(image.width) * size_t(image.height) * 4, bytes);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), image.data));
  EXPECT_TRUE(effect.lock().try_lock());
  effect.lock().unlock();
}
