#include "platform/imageio/SampleBuffer.h"

#include "platform/graphics/LargePages.h"

#include <cstdlib>
#include <utility>

namespace imageio {

SampleBuffer::SampleBuffer(SampleBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SampleBuffer& SampleBuffer::operator=(SampleBuffer&& other) noexcept {
  if (this != &other) {
    clear();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

SampleBuffer::~SampleBuffer() {
  clear();
}

bool SampleBuffer::allocate(size_t bytes) {
  clear();
  // Fresh memory from calloc is not written again: the zeros come with the pages.
  data_ = static_cast<uint8_t*>(std::calloc(bytes == 0 ? 1 : bytes, 1));
  if (!data_) return false;
  size_ = bytes;
  graphics::populateLargePages(data_, bytes);
  return true;
}

void SampleBuffer::clear() {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
}

uint8_t* SampleBuffer::release() {
  size_ = 0;
  return std::exchange(data_, nullptr);
}

} // namespace imageio
