#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// A blur being made for the cache row by row while a glow renders: kept once every row is in.
class GlowBlurRecording {
public:
  // Starts a recording of a width × height blur; false when there is no memory for it.
  bool start(int32_t width, int32_t height, uint64_t digest, int32_t radius);
  bool recording() const { return m_pixels != nullptr; }
  // Row y's bytes, four per pixel.
  void recordRow(int32_t y, const uint8_t* bytes);
  // Hands the blur to the cache if every row came in, and stops.
  void finish();

private:
  std::shared_ptr<uint8_t[]> m_pixels;
  int32_t m_width = 0, m_height = 0, m_radius = 0;
  uint64_t m_digest = 0;
  std::atomic<int32_t> m_rows{0};
};
