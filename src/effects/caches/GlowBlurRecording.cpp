/*
 * Gathers a blur's rows in a buffer that start() allocates, recordRow() fills and finish() passes
 * to GlowBlurCache or lets go.
 */
#include "effects/caches/GlowBlurRecording.h"

#include "effects/caches/GlowBlurCache.h"

#include "platform/graphics/LargePages.h"
#include <cstring>
#include <new>

bool GlowBlurRecording::start(int32_t width, int32_t height, uint64_t digest, int32_t radius) {
  const size_t bytes = size_t(width) * size_t(height) * 4;
  m_pixels.reset(new (std::nothrow) uint8_t[bytes]);
  graphics::adviseLargePages(m_pixels.get(), bytes);
  m_width = width;
  m_height = height;
  m_digest = digest;
  m_radius = radius;
  m_rows = 0;
  return m_pixels != nullptr;
}

void GlowBlurRecording::recordRow(int32_t y, const uint8_t* bytes) {
  const size_t rowBytes = size_t(m_width) * 4;
  std::memcpy(m_pixels.get() + size_t(y) * rowBytes, bytes, rowBytes);
  // This counts calls, not which rows came in, so each row must be recorded exactly once: a
  // repeated row would stand in for a missing one.
  m_rows.fetch_add(1, std::memory_order_relaxed);
}

void GlowBlurRecording::finish() {
  if (m_pixels && m_rows.load() == m_height)
    GlowBlurCache::shared().keep(m_width, m_height, m_digest, m_radius, std::move(m_pixels));
  m_pixels = nullptr;
}
