/*
 * Holds one block of samples that is either owned and freed with std::free, or borrowed and left
 * alone. Every change of block goes through clear, which tells the two apart; moving empties the
 * source, so no block is freed twice.
 */
#include "platform/imageio/SampleBuffer.h"

#include "platform/graphics/LargePages.h"

#include <cstdlib>
#include <utility>

namespace imageio {

SampleBuffer::SampleBuffer(SampleBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      borrowed_(std::exchange(other.borrowed_, false)) {}

SampleBuffer& SampleBuffer::operator=(SampleBuffer&& other) noexcept {
  if (this != &other) {
    clear();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    borrowed_ = std::exchange(other.borrowed_, false);
  }
  return *this;
}

SampleBuffer::~SampleBuffer() {
  clear();
}

bool SampleBuffer::allocate(size_t bytes, bool mapNow) {
  // Freed first, so the old and new blocks never take up memory together.
  clear();
  // Fresh memory from calloc is not written again: the zeros come with the pages.
  data_ = static_cast<uint8_t*>(std::calloc(bytes == 0 ? 1 : bytes, 1));
  // A request for 0 bytes still allocates one, so null can only mean failure.
  if (!data_) return false;
  size_ = bytes;
  if (mapNow)
    graphics::populateLargePages(data_, bytes);
  else
    graphics::adviseLargePages(data_, bytes);
  return true;
}

void SampleBuffer::clear() {
  if (!borrowed_) std::free(data_);
  data_ = nullptr;
  size_ = 0;
  borrowed_ = false;
}

void SampleBuffer::borrow(uint8_t* data, size_t bytes) {
  clear();
  data_ = data;
  size_ = bytes;
  borrowed_ = true;
}

uint8_t* SampleBuffer::release() {
  // A borrowed block isn't this buffer's to give away: the caller gets null.
  if (borrowed_) {
    clear();
    return nullptr;
  }
  size_ = 0;
  return std::exchange(data_, nullptr);
}

} // namespace imageio
