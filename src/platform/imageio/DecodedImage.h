#pragma once

#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/imageio/SampleBuffer.h"

#include <cstddef>
#include <cstdint>

namespace imageio {

enum class ColorModel { Gray, RGB, CMYK };

// Pixels as a codec delivers them, before colour management and packing into a
// graphics::Image: interleaved samples (colour channels, then alpha when present),
// rows tightly packed, 16-bit samples in native byte order.
struct DecodedImage {
  int width = 0;
  int height = 0;
  int bitsPerSample = 8; // 8 or 16
  ColorModel model = ColorModel::RGB;
  bool hasAlpha = false;
  bool premultiplied = false; // colour already multiplied by alpha
  bool cmykInverted = false;  // CMYK stored as 255 - ink (Adobe JPEG)
  // 8-bit RGB already packed four bytes a pixel in `packedLayout` (RGBX8, or XRGB8 with
  // 255 first): the bytes of an image, needing neither colour management nor packing.
  bool packedRGBX = false;
  graphics::PixelLayout packedLayout = graphics::PixelLayout::RGBX8;
  foundation::Data iccProfile;
  // Zeros until the codec writes them.
  SampleBuffer pixels;

  int colorChannels() const;
  int channels() const { return colorChannels() + (hasAlpha || packedRGBX ? 1 : 0); }
  int bytesPerSample() const { return bitsPerSample / 8; }
  size_t rowBytes() const { return size_t(width) * channels() * bytesPerSample(); }
  // Sizes `pixels` for the current dimensions; false when the memory is not there.
  bool allocate();
  // As allocate, unless pixels of the current size are there already (lent by an image).
  bool ensureAllocated();
  uint8_t* row(int y) { return pixels.data() + size_t(y) * rowBytes(); }
  const uint8_t* row(int y) const { return pixels.data() + size_t(y) * rowBytes(); }
};

} // namespace imageio
