/*
 * Backs the buffer with memory from graphics::mallocLargePages and gives it back through
 * std::free.
 */
#include "kernels/LargePageBuffer.h"

#include "platform/graphics/LargePages.h"

#include <cstdlib>
#include <new>

void LargePageBuffer::allocate(size_t bytes) {
  // Releasing first means the old and the new block are never held together.
  m_memory.reset();
  m_memory.reset(static_cast<uint8_t*>(graphics::mallocLargePages(bytes)));
  if (!m_memory) throw std::bad_alloc();
}

void LargePageBuffer::Free::operator()(uint8_t* memory) const {
  std::free(memory);
}
