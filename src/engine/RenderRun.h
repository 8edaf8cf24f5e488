#pragma once

#include "platform/foundation/MainThread.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class PostProcess;

namespace foundation {
class Thread;
}
namespace graphics {
class NSImage;
}

// One asynchronous run of an effect's process() on a worker thread of its own, known by
// an id that is never reused. Its end reaches the main thread as one call of the end
// handler carrying that id, queued after everything the run itself handed to the main
// thread; so a handler that compares the id with the current run's never mistakes the
// end of an older run for the current one's.
class RenderRun {
public:
  enum class Kind {
    Effect,              // a delegate render of one effect
    Frame,               // the frame drawn over a result
    PresetStep,          // one step of a delegate render of a preset
    EffectThumbnail,     // a browser thumbnail of an effect
    PresetThumbnailStep, // one step of a browser thumbnail of a preset
  };

  struct Outcome {
    uint64_t id = 0;
    std::shared_ptr<const graphics::NSImage> result; // whole-image runs; null on the pixel path
    bool failed = false;                             // the run ended without a result
    std::string reason;                              // why, when it failed
    bool cancelled = false;                          // the run was cancelled before it ended
  };
  using EndHandler = std::function<void(const Outcome&)>;

  RenderRun(uint64_t id, Kind kind, PostProcess& effect);
  // Cancels and waits.
  ~RenderRun();
  RenderRun(const RenderRun&) = delete;
  RenderRun& operator=(const RenderRun&) = delete;

  // Starts the worker; `onEnd` runs on the main thread unless `target` goes first.
  void start(EndHandler onEnd, const foundation::MainThread::Guard& target);
  // Asks the run to stop and waits until its worker has ended, whether or not the worker
  // had taken the effect's lock yet. Afterwards nothing of the run touches the effect or
  // the working image it read.
  void cancelAndWait();

  // Sent once, by retire(): puts back what was changed for this run only (parameter
  // values of a preset step, a frame's width).
  void setRestore(std::function<void()> restore) { restore_ = std::move(restore); }
  // cancelAndWait, then the restore.
  void retire();

  uint64_t id() const { return id_; }
  Kind kind() const { return kind_; }
  PostProcess& effect() const { return effect_; }
  // Whether the run was set to render into a preview buffer when it started.
  bool startedInPreviewMode() const { return startedInPreviewMode_; }

private:
  uint64_t id_;
  Kind kind_;
  PostProcess& effect_;
  bool startedInPreviewMode_ = false;
  std::function<void()> restore_;
  std::unique_ptr<foundation::Thread> thread_;
};
