#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// A scratch buffer of tens of megabytes that a run writes once and frees: its memory is left
// uninitialised and, where it spans large pages, asked for in them, so that first touching it
// takes 512 times fewer page faults.
class LargePageBuffer {
public:
  LargePageBuffer() = default;

  // Replaces the buffer with one of `bytes` uninitialised bytes; throws std::bad_alloc.
  void allocate(size_t bytes);
  void reset() { m_memory.reset(); }

  uint8_t* data() const { return m_memory.get(); }
  explicit operator bool() const { return bool(m_memory); }

private:
  struct Free {
    void operator()(uint8_t* memory) const;
  };
  std::unique_ptr<uint8_t, Free> m_memory;
};
