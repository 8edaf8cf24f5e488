/*
 * Renders the needed part of an image once, at construction, and serves point and bilinear reads
 * from that buffer.
 */
#include "platform/coreimage/CIKernelSampler.h"

#include "platform/coreimage/BilinearSampler.h"

namespace coreimage {

// pixels_ is sized from the already clipped available_, so available_ must stay declared before
// it.
CIKernelSampler::CIKernelSampler(const CIImageRef& image, const PixelRect& available)
    : extent_(image->extent()), available_(available.intersection(image->pixelExtent())),
      pixels_(size_t(available_.area()) * 4) {
  image->render(available_, pixels_.data());
}

Pixel CIKernelSampler::pixel(int x, int y) const {
  if (!available_.contains(x, y)) return {};
  // Rows are packed from the corner of available_: with corner (10, 20) and width 5, pixel (12,
  // 21) starts at float (1 * 5 + 2) * 4 = 28.
  const float* p =
      pixels_.data() + (size_t(y - available_.y) * available_.width + (x - available_.x)) * 4;
  return {p[0], p[1], p[2], p[3]};
}

Pixel CIKernelSampler::sample(double x, double y) const {
  auto fetch = [this](int px, int py) { return pixel(px, py); };
  return detail::sampleBilinear(x, y, extent_, available_, fetch);
}

} // namespace coreimage
