/*
 * Turns an image into bitmap bytes. render() walks the rectangle in tiles, has the image fill one
 * reused float buffer for each, and encodes that row by row into the caller's memory.
 * createCGImage() allocates the memory, lets render() fill it and hands it to a new image.
 */
#include "platform/coreimage/CIContext.h"

#include "platform/coreimage/PixelCodec.h"
#include "platform/coreimage/ScratchBuffer.h"

#include <algorithm>
#include <new>
#include <vector>

namespace coreimage {

// At least 1, since the loops in render() step by this and would never end with 0.
CIContext::CIContext(int tileSide) : tileSide_(std::clamp(tileSide, 1, 4096)) {}

bool CIContext::render(const CIImageRef& image, uint8_t* bitmap, size_t rowBytes,
                       const graphics::Rect& bounds, graphics::PixelLayout format) const {
  if (!image || !bitmap || isInfinite(bounds)) return false;
  const PixelRect pixels = PixelRect::pixelsCentredIn(bounds);
  if (!graphics::isValidBitmapGeometry(pixels.width, pixels.height, format, rowBytes)) return false;
  const size_t bytesPerPixel = size_t(graphics::bytesPerPixel(format));
  // Sized once for the largest tile. At a side of 512, a 1000-wide rectangle is cut into 512 and
  // 488, and each tile's rows lie packed at its own width.
  detail::ScratchBuffer rgba(size_t(std::min(tileSide_, pixels.width)) *
                             std::min(tileSide_, pixels.height) * 4);
  for (int tileY = pixels.y; tileY < pixels.maxY(); tileY += tileSide_) {
    for (int tileX = pixels.x; tileX < pixels.maxX(); tileX += tileSide_) {
      const PixelRect tile = PixelRect{tileX, tileY, tileSide_, tileSide_}.intersection(pixels);
      image->render(tile, rgba.data());
      for (int j = 0; j < tile.height; ++j) {
        // The bitmap's first row is the top of the rectangle.
        const size_t bitmapRow = size_t(pixels.maxY() - 1 - (tile.y + j));
        // For 100 rows from y = 0, image row 0 lands in bitmap row 99.
        uint8_t* target = bitmap + bitmapRow * rowBytes + size_t(tile.x - pixels.x) * bytesPerPixel;
        detail::encodeRow(format, rgba.data() + size_t(j) * tile.width * 4, tile.width, target);
      }
    }
  }
  return true;
}

graphics::ImageRef CIContext::createCGImage(const CIImageRef& image, const graphics::Rect& fromRect,
                                            graphics::PixelLayout format) const {
  if (!image || isInfinite(fromRect)) return nullptr;
  const PixelRect pixels = PixelRect::pixelsCentredIn(fromRect);
  // Held at 0 so that a negative width does not wrap to a huge size_t.
  const size_t rowBytes = size_t(std::max(pixels.width, 0)) * graphics::bytesPerPixel(format);
  if (!graphics::isValidBitmapGeometry(pixels.width, pixels.height, format, rowBytes))
    return nullptr;
  try {
    std::vector<uint8_t> bytes(rowBytes * size_t(pixels.height));
    if (!render(image, bytes.data(), rowBytes, fromRect, format)) return nullptr;
    return graphics::Image::create(pixels.width, pixels.height, format, rowBytes, std::move(bytes));
  } catch (const std::bad_alloc&) {
    return nullptr; // a huge rectangle the machine cannot hold is a failure, not a crash
  }
}

} // namespace coreimage
