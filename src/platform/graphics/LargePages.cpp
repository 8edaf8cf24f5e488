#include "platform/graphics/LargePages.h"

#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>

namespace graphics {

namespace {

constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
constexpr uintptr_t kPage = 4096;
// Linux 5.14; older headers lack the name, older kernels refuse the advice.
constexpr int kPopulateWrite = 23;

// Gives `advice` for the whole large pages inside the buffer, if any.
void adviseWholeLargePages(void* memory, size_t bytes, int advice) {
  if (!memory || bytes < kLargePage) return;
  const uintptr_t start = reinterpret_cast<uintptr_t>(memory);
  const uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = (start + bytes) & ~(kLargePage - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, advice);
}

} // namespace

void adviseLargePages(void* memory, size_t bytes) {
  // Only advice: where the system has no large pages the memory works as before.
  adviseWholeLargePages(memory, bytes, MADV_HUGEPAGE);
}

void populateLargePages(void* memory, size_t bytes) {
  if (!memory || bytes < kLargePage) return;
  adviseLargePages(memory, bytes);
  const uintptr_t start = reinterpret_cast<uintptr_t>(memory) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + bytes + kPage - 1) & ~(kPage - 1);
  // Only advice too: where refused, the pages are mapped as they are first written.
  madvise(reinterpret_cast<void*>(start), end - start, kPopulateWrite);
}

void releasePages(void* memory, size_t bytes) {
  adviseWholeLargePages(memory, bytes, MADV_DONTNEED);
}

void* mallocPopulated(size_t bytes) {
  void* memory = std::malloc(bytes == 0 ? 1 : bytes);
  populateLargePages(memory, bytes);
  return memory;
}

void* mapScratch(size_t bytes) {
  void* memory = mmap(nullptr, bytes == 0 ? 1 : bytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return memory == MAP_FAILED ? nullptr : memory;
}

void unmapScratch(void* memory, size_t bytes) {
  if (memory) munmap(memory, bytes == 0 ? 1 : bytes);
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
