/*
 * Frees the old buffer before allocating and records the key only on success, so a zero size or
 * failed allocation leaves the plane empty.
 */
#include "effects/SuperFilterPlane.h"

#include "platform/graphics/LargePages.h"
#include <cstdlib>

uint8_t* SuperFilterPlane::allocate(const Key& key) {
  release();
  const size_t bytes = size_t(key.source.width) * size_t(key.source.height);
  if (bytes == 0) return nullptr;
  m_data = static_cast<uint8_t*>(graphics::mallocLargePages(bytes));
  if (m_data) m_key = key;
  return m_data;
}

void SuperFilterPlane::release() {
  std::free(m_data);
  m_data = nullptr;
  m_key = {};
}
