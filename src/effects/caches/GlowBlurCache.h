#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

// The last full-size Gaussian blur a glow made of a photo (both passes' bytes, four per pixel),
// kept so that the other glows of the photo, and its renders at other parameters, mix from it
// instead of blurring again. An entry is found by the photo's size, a digest of all its bytes
// and the radius; a new one replaces the last. Thread-safe.
class GlowBlurCache {
public:
  using Pixels = std::shared_ptr<const uint8_t[]>;

  static GlowBlurCache& shared();

  // The blur of the photo with this digest at this radius, or null.
  Pixels find(int32_t width, int32_t height, uint64_t digest, int32_t radius) const;
  void keep(int32_t width, int32_t height, uint64_t digest, int32_t radius, Pixels pixels);
  void clear();

private:
  mutable std::mutex m_mutex;
  int32_t m_width = 0, m_height = 0, m_radius = 0;
  uint64_t m_digest = 0;
  Pixels m_pixels;
};
