#pragma once

#include <cstddef>
#include <cstdint>

namespace imageio {

// The samples a decoder fills: one block from calloc, its pages mapped before the first
// write (graphics::populateLargePages), that an image can take over as its own
// (release, then graphics::Image::adopt) instead of copying it.
class SampleBuffer {
public:
  SampleBuffer() = default;
  SampleBuffer(SampleBuffer&& other) noexcept;
  SampleBuffer& operator=(SampleBuffer&& other) noexcept;
  SampleBuffer(const SampleBuffer&) = delete;
  SampleBuffer& operator=(const SampleBuffer&) = delete;
  ~SampleBuffer();

  // `bytes` of zeros in place of what the buffer held; false (and empty) when the memory
  // is not there.
  // `mapNow`: every page mapped at once, for a buffer about to be written whole; otherwise
  // as it is written.
  bool allocate(size_t bytes, bool mapNow = true);
  void clear();
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The block, to be freed with std::free; the buffer is empty afterwards.
  uint8_t* release();
  // Writes go to `bytes` bytes that another owns (an image waiting for its pixels); the
  // buffer never frees them.
  void borrow(uint8_t* data, size_t bytes);

private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool borrowed_ = false;
};

} // namespace imageio
