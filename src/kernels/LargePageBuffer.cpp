#include "kernels/LargePageBuffer.h"

#include <cstdlib>
#include <new>

#include <sys/mman.h>

void LargePageBuffer::allocate(size_t bytes) {
  constexpr size_t kLargePage = size_t(2) << 20;
  m_memory.reset();
  if (bytes < kLargePage) {
    m_memory.reset(static_cast<uint8_t*>(std::malloc(bytes == 0 ? 1 : bytes)));
    if (!m_memory) throw std::bad_alloc();
    return;
  }
  const size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
  m_memory.reset(static_cast<uint8_t*>(std::aligned_alloc(kLargePage, rounded)));
  if (!m_memory) throw std::bad_alloc();
  madvise(m_memory.get(), rounded, MADV_HUGEPAGE);
}

void LargePageBuffer::Free::operator()(uint8_t* memory) const {
  std::free(memory);
}
