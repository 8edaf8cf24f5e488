#include "effects/caches/CanvasBufferPool.h"

#include "platform/graphics/LargePages.h"
#include <cstdlib>

CanvasBufferPool& CanvasBufferPool::shared() {
  // Never destroyed: images let go during exit still hand their buffers back.
  static CanvasBufferPool* pool = new CanvasBufferPool;
  return *pool;
}

uint8_t* CanvasBufferPool::take(size_t bytes) {
  if (bytes < kMinBytes) return static_cast<uint8_t*>(std::malloc(bytes));
  {
    std::lock_guard guard(mutex_);
    if (held_ && heldBytes_ >= bytes && heldBytes_ - bytes <= heldBytes_ / 4) {
      uint8_t* buffer = held_;
      held_ = nullptr;
      heldBytes_ = 0;
      return buffer;
    }
  }
  // A buffer that does not fit is let go before the new one is had: never two at once.
  drop();
  return static_cast<uint8_t*>(graphics::mallocLargePages(bytes));
}

void CanvasBufferPool::giveBack(uint8_t* buffer, size_t bytes) {
  if (!buffer) return;
  if (bytes < kMinBytes) {
    std::free(buffer);
    return;
  }
  uint8_t* previous = nullptr;
  {
    std::lock_guard guard(mutex_);
    previous = held_;
    held_ = buffer;
    heldBytes_ = bytes;
  }
  std::free(previous);
}

void CanvasBufferPool::drop() {
  uint8_t* previous = nullptr;
  {
    std::lock_guard guard(mutex_);
    previous = held_;
    held_ = nullptr;
    heldBytes_ = 0;
  }
  std::free(previous);
}
