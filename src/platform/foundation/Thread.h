#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

namespace foundation {

// A worker thread with a cancellation flag that its code polls. The body receives
// the Thread; code deeper down asks Thread::current() or Thread::isCurrentCancelled().
// Destroying a running Thread cancels and joins it (from the worker itself it
// detaches instead of deadlocking, and current() answers nullptr from then on).
// Exceptions escaping the body are caught and written to standard error.
class Thread {
public:
  explicit Thread(std::function<void(Thread&)> body);
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  void start(); // once; later calls do nothing
  void cancel();
  bool isCancelled() const;
  void join(); // does nothing when not started, already joined or called from the worker
  bool isExecuting() const { return started_ && !state_->finished; }
  bool isFinished() const { return state_->finished; }
  std::stop_token stopToken() const { return state_->stop.get_token(); }

  // The Thread whose body is running on the calling thread, or nullptr.
  static Thread* current();
  // Whether the calling thread is a Thread that was cancelled (false elsewhere).
  static bool isCurrentCancelled();

private:
  // Shared with the worker, which keeps it alive: a body that destroys its own Thread
  // must not leave the worker writing into freed memory when the body returns.
  struct State {
    std::function<void(Thread&)> body;
    std::stop_source stop; // outlives start(): a cancel before start is kept
    std::atomic<bool> finished{false};
  };

  std::shared_ptr<State> state_;
  std::jthread worker_;
  std::atomic<bool> started_{false};
};

} // namespace foundation
