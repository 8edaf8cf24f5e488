// The Core Image path of PostProcess: an effect whose class name names a ".cifilter"
// resource renders the whole image through that kernel instead of pixel by pixel.
#include "engine/PP_CIFilter.h"
#include "engine/PostProcess.h"

#include "platform/coreimage/CIContext.h"
#include "platform/coreimage/CIFilter.h"
#include "platform/coreimage/CIImage.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/NSImage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

using coreimage::CIFilter;
using coreimage::CIImageRef;
using coreimage::CIVector;
using graphics::PixelLayout;

namespace {

// The unqualified, demangled name of a class: "PP_Hue" for PP_Hue in any namespace.
std::string plainClassName(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled) ? demangled : type.name();
  std::free(demangled);
  if (name.find('<') == std::string::npos) {
    const size_t scope = name.rfind("::");
    if (scope != std::string::npos) name.erase(0, scope + 2);
  }
  return name;
}

// Colours pass unchanged; alpha becomes 1 everywhere.
CIImageRef opaque(const CIImageRef& image) {
  auto matrix = CIFilter::filterWithName("CIColorMatrix");
  if (!matrix) return nullptr;
  matrix->setValue("inputImage", image);
  matrix->setValue("inputRVector", CIVector{1, 0, 0, 0});
  matrix->setValue("inputGVector", CIVector{0, 1, 0, 0});
  matrix->setValue("inputBVector", CIVector{0, 0, 1, 0});
  matrix->setValue("inputAVector", CIVector{0, 0, 0, 0});
  matrix->setValue("inputBiasVector", CIVector{0, 0, 0, 1});
  return matrix->outputImage();
}

// Whole pixels of `side` × `scale`, at least one.
int scaledSide(double side, double scale) {
  return int(std::max(1.0, scale < 1.0 ? std::round(side * scale) : std::trunc(side)));
}

} // namespace

std::string PostProcess::ci_filter_name() const {
  return plainClassName(typeid(*this));
}

std::unique_ptr<CIFilter> PostProcess::ci_filter_with_name(const std::string& name) const {
  return CIFilter::filterWithName(name);
}

std::unique_ptr<CIFilter> PostProcess::ci_get_filter() {
  const std::string name = ci_filter_name();
  if (!PP_CIFilter::registerFilter(name)) return nullptr;
  std::unique_ptr<CIFilter> filter = ci_filter_with_name(name);
  m_ci_present = filter != nullptr;
  return filter;
}

void PostProcess::ci_init() {
  m_ci_filter = ci_get_filter();
}

void PostProcess::ci_dealloc() {
  m_ci_filter.reset();
  m_ci_present = false;
}

void PostProcess::ci_filter_set_params() {
  if (!m_ci_filter) return;
  auto numberOf = [](const PostProcessParameter* parameter) {
    return parameter ? double(float(parameter->value())) : 0.0;
  };
  m_ci_filter->setValue("inputParam1", numberOf(param_1()));
  m_ci_filter->setValue("inputParam2", numberOf(param_2()));
  m_ci_filter->setValue("inputParam3", 0.0);
}

// Previews scale both sides by one factor: capping each side on its own would stretch
// the picture, unlike the pixel path's previews.
graphics::ImageRef PostProcess::CGImageCreateWithNSImage(const graphics::NSImage& image) const {
  const double w = image.size().width, h = image.size().height;
  if (!(std::isfinite(w) && std::isfinite(h) && w >= 1 && h >= 1)) return nullptr;
  double scale = 1.0;
  if (m_preview_mode) {
    const graphics::Size preview = getPreviewSize();
    scale = std::min({1.0, preview.width / w, preview.height / h});
  }
  const int width = scaledSide(w, scale), height = scaledSide(h, scale);
  auto context = graphics::BitmapContext::create(width, height, PixelLayout::BGRX8);
  if (!context) return nullptr;
  image.drawInRect(*context, context->bounds(), graphics::Rect(),
                   graphics::CompositingOperation::Copy, 1.0);
  return context->makeImage();
}

PostProcess::ImagePtr PostProcess::ci_process_function() {
  if (!m_ci_filter || !m_img) return nullptr;
  const CIImageRef input = coreimage::CIImage::imageWithCGImage(CGImageCreateWithNSImage(*m_img));
  if (!input) return nullptr;
  m_ci_filter->setValue("inputImage", input);
  ci_filter_set_params();
  const CIImageRef filtered = m_ci_filter->outputImage();
  // The filter keeps no source between runs; the lazy result holds what it needs.
  m_ci_filter->setValue("inputImage", coreimage::CIValue());
  const CIImageRef result = filtered ? opaque(filtered) : nullptr;
  if (!result) return nullptr;

  const graphics::Rect extent = input->extent();
  const graphics::ImageRef pixels =
      coreimage::CIContext().createCGImage(result, extent, PixelLayout::XRGB8);
  if (!pixels) return nullptr;
  return graphics::NSImage::imageWithCGImage(pixels, extent.size);
}
