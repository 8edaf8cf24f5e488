#pragma once

#include "platform/coreimage/PixelRect.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

#include <functional>
#include <memory>

namespace coreimage {

class CIImage;
using CIImageRef = std::shared_ptr<const CIImage>;

// A lazy premultiplied float RGBA image: an extent (possibly infinite) and a recipe that
// renders any requested rectangle of pixels. Coordinates are y-up; pixel (x, y) is inside
// the image when its centre (x + 0.5, y + 0.5) lies in the extent, and is transparent
// black otherwise. Immutable and safe to render from several threads.
class CIImage : public std::enable_shared_from_this<CIImage> {
public:
  // Writes the pixels of `region` to `rgba`: width × height × 4 floats, the bottom row
  // first. It is only asked for regions inside the image's pixels.
  using RegionRenderer = std::function<void(const PixelRect& region, float* rgba)>;
  // One pixel, for images that answer single pixels without rendering a region.
  using PixelReader = std::function<Pixel(int x, int y)>;

  // The bitmap with its bottom-left corner at the origin; nullptr for no bitmap.
  static CIImageRef imageWithCGImage(const graphics::ImageRef& image);
  // The colour (straight components) over the whole plane.
  static CIImageRef imageWithColor(const graphics::Color& color);
  static CIImageRef emptyImage();
  // An image made by a filter or kernel. `reader` is optional.
  static CIImageRef imageWithExtent(const graphics::Rect& extent, RegionRenderer renderer,
                                    PixelReader reader = {});

  // Resampled bilinearly; a whole-pixel translation moves pixels exactly. A transform
  // without an inverse gives the empty image.
  CIImageRef imageByApplyingTransform(const graphics::AffineTransform& transform) const;
  CIImageRef imageByCroppingToRect(const graphics::Rect& rect) const;

  const graphics::Rect& extent() const { return extent_; }
  bool isInfinite() const { return coreimage::isInfinite(extent_); }
  // The pixels inside the image (clipped to ±PixelRect::kLimit when infinite).
  const PixelRect& pixelExtent() const { return pixelExtent_; }

  // Renders any region; pixels outside the image are 0.
  void render(const PixelRect& region, float* rgba) const;
  bool hasPixelReader() const { return bool(reader_); }
  // One pixel; 0 outside the image.
  Pixel pixel(int x, int y) const;

private:
  struct Private {};

public:
  CIImage(Private, const graphics::Rect& extent, RegionRenderer renderer, PixelReader reader);

private:
  CIImageRef translatedByWholePixels(int dx, int dy, const graphics::Rect& extent) const;
  CIImageRef resampled(const graphics::AffineTransform& transform,
                       const graphics::Rect& extent) const;

  graphics::Rect extent_;
  PixelRect pixelExtent_;
  RegionRenderer renderer_;
  PixelReader reader_;
};

} // namespace coreimage
