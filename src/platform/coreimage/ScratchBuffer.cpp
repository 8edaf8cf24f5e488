#include "platform/coreimage/ScratchBuffer.h"

#include <algorithm>
#include <vector>

namespace coreimage::detail {
namespace {

// What one thread keeps for reuse: enough for the buffers of a deep filter graph at the
// default tile size, and never more than this many floats in all.
constexpr size_t kMaxPooledBuffers = 16;
constexpr size_t kMaxPooledFloats = size_t(16) << 20; // 64 MB

struct Pool {
  struct Entry {
    std::unique_ptr<float[]> buffer;
    size_t capacity;
  };
  std::vector<Entry> entries;
  size_t pooledFloats = 0;
};

Pool& threadPool() {
  thread_local Pool pool;
  return pool;
}

} // namespace

ScratchBuffer::ScratchBuffer(size_t floats) {
  Pool& pool = threadPool();
  auto best = pool.entries.end();
  for (auto it = pool.entries.begin(); it != pool.entries.end(); ++it)
    if (it->capacity >= floats && (best == pool.entries.end() || it->capacity < best->capacity))
      best = it;
  if (best != pool.entries.end()) {
    buffer_ = std::move(best->buffer);
    capacity_ = best->capacity;
    pool.pooledFloats -= capacity_;
    pool.entries.erase(best);
    return;
  }
  capacity_ = std::max<size_t>(floats, 1);
  buffer_.reset(new float[capacity_]);
}

ScratchBuffer::~ScratchBuffer() {
  if (!buffer_) return;
  Pool& pool = threadPool();
  if (capacity_ > kMaxPooledFloats) return;
  while (!pool.entries.empty() && (pool.entries.size() >= kMaxPooledBuffers ||
                                   pool.pooledFloats + capacity_ > kMaxPooledFloats)) {
    auto smallest = std::min_element(pool.entries.begin(), pool.entries.end(),
                                     [](auto& a, auto& b) { return a.capacity < b.capacity; });
    pool.pooledFloats -= smallest->capacity;
    pool.entries.erase(smallest);
  }
  pool.pooledFloats += capacity_;
  pool.entries.push_back({std::move(buffer_), capacity_});
}

} // namespace coreimage::detail
