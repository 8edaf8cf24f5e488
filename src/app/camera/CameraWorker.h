#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace app {

// The one thread that talks to cameras: the camera library is neither thread-safe nor quick
// (a USB transfer can take seconds), so every call into it is queued here in order and the
// main thread never waits for one.
class CameraWorker {
public:
  static CameraWorker& shared();

  CameraWorker();
  ~CameraWorker();
  CameraWorker(const CameraWorker&) = delete;
  CameraWorker& operator=(const CameraWorker&) = delete;

  void post(std::function<void()> task);
  // Runs before every task still waiting: what the user is waiting for (a download) goes
  // ahead of background reading.
  void postUrgent(std::function<void()> task);
  // Blocks until every task queued before this call has run (tests, shutdown).
  void drain();

private:
  void run(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> tasks_;
  size_t urgentCount_ = 0; // urgent tasks at the front of the queue, in the order posted
  bool busy_ = false;
  std::jthread thread_;
};

} // namespace app
