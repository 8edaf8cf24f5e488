/*
 * Runs a named kernel over two images. Registration hands filterWithName to the base class as the
 * constructor, and outputImage feeds both inputs to the loaded kernel.
 */
#include "canvas/CICustomFilterTwoImages.h"

namespace canvas {

using coreimage::CIImageRef;
using coreimage::CIValue;

CICustomFilterTwoImages::CICustomFilterTwoImages(const std::string& name) : CICustomFilter(name) {
  addInput("inputImage", CIValue::Kind::Image);
  addInput("inputImageSecond", CIValue::Kind::Image);
}

std::unique_ptr<coreimage::CIFilter>
CICustomFilterTwoImages::filterWithName(const std::string& name) {
  return std::unique_ptr<coreimage::CIFilter>(new CICustomFilterTwoImages(name));
}

bool CICustomFilterTwoImages::registerFilter(const std::string& name) {
  return CICustomFilter::registerFilter(name, &CICustomFilterTwoImages::filterWithName);
}

CIImageRef CICustomFilterTwoImages::outputImage() const {
  const CIImageRef first = imageInput("inputImage");
  const CIImageRef second = imageInput("inputImageSecond");
  // A missing image or kernel gives no output at all.
  if (!first || !second || !filterKernel()) return nullptr;
  // The first image alone sets the area; the second does not enlarge it.
  const auto extent = first->extent();
  auto result = filterKernel()->applyWithExtent(extent, {first, second});
  return result ? result->imageByCroppingToRect(extent) : nullptr;
}

} // namespace canvas
