#pragma once

#include "platform/graphics/Image.h"

#include <cstdint>
#include <optional>
#include <vector>

// The transparency of a photo as it was opened. The editor works on the photo flattened
// onto white; what is written to a file that holds transparency gets it again, as long as
// the edit kept the photo's size (a crop or a reduction leaves nothing to match it with).
// Any thread.
class TransparencyPlane {
public:
  // The transparency of `image` as it stands once turned upright by its EXIF `orientation`
  // (1 to 8, or -1 for none); nothing when every pixel is opaque.
  static std::optional<TransparencyPlane> of(const graphics::ImageRef& image, int orientation);
  // `result` with this transparency, in 16 bits when the photo held it in 16; `result`
  // itself when its size is not the photo's.
  graphics::ImageRef carriedOnto(const graphics::ImageRef& result) const;
  // Gives row y of straight R, G, B, A samples (`width` pixels of `bitsPerSample` bits, of a
  // picture that fits) this transparency, as a file is written from an opaque result.
  void giveRowAlpha(int y, uint8_t* samples, int width, int bitsPerSample) const;
  bool wide() const { return wide_; }
  bool fits(const graphics::Image& image) const {
    return image.width() == width_ && image.height() == height_;
  }

private:
  TransparencyPlane(int width, int height, bool wide, std::vector<uint16_t> alpha)
      : width_(width), height_(height), wide_(wide), alpha_(std::move(alpha)) {}
  // The plane turned as the photo is: drawn as a grey picture through the same turning.
  std::optional<TransparencyPlane> upright(int orientation) const;
  graphics::ImageRef carriedOnto8(const graphics::Image& result) const;
  graphics::ImageRef carriedOnto16(const graphics::Image& result) const;

  int width_;
  int height_;
  bool wide_;                   // 16-bit samples; 8-bit ones otherwise
  std::vector<uint16_t> alpha_; // one sample per pixel, rows top to bottom
};
