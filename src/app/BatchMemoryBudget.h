#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace app {

// The share of memory a batch may fill with files in flight. A file waits until its bytes
// fit beside the others'; a file alone always goes ahead, however large.
class BatchMemoryBudget {
public:
  explicit BatchMemoryBudget(size_t bytes) : bytes_(bytes) {}

  // A quarter of the machine's memory.
  static size_t defaultShare();
  // What a photo of these pixels holds while in flight: `pictures` full-size pictures of
  // 4 bytes a pixel (the decoded picture, and what its road copies of it whole).
  static size_t bytesForPhoto(double width, double height, int pictures);

  void acquire(size_t bytes);
  void release(size_t bytes);

private:
  std::mutex mutex_;
  std::condition_variable freed_;
  size_t bytes_;
  size_t used_ = 0;
  int holders_ = 0;
};

} // namespace app
