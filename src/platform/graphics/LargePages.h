#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

namespace graphics {

// Picture-sized buffers from malloc and calloc: the memory comes straight from the system
// and is not yet touched. Asking for large pages over the whole 2 MB stretches inside it
// before the first write makes filling it take about 512 times fewer page faults, which
// on some machines cost more than the pixel work itself. Smaller buffers are left alone.
// Free the memory with std::free as usual.
void* mallocLargePages(size_t bytes);
void* callocLargePages(size_t bytes);

// The same advice for memory already allocated but not yet written.
void adviseLargePages(void* memory, size_t bytes);

// For a buffer about to be written whole: the large-page advice, then every page mapped
// at once. One call maps them all; on a virtual machine a fault per page costs far more,
// often more than the pixel work. The memory keeps what it held.
void populateLargePages(void* memory, size_t bytes);
// For a buffer whose rows will not be read again: the whole 2 MB stretches inside it go back
// to the system now rather than when it is freed, and read as zeros afterwards.
void releasePages(void* memory, size_t bytes);
// malloc with populateLargePages: for a picture about to be written whole.
void* mallocPopulated(size_t bytes);
// Scratch memory straight from the system (zeros, mapped as first written), for a stretch of
// work that should leave nothing behind: unmapScratch gives every page of it back at once,
// where freed heap memory may stay with the process. Null when out of memory.
void* mapScratch(size_t bytes);
void unmapScratch(void* memory, size_t bytes);

// For vectors of samples that a decoder fills: memory from callocLargePages, and elements
// left as calloc gave them (zero) instead of being written a second time. Growing within
// the capacity keeps whatever the memory held: size such a vector once, from empty.
template <class T> struct LargePageAllocator {
  using value_type = T;
  LargePageAllocator() = default;
  template <class U> LargePageAllocator(const LargePageAllocator<U>&) noexcept {}
  T* allocate(size_t count) {
    if (count > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    void* memory = callocLargePages(count * sizeof(T));
    if (!memory) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }
  void deallocate(T* memory, size_t) noexcept { std::free(memory); }
  template <class U> void construct(U* at) noexcept { ::new (static_cast<void*>(at)) U; }
  template <class U, class... Args> void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
  template <class U> bool operator==(const LargePageAllocator<U>&) const noexcept { return true; }
};

} // namespace graphics
