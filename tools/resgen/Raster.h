#pragma once

#include "Colour.h"

#include "platform/graphics/Image.h"

#include <functional>
#include <vector>

// A picture being drawn: straight-alpha colours in 0..1, rows from the top.
class Raster {
public:
  Raster(int width, int height) : width_(width), height_(height), pixels_(size_t(width) * height) {}

  int width() const { return width_; }
  int height() const { return height_; }
  Rgba& at(int x, int y) { return pixels_[size_t(y) * size_t(width_) + size_t(x)]; }
  const Rgba& at(int x, int y) const { return pixels_[size_t(y) * size_t(width_) + size_t(x)]; }

  // Sets every pixel from `shade(x, y)`.
  void fill(const std::function<Rgba(int x, int y)>& shade);
  void fillOpaque(const std::function<Rgb(int x, int y)>& shade);

  // The picture averaged down by a whole factor in each direction (sizes must divide).
  Raster reduced(int factor) const;
  // Nearest-free bilinear resampling to any size (for previews and thumbnails of art).
  Raster resampled(int width, int height) const;

  // R,G,B,X bytes, or premultiplied R,G,B,A bytes when `withAlpha`.
  graphics::ImageRef toImage(bool withAlpha) const;
  static Raster fromImage(const graphics::Image& image);

private:
  int width_;
  int height_;
  std::vector<Rgba> pixels_;
};
