#pragma once

#include "effects/SuperFilterSource.h"

#include <cstddef>
#include <cstdint>

// A one-byte-per-pixel buffer of the adjustments effect built from the working image (a
// high-pass image or a tone mask), row-major, width x height bytes of its source. It
// remembers the source and radius it was built for, so a stale buffer is never read.
class SuperFilterPlane {
public:
  struct Key {
    SuperFilterSource source;
    int32_t radius = 0;
    bool operator==(const Key&) const = default;
  };

  SuperFilterPlane() = default;
  ~SuperFilterPlane() { release(); }
  SuperFilterPlane(const SuperFilterPlane&) = delete;
  SuperFilterPlane& operator=(const SuperFilterPlane&) = delete;

  // Whether the buffer exists and was built for `key`.
  bool matches(const Key& key) const { return m_data != nullptr && m_key == key; }
  // Drops the old buffer and allocates one for `key` (contents undefined); null when
  // there is no memory for it.
  uint8_t* allocate(const Key& key);
  void release();

  const uint8_t* data() const { return m_data; }
  bool contains(int x, int y) const {
    return m_data && x >= 0 && y >= 0 && x < m_key.source.width && y < m_key.source.height;
  }
  // The byte of pixel (x, y) of the source it was built for.
  uint8_t at(int x, int y) const {
    return m_data[size_t(y) * size_t(m_key.source.width) + size_t(x)];
  }

private:
  uint8_t* m_data = nullptr; // malloc'ed
  Key m_key;
};
