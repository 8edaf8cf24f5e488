#include "platform/graphics/LargePages.h"

#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>

namespace graphics {

namespace {

constexpr uintptr_t kLargePage = uintptr_t(2) << 20;

} // namespace

void adviseLargePages(void* memory, size_t bytes) {
  if (!memory || bytes < kLargePage) return;
  const uintptr_t start = reinterpret_cast<uintptr_t>(memory);
  const uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = (start + bytes) & ~(kLargePage - 1);
  // Only advice: where the system has no large pages the memory works as before.
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void* mallocLargePages(size_t bytes) {
  void* memory = std::malloc(bytes == 0 ? 1 : bytes);
  adviseLargePages(memory, bytes);
  return memory;
}

void* callocLargePages(size_t bytes) {
  void* memory = std::calloc(bytes == 0 ? 1 : bytes, 1);
  adviseLargePages(memory, bytes);
  return memory;
}

} // namespace graphics
