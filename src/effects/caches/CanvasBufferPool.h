#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

// The pixel buffer of the last large frame result let go, kept for the next canvas that
// fits it: the preview after a preview, the full render after the preview. Touching a
// fresh buffer's pages for the first time costs more than drawing into them.
class CanvasBufferPool {
public:
  // Buffers below this size are not worth keeping.
  static constexpr size_t kMinBytes = size_t(4) << 20;

  static CanvasBufferPool& shared();

  // A buffer of at least `bytes` (contents undefined) from std::malloc: the held one when it
  // fits without wasting more than a quarter, else a new one. Null when out of memory.
  // A small buffer is always new and leaves the held one alone.
  uint8_t* take(size_t bytes);
  // Keeps `buffer` (from take, `bytes` long) for the next take; the one held before is freed.
  // Small buffers are freed at once.
  void giveBack(uint8_t* buffer, size_t bytes);
  // Frees the held buffer.
  void drop();

private:
  std::mutex mutex_;
  uint8_t* held_ = nullptr;
  size_t heldBytes_ = 0;
};
