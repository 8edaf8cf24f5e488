/*
 * Runs file writes on one thread, started by the first write. Callers put jobs into a map keyed by
 * path; the thread takes them out one at a time and writes them with the lock released. One mutex
 * guards the map, the current path and the stop flag, and one condition variable wakes both the
 * thread and those waiting for a path.
 */
#include "platform/foundation/BackgroundFileWriter.h"

#include "platform/foundation/AtomicFile.h"

namespace foundation {

BackgroundFileWriter& BackgroundFileWriter::shared() {
  static BackgroundFileWriter writer;
  return writer;
}

BackgroundFileWriter::~BackgroundFileWriter() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so the thread cannot miss it between testing its condition and going to
    // sleep.
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BackgroundFileWriter::write(const std::string& path, std::vector<uint8_t> bytes,
                                 const std::string& errorDomain, int errorCode,
                                 FailureHandler onFailure) {
  {
    std::lock_guard lock(mutex_);
    // Replaces the whole waiting job, including its failure handler, which is then never called.
    waiting_[path] = Job{std::move(bytes), errorDomain, errorCode, std::move(onFailure)};
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  changed_.notify_all();
}

void BackgroundFileWriter::waitFor(const std::string& path) {
  std::unique_lock lock(mutex_);
  // Both tests are needed: newer bytes may be waiting while older ones are being written.
  changed_.wait(lock, [&] { return writing_ != path && !waiting_.count(path); });
}

void BackgroundFileWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) return; // stopping, and everything is written
    auto next = waiting_.begin();
    const std::string path = next->first;
    Job job = std::move(next->second);
    waiting_.erase(next);
    // Set before unlocking, so waitFor never finds the path in neither place while its write is
    // pending. For the same reason the handler must not wait for its own path: it runs before this
    // is cleared.
    writing_ = path;
    lock.unlock();
    Error error;
    if (!writeFileAtomically(path, job.bytes, &error, job.errorDomain, job.errorCode) &&
        job.onFailure)
      job.onFailure(error);
    lock.lock();
    writing_.clear();
    changed_.notify_all();
  }
}

} // namespace foundation
