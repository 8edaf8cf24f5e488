#pragma once

#include "platform/coreimage/CIImage.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

#include <cstddef>
#include <cstdint>

namespace coreimage {

// Renders lazy images into bitmaps of any graphics layout: 8-bit (XRGB8, ARGB8, RGBX8,
// BGRX8, RGBA8, Gray8), 16-bit (RGBA16) and float (RGBAFloat). Integer layouts round to
// nearest, so a value that came from a byte goes back to the same byte; layouts without
// alpha get the colour as it shows over black; float keeps values outside 0..1. The work
// goes tile by tile, so no full-size float copy of a large image is ever held. A context
// holds no state beyond its tile size and may be shared between threads.
class CIContext {
public:
  static constexpr int kDefaultTileSide = 512;

  explicit CIContext(int tileSide = kDefaultTileSide);

  int tileSide() const { return tileSide_; }

  // Renders the pixels of `bounds` (those whose centres lie in it) into `bitmap`, whose top
  // row is the top of `bounds` and whose rows are `rowBytes` apart. False, with nothing
  // written, for no image or bitmap, an empty or infinite or absurd `bounds`, or rows too
  // short for the layout.
  bool render(const CIImageRef& image, uint8_t* bitmap, size_t rowBytes,
              const graphics::Rect& bounds, graphics::PixelLayout format) const;

  // A new bitmap of the pixels of `fromRect`; nullptr where render would fail or memory
  // runs out.
  graphics::ImageRef
  createCGImage(const CIImageRef& image, const graphics::Rect& fromRect,
                graphics::PixelLayout format = graphics::PixelLayout::ARGB8) const;

private:
  int tileSide_;
};

} // namespace coreimage
