/*
 * Serves requests below 2 MiB from malloc and larger ones from 2 MiB-aligned memory that the
 * kernel is advised to back with huge pages.
 */
#include "kernels/LargePages.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

void* allocate_large_pages(size_t bytes) {
  constexpr size_t kLargePage = size_t(2) << 20;
  if (bytes < kLargePage) {
    void* memory = std::malloc(std::max<size_t>(bytes, 1));
    if (!memory) throw std::bad_alloc();
    return memory;
  }
  // Whole large pages, as aligned_alloc expects a multiple of the alignment: 3 MiB becomes 4 MiB.
  const size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
  void* pages = std::aligned_alloc(kLargePage, rounded);
  if (!pages) throw std::bad_alloc();
  // Advice only: the memory is usable whether or not it is taken, so the result is ignored.
  madvise(pages, rounded, MADV_HUGEPAGE);
  return pages;
}
