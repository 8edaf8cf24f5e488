#pragma once

#include "platform/foundation/Error.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace foundation {

// Writes files atomically (writeFileAtomically) on a thread of its own, so that whoever
// saves a small state file after every change never waits for the disk: a flush can take
// a second when the file system is busy writing something large. Each file gets the newest
// bytes it was given; bytes still waiting when newer ones come are never written. Whoever
// reads such a file in this process waits for it first.
class BackgroundFileWriter {
public:
  // Told on the writer's thread why a write failed.
  using FailureHandler = std::function<void(const Error& error)>;

  // The process's writer; what it still holds is written when the process exits normally.
  static BackgroundFileWriter& shared();

  BackgroundFileWriter() = default;
  // Writes what is waiting, then ends.
  ~BackgroundFileWriter();
  BackgroundFileWriter(const BackgroundFileWriter&) = delete;
  BackgroundFileWriter& operator=(const BackgroundFileWriter&) = delete;

  // Failures carry `errorDomain` and `errorCode`, as writeFileAtomically gives them.
  void write(const std::string& path, std::vector<uint8_t> bytes, const std::string& errorDomain,
             int errorCode, FailureHandler onFailure);
  // Returns once the newest bytes given for `path` are written (or failed).
  void waitFor(const std::string& path);

private:
  struct Job {
    std::vector<uint8_t> bytes;
    std::string errorDomain;
    int errorCode = 0;
    FailureHandler onFailure;
  };
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Job> waiting_;
  std::string writing_; // the path being written; empty when none
  bool stopping_ = false;
  std::thread thread_;
};

} // namespace foundation
