/*
 * Lays a result over the original through a mask with Core Image filters and renders the blend
 * into a new picture. blend brings the original and the mask to the result's width, feeds all
 * three to the filter and draws through an accumulator. Scaled originals stay in cache_ under the
 * result's size alone, so dropCache must come before blending with a different original.
 */
#include "engine/MaskBlender.h"

#include "kernels/NSImageAdditional.h"
#include "platform/coreimage/CIFilter.h"
#include "platform/coreimage/CIImageAccumulator.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/NSImage.h"

using coreimage::CIFilter;
using coreimage::CIImage;
using coreimage::CIImageRef;

namespace {

std::string sizeKey(int width, int height) {
  return "{" + std::to_string(width) + ", " + std::to_string(height) + "}";
}

} // namespace

CIImageRef MaskBlender::scaledImageFromImage(const CIImageRef& image, double scale) {
  std::unique_ptr<CIFilter> filter = CIFilter::filterWithName("CIAffineTransform");
  if (!filter || !image) return nullptr;
  filter->setValue("inputImage", image);
  filter->setValue("inputTransform", graphics::AffineTransform::makeScale(scale, scale));
  return filter->outputImage();
}

CIImageRef MaskBlender::sourceForSize(const graphics::NSImage& original, int width, int height,
                                      double resultWidth) {
  const std::string key = sizeKey(width, height);
  // A hit returns without looking at `original`.
  if (auto cached = cache_.find(key); cached != cache_.end()) return cached->second;
  const CIImageRef source = CIImage::imageWithCGImage(original.CGImage());
  if (!source || source->extent().size.width <= 0) return nullptr;
  // One factor serves both axes: an original of 4000 × 3001 for a result 1000 wide is scaled by
  // 0.25 to 1000 × 750.25.
  CIImageRef scaled = scaledImageFromImage(source, resultWidth / source->extent().size.width);
  // A failed scaling is not stored, so the next call tries again.
  if (scaled) cache_[key] = scaled;
  return scaled;
}

MaskBlender::ImagePtr MaskBlender::blend(const graphics::NSImage& result,
                                         const graphics::NSImage& original,
                                         const CIImageRef& mask) {
  const graphics::ImageRef bitmap = result.CGImage();
  // The mask's width is a divisor below, so an empty mask has to stop here.
  if (!bitmap || !mask || mask->extent().size.width <= 0) return nullptr;
  const CIImageRef foreground = CIImage::imageWithCGImage(bitmap);
  const CIImageRef background =
      sourceForSize(original, bitmap->width(), bitmap->height(), foreground->extent().size.width);
  // A mask 500 wide under a result 2000 wide is scaled by 4 in both axes; one of other proportions
  // ends above or below the result's edge.
  const CIImageRef scaledMask =
      scaledImageFromImage(mask, double(bitmap->width()) / mask->extent().size.width);
  std::unique_ptr<CIFilter> filter = CIFilter::filterWithName("CIBlendWithMask");
  if (!background || !scaledMask || !filter) return nullptr;
  filter->setValue("inputImage", foreground);
  filter->setValue("inputBackgroundImage", background);
  filter->setValue("inputMaskImage", scaledMask);
  const CIImageRef blended = filter->outputImage();
  if (!blended) return nullptr;

  // The result's own extent: a source whose scaled height is a fraction of a pixel
  // taller must not make the masked result a row larger than the unmasked one.
  auto accumulator = coreimage::CIImageAccumulator::imageAccumulatorWithExtent(
      foreground->extent(), graphics::PixelLayout::RGBA16);
  if (!accumulator) return nullptr;
  accumulator->setImage(blended->imageByCroppingToRect(foreground->extent()));
  auto picture = std::make_shared<graphics::NSImage>();
  if (!NSImageAdditional::initWithCIImage(*picture, accumulator->image(), 8)) return nullptr;
  return picture;
}
