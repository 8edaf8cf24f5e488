#pragma once

#include "platform/coreimage/CIImage.h"
#include "platform/graphics/Image.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace coreimage {

// A surface that keeps the result of rendering images into it, at 16 bits (RGBA16) or
// 8 bits (ARGB8) per component, so that an image can be built up step by step (a mask
// painted dab by dab). Storage is tiled and copy-on-write: image() is a cheap snapshot
// that later setImage calls do not change, and an image made from the accumulator's own
// snapshot can be written back into it. Use from one thread at a time.
class CIImageAccumulator {
public:
  // nullptr for an empty or infinite extent, one beyond the bitmap bounds, or a format
  // other than RGBA16 and ARGB8. The extent is taken in whole pixels (those whose centres
  // lie in it); the contents start transparent.
  static std::unique_ptr<CIImageAccumulator>
  imageAccumulatorWithExtent(const graphics::Rect& extent, graphics::PixelLayout format);

  const graphics::Rect& extent() const { return extent_; }
  graphics::PixelLayout format() const { return format_; }

  // The current contents.
  CIImageRef image() const;
  // Replaces the contents with `image` (transparent where it has no pixels).
  void setImage(const CIImageRef& image);
  // Replaces only the pixels that `dirtyRect` touches.
  void setImage(const CIImageRef& image, const graphics::Rect& dirtyRect);

private:
  using TileBytes = std::shared_ptr<std::vector<uint8_t>>;

  CIImageAccumulator(const PixelRect& pixels, graphics::PixelLayout format);
  PixelRect tileRect(int column, int row) const;
  void writeRegion(const CIImageRef& image, const PixelRect& region);
  std::vector<uint8_t>& writableTile(size_t index, const PixelRect& rect);

  PixelRect pixels_;
  graphics::Rect extent_;
  graphics::PixelLayout format_;
  int columns_ = 0;
  int rows_ = 0;
  std::vector<TileBytes> tiles_; // bottom row of tiles first; null tiles are transparent
};

} // namespace coreimage
