#pragma once

#include "platform/coreimage/CIImage.h"
#include "platform/coreimage/ScratchBuffer.h"

namespace coreimage {

// An image argument as a kernel sees it: the image's pixels around the region being made.
class CIKernelSampler {
public:
  CIKernelSampler(const CIImageRef& image, const PixelRect& available);

  const graphics::Rect& extent() const { return extent_; }
  // The pixel at (x, y); 0 outside the image or beyond the kernel's sample margin.
  Pixel pixel(int x, int y) const;
  // Bilinear value at a point (pixel centres at whole numbers + 0.5); 0 outside the image.
  Pixel sample(double x, double y) const;

private:
  graphics::Rect extent_;
  PixelRect available_;
  detail::ScratchBuffer pixels_;
};

} // namespace coreimage
