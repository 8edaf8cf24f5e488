/*
 * Holds the pixel work behind every generated picture: shading it, scaling it, and turning it into
 * image bytes or back. Colours stay as straight-alpha doubles while a picture is drawn, and are
 * rounded to bytes only in toImage(). Premultiplied colour appears in two places, inside the
 * averaging of reduced() and in the byte format that toImage() and fromImage() share.
 */
#include "Raster.h"

#include <cmath>
#include <cstdint>

namespace {

uint8_t toByte(double v) {
  // Clamping first matters, since a shade of 1.2 would give 306 and wrap round as a byte; here it
  // becomes 255, and 0.5 becomes 128.
  return uint8_t(std::lround(clamp01(v) * 255.0));
}

} // namespace

void Raster::fill(const std::function<Rgba(int x, int y)>& shade) {
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x)
      at(x, y) = shade(x, y);
}

void Raster::fillOpaque(const std::function<Rgb(int x, int y)>& shade) {
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x)
      at(x, y) = Rgba{shade(x, y), 1.0};
}

Raster Raster::reduced(int factor) const {
  Raster out(width_ / factor, height_ / factor);
  const double n = double(factor) * factor;
  for (int y = 0; y < out.height_; ++y)
    for (int x = 0; x < out.width_; ++x) {
      Rgb sum;
      double alpha = 0;
      for (int j = 0; j < factor; ++j)
        for (int i = 0; i < factor; ++i) {
          const Rgba& p = at(x * factor + i, y * factor + j);
          sum = sum + p.rgb * p.a; // average premultiplied, so clear pixels add no colour
          alpha += p.a;
        }
      // Dividing by the summed alpha makes the colour straight again. With factor 2, one opaque
      // red pixel and three clear ones give full red at alpha 0.25. A block that is wholly clear
      // has no colour to recover and would divide by zero.
      out.at(x, y) = alpha > 0 ? Rgba{sum * (1.0 / alpha), alpha / n} : Rgba{{}, 0};
    }
  return out;
}

Raster Raster::resampled(int width, int height) const {
  Raster out(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Maps pixel centre to pixel centre. Widening 2 pixels to 4 puts x = 1 at 1.5 * 2 / 4 - 0.5
      // = 0.25, while x = 0 falls at -0.25 and is clamped to the first column.
      const double sx = std::clamp((x + 0.5) * width_ / width - 0.5, 0.0, width_ - 1.0);
      const double sy = std::clamp((y + 0.5) * height_ / height - 0.5, 0.0, height_ - 1.0);
      const int x0 = int(sx), y0 = int(sy);
      const int x1 = std::min(x0 + 1, width_ - 1), y1 = std::min(y0 + 1, height_ - 1);
      const double tx = sx - x0, ty = sy - y0;
      auto lerp = [](const Rgba& a, const Rgba& b, double t) {
        return Rgba{mix(a.rgb, b.rgb, t), a.a + (b.a - a.a) * t};
      };
      out.at(x, y) = lerp(lerp(at(x0, y0), at(x1, y0), tx), lerp(at(x0, y1), at(x1, y1), tx), ty);
    }
  return out;
}

graphics::ImageRef Raster::toImage(bool withAlpha) const {
  std::vector<uint8_t> bytes(size_t(width_) * size_t(height_) * 4);
  uint8_t* p = bytes.data();
  for (const Rgba& px : pixels_) {
    // Without alpha the colours go out unscaled and the fourth byte is 255.
    const double a = withAlpha ? clamp01(px.a) : 1.0;
    p[0] = toByte(px.rgb.r * a);
    p[1] = toByte(px.rgb.g * a);
    p[2] = toByte(px.rgb.b * a);
    p[3] = toByte(a);
    p += 4;
  }
  return graphics::Image::create(
      width_, height_, withAlpha ? graphics::PixelLayout::RGBA8 : graphics::PixelLayout::RGBX8,
      size_t(width_) * 4, std::move(bytes));
}

Raster Raster::fromImage(const graphics::Image& image) {
  const auto rgba = image.converted(graphics::PixelLayout::RGBA8);
  Raster out(rgba->width(), rgba->height());
  for (int y = 0; y < out.height_; ++y) {
    const uint8_t* row = rgba->row(y);
    for (int x = 0; x < out.width_; ++x) {
      const uint8_t* p = row + size_t(x) * 4;
      const double a = p[3] / 255.0;
      const Rgb premultiplied = Rgb::bytes(p[0], p[1], p[2]);
      out.at(x, y) = a > 0 ? Rgba{premultiplied * (1.0 / a), a} : Rgba{{}, 0};
    }
  }
  return out;
}
