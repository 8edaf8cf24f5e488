#pragma once

#include <cstddef>
#include <memory>

// Float buffers for tile renders; not part of the public API.
namespace coreimage::detail {

// An uninitialised float buffer borrowed from a per-thread pool and returned when it goes,
// so rendering tile after tile does not allocate, clear and fault in fresh memory each time.
class ScratchBuffer {
public:
  explicit ScratchBuffer(size_t floats);
  ~ScratchBuffer();
  ScratchBuffer(ScratchBuffer&& other) noexcept = default;
  ScratchBuffer& operator=(ScratchBuffer&&) = delete;
  ScratchBuffer(const ScratchBuffer&) = delete;
  ScratchBuffer& operator=(const ScratchBuffer&) = delete;

  float* data() const { return buffer_.get(); }

private:
  std::unique_ptr<float[]> buffer_;
  size_t capacity_ = 0;
};

} // namespace coreimage::detail
