#pragma once

// A recording delegate, controllable test looks and a fixture with a fresh effect manager
// for the render-scheduling tests. No window: results are read from what the delegate got.

#include "effects/RegisterEffects.h"
#include "engine/CustomPreset.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "engine/PostProcessesManagerDelegate.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/NSImage.h"
#include "support/EffectHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace scheduler_test {

using ImagePtr = PostProcess::ImagePtr;
using foundation::MainThread;

// How many test runs are inside their render at once, and the most there ever were: two
// runs sharing the working image would show as 2.
struct RunOverlap {
  static std::atomic<int>& active() {
    static std::atomic<int> count{0};
    return count;
  }
  static std::atomic<int>& most() {
    static std::atomic<int> count{0};
    return count;
  }
  static void enter() {
    const int now = ++active();
    int seen = most().load();
    while (now > seen && !most().compare_exchange_weak(seen, now)) {
    }
  }
  static void leave() { --active(); }
  static void reset() {
    active() = 0;
    most() = 0;
  }
};

// A pixel look that paints every pixel grey at its first parameter (0 .. 255). While its
// gate is shut, a run waits at its first pixel until the gate opens or it is cancelled.
class FillLook : public PostProcess {
public:
  explicit FillLook(std::string name = "Fill Look") : name_(std::move(name)) { init(0); }

  std::string get_name() const override { return name_; }
  PostProcessParameter* param_1() override {
    if (!m_param_1) m_param_1 = std::make_unique<PostProcessParameter>("Grey", 0, 255, 128);
    return m_param_1.get();
  }
  void prepare_for_process() override {
    RunOverlap::enter();
    ++started;
    grey_ = float(param_1()->value()) / 255.0f;
    waiting_ = true;
  }
  pixel_t process_pixel_x(int, int, int) override {
    if (waiting_) {
      waiting_ = false;
      while (!gateOpen && !foundation::Thread::isCurrentCancelled())
        std::this_thread::yield();
    }
    return {grey_, grey_, grey_};
  }
  void process_ended() override {
    ++ended;
    RunOverlap::leave();
  }

  std::atomic<bool> gateOpen{true};
  std::atomic<int> started{0};
  std::atomic<int> ended{0};

private:
  std::string name_;
  float grey_ = 0;
  bool waiting_ = false;
};

// A whole-image look: the source mirrored left to right.
class MirrorLook : public PostProcess {
public:
  static constexpr const char* kName = "Mirror Test Look";
  std::string get_name() const override { return kName; }
  bool has_custom_process_function() const override { return true; }
  ImagePtr custom_process_function() override {
    const harness::Render source = harness::readImage(m_img, {});
    if (source.bytes.empty()) return nullptr;
    return harness::picture(source.width, source.height,
                            [&](int x, int y) { return source.at(source.width - 1 - x, y); });
  }
};

// A frame for tests: a border of grey (width ÷ 2) two pixels wide around the source. It
// reports progress 0, 50 and 100 and records the width it drew with. While its gate is
// shut, a run waits until the gate opens or it is cancelled.
class TestFrame : public PostProcess {
public:
  TestFrame() { init(0); }
  std::string get_name() const override { return "Test Frame"; }
  bool isFrame() const override { return true; }
  bool has_custom_process_function() const override { return true; }
  PostProcessParameter* param_1() override {
    if (!m_param_1) m_param_1 = std::make_unique<PostProcessParameter>("Width", 50, 200, 100);
    return m_param_1.get();
  }
  ImagePtr custom_process_function() override {
    RunOverlap::enter();
    drawnWidth = param_1()->value();
    drewSmall = m_small_preview;
    while (!gateOpen && !foundation::Thread::isCurrentCancelled())
      std::this_thread::yield();
    if (foundation::Thread::isCurrentCancelled()) {
      RunOverlap::leave();
      return nullptr;
    }
    for (int64_t percent : {0, 50}) {
      m_precent = percent;
      call_progress_callback();
    }
    const harness::Render source = harness::readImage(m_img, {});
    const auto border = uint8_t(drawnWidth / 2);
    ImagePtr framed = harness::picture(source.width + 4, source.height + 4, [&](int x, int y) {
      const bool inside = x >= 2 && y >= 2 && x < source.width + 2 && y < source.height + 2;
      return inside ? source.at(x - 2, y - 2) : harness::Bytes{255, border, border, border};
    });
    m_precent = 100;
    call_progress_callback();
    RunOverlap::leave();
    return framed;
  }

