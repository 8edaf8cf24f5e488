#pragma once

#include <cstddef>
#include <new>

// Allocates arrays that start on a cache line, for vectors that wide loads read: malloc's blocks
// start 16 bytes into a line, and then every 64-byte load from them spans two lines.
template <class T> class CacheLineAllocator {
public:
  using value_type = T;
  static constexpr std::size_t kLineBytes = 64;

  CacheLineAllocator() = default;
  template <class U> CacheLineAllocator(const CacheLineAllocator<U>&) {}

  T* allocate(std::size_t n) {
    return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(kLineBytes)));
  }
  void deallocate(T* p, std::size_t) { ::operator delete(p, std::align_val_t(kLineBytes)); }

  template <class U> bool operator==(const CacheLineAllocator<U>&) const { return true; }
};
