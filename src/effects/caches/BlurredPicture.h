#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// A blur of a width × height photo held at the pixels of a grid only (x and y multiples
// of `step`; step 1 holds every pixel), read by the photo's own coordinates. Grid pixels
// are four bytes, as in the full-size picture.
class BlurredPicture {
public:
  using Pixels = std::shared_ptr<const uint8_t[]>;

  BlurredPicture() = default;
  BlurredPicture(Pixels pixels, int32_t width, int32_t height, int32_t step)
      : m_pixels(std::move(pixels)), m_width(width), m_height(height), m_step(step < 1 ? 1 : step),
        m_gridWidth(size_t((width + m_step - 1) / m_step)) {}

  explicit operator bool() const { return m_pixels != nullptr; }
  int32_t width() const { return m_width; }
  int32_t height() const { return m_height; }
  int32_t step() const { return m_step; }
  const Pixels& pixels() const { return m_pixels; }
  // The four bytes of photo pixel (x, y), a grid pixel inside the photo.
  const uint8_t* at(int x, int y) const {
    const size_t column = m_step == 1 ? size_t(x) : size_t(x / m_step);
    const size_t row = m_step == 1 ? size_t(y) : size_t(y / m_step);
    return m_pixels.get() + (row * m_gridWidth + column) * 4;
  }

private:
  Pixels m_pixels;
  int32_t m_width = 0, m_height = 0, m_step = 1;
  size_t m_gridWidth = 0;
};