  std::atomic<bool> gateOpen{true};
  std::atomic<double> drawnWidth{0};
  std::atomic<bool> drewSmall{false};
};

struct Delivery {
  PostProcess* effect = nullptr;
  std::shared_ptr<CustomPreset> preset;
  ImagePtr result;
  ImagePtr beforeFrame;
  bool preview = false;
};

// Records everything the manager sends; answers the frame questions from its fields.
class RecordingDelegate : public PostProcessesManagerDelegate {
public:
  void postProcessesManagerFinishPostProcess(PostProcessesManager& manager, PostProcess* effect,
                                             ImagePtr result, ImagePtr beforeFrame,
                                             bool isPreview) override {
    deliveries.push_back({effect, nullptr, std::move(result), std::move(beforeFrame), isPreview});
    if (onFinish) onFinish(manager);
  }
  void postProcessesManagerFinishPreset(PostProcessesManager& manager,
                                        const std::shared_ptr<CustomPreset>& preset,
                                        ImagePtr result, ImagePtr beforeFrame,
                                        bool isPreview) override {
    deliveries.push_back({nullptr, preset, std::move(result), std::move(beforeFrame), isPreview});
    if (onFinish) onFinish(manager);
  }
  void postProcessesManagerDidChangedProgress(PostProcessesManager&, int percent) override {
    progress.push_back(percent);
  }
  void postProcessesManagerDidFailRender(PostProcessesManager&, bool) override { ++failures; }
  PostProcess* currentFrameEffect() override { return frame; }
  double frameParametr() override { return frameWidth; }
  foundation::UndoManager* undoManager() override { return undo; }

  std::vector<Delivery> deliveries;
  std::vector<int> progress;
  int failures = 0;
  std::function<void(PostProcessesManager&)> onFinish;
  PostProcess* frame = nullptr;
  double frameWidth = 100;
  foundation::UndoManager* undo = nullptr;
};

// The colour bytes of a picture's pixel.
inline std::array<uint8_t, 3> rgbAt(const ImagePtr& image, int x, int y) {
  return harness::readImage(image, {}).rgb(x, y);
}

inline std::array<uint8_t, 3> grey(uint8_t v) {
  return {v, v, v};
}

// Processes main-thread calls until `done` holds (false after a few seconds).
inline bool waitFor(const std::function<bool()>& done, double seconds = 10) {
  return MainThread::runUntil(done, seconds);
}

// Processes main-thread calls for a moment, so late arrivals would show.
inline void settle(double seconds = 0.05) {
  MainThread::runUntil([] { return false; }, seconds);
}

class SchedulerTest : public ::testing::Test {
protected:
  void SetUp() override {
    RunOverlap::reset();
    registerAllEffects(); // links the effect classes in: the catalogue holds real looks
    manager = std::make_unique<PostProcessesManager>();
    source = harness::ramp(40, 30);
  }
  void TearDown() override {
    manager.reset();
    MainThread::processPending();
  }

  // A preview (or full-size) render of `effect`, waited for.
  void renderAndWait(PostProcess& effect, bool preview) {
    const size_t before = delegate.deliveries.size() + size_t(delegate.failures);
    manager->generateImageForPostProcess(&effect, preview, &delegate);
    ASSERT_TRUE(
        waitFor([&] { return delegate.deliveries.size() + size_t(delegate.failures) > before; }));
  }

  std::unique_ptr<PostProcessesManager> manager;
  RecordingDelegate delegate;
  ImagePtr source;
};

} // namespace scheduler_test
