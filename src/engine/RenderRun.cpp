/*
 * Runs one effect on a worker thread and hands its outcome to a handler on the main thread. The
 * worker fills the outcome from the run's result and queues the handler under the caller's guard.
 * Retiring joins the worker before the restore, so temporary values are not put back under a
 * running effect.
 */
#include "engine/RenderRun.h"

#include "engine/PostProcess.h"
#include "platform/foundation/Thread.h"

using foundation::MainThread;
using foundation::Thread;

RenderRun::RenderRun(uint64_t id, Kind kind, PostProcess& effect)
    : id_(id), kind_(kind), effect_(effect) {}

RenderRun::~RenderRun() {
  cancelAndWait();
}

void RenderRun::start(EndHandler onEnd, const MainThread::Guard& target) {
  // The thread stays set after it ends, so one object starts at most one run.
  if (thread_) return;
  startedInPreviewMode_ = effect_.isPreviewMode();
  PostProcess& effect = effect_;
  const uint64_t id = id_;
  // The worker keeps only this pointer, so the guard must outlive the run.
  const MainThread::Guard* guard = &target;
  thread_ = std::make_unique<Thread>([&effect, id, guard, onEnd = std::move(onEnd)](Thread& self) {
    Outcome outcome;
    outcome.id = id;
    RunResult run = effect.run();
    outcome.result = std::move(run.image);
    outcome.failed = run.failed;
    outcome.reason = std::move(run.reason);
    // Read once the run has returned; a later cancel does not show in the outcome.
    outcome.cancelled = self.isCancelled();
    // Queued after the run's own notifications, so the handler sees the run as ended.
    MainThread::perform([onEnd, outcome] { onEnd(outcome); }, *guard);
  });
  thread_->start();
}

void RenderRun::cancelAndWait() {
  if (!thread_) return;
  thread_->cancel();
  thread_->join();
}

void RenderRun::retire() {
  cancelAndWait();
  // Moved out and cleared before the call, so a second retire does not restore again.
  if (auto restore = std::move(restore_)) {
    restore_ = nullptr;
    restore();
  }
}
