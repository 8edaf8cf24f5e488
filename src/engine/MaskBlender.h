#pragma once

#include "platform/coreimage/CIImage.h"

#include <map>
#include <memory>
#include <string>

namespace graphics {
class NSImage;
}

// Lays a render's result over the unprocessed source through the user's mask: white
// where the effect shows, black where the source does. The source is converted once per
// result size and reused until the source changes (dropCache).
class MaskBlender {
public:
  using ImagePtr = std::shared_ptr<const graphics::NSImage>;
  // The source, scaled to a result size, keyed by that size as "{w, h}".
  using Cache = std::map<std::string, coreimage::CIImageRef>;

  // The image scaled by `scale` in both axes ("CIAffineTransform").
  static coreimage::CIImageRef scaledImageFromImage(const coreimage::CIImageRef& image,
                                                    double scale);

  // `result` where the mask is white, `original` (scaled to the result's width) where it
  // is black; the mask is scaled by the ratio of the widths alone. The image keeps the
  // result's pixel size. Null when an image has no bitmap or the blend cannot be rendered.
  ImagePtr blend(const graphics::NSImage& result, const graphics::NSImage& original,
                 const coreimage::CIImageRef& mask);

  const Cache& cache() const { return cache_; }
  void dropCache() { cache_.clear(); }

private:
  coreimage::CIImageRef sourceForSize(const graphics::NSImage& original, int width, int height,
                                      double resultWidth);

  Cache cache_;
};
