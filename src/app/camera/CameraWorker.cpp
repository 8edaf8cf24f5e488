/*
 * Runs queued tasks one at a time on a single thread, taking them from the front of a queue
 * guarded by mutex_. Tasks run with the mutex released, so they may post others.
 */
#include "app/camera/CameraWorker.h"

#include <cstdio>
#include <exception>

namespace app {

CameraWorker& CameraWorker::shared() {
  static CameraWorker worker;
  return worker;
}

CameraWorker::CameraWorker() : thread_([this](std::stop_token stop) { run(stop); }) {}

CameraWorker::~CameraWorker() {
  thread_.request_stop();
  wake_.notify_all();
}

void CameraWorker::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void CameraWorker::postUrgent(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    // Inserted behind the urgent tasks already waiting, so these keep their order among
    // themselves.
    tasks_.insert(tasks_.begin() + std::ptrdiff_t(urgentCount_), std::move(task));
    ++urgentCount_;
  }
  wake_.notify_one();
}

void CameraWorker::drain() {
  std::unique_lock lock(mutex_);
  // Must not be called from a task: busy_ is true while that task runs, so the wait would never
  // end.
  idle_.wait(lock, [this] { return tasks_.empty() && !busy_; });
}

void CameraWorker::run(std::stop_token stop) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      // After a stop request this still returns true while tasks remain, so the queue is emptied
      // before the thread ends.
      if (!wake_.wait(lock, stop, [this] { return !tasks_.empty(); })) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
      if (urgentCount_ > 0) --urgentCount_;
      // Set under the same lock as the removal, so drain() cannot mistake a running last task for
      // an idle worker.
      busy_ = true;
    }
    // An exception leaving the thread function would end the program, so it is logged and the loop
    // goes on.
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "camera: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "camera: unknown failure\n");
    }
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
    }
    idle_.notify_all();
  }
}

} // namespace app
