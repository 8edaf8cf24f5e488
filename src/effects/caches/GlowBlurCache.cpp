/*
 * Holds one blur and the values that identify it, replaced together under a mutex so that find()
 * cannot pair one photo's pixels with another's digest. Pixels already handed out outlive keep()
 * and clear(), as the caller shares their ownership.
 */
#include "effects/caches/GlowBlurCache.h"

GlowBlurCache& GlowBlurCache::shared() {
  static GlowBlurCache cache;
  return cache;
}

GlowBlurCache::Pixels GlowBlurCache::find(int32_t width, int32_t height, uint64_t digest,
                                          int32_t radius) const {
  std::lock_guard lock(m_mutex);
  if (m_pixels && width == m_width && height == m_height && digest == m_digest &&
      radius == m_radius)
    return m_pixels;
  return nullptr;
}

void GlowBlurCache::keep(int32_t width, int32_t height, uint64_t digest, int32_t radius,
                         Pixels pixels) {
  std::lock_guard lock(m_mutex);
  m_width = width;
  m_height = height;
  m_digest = digest;
  m_radius = radius;
  m_pixels = std::move(pixels);
}

void GlowBlurCache::clear() {
  std::lock_guard lock(m_mutex);
  m_pixels = nullptr;
}
