/*
 * Puts three named filters into the CIFilter registry, each worked out by a plain function on
 * premultiplied RGBA floats. Creating one by name builds a FunctionFilter and declares its inputs;
 * outputImage then passes the filter to its function, which reads the inputs and returns an image
 * whose closure fills a requested region. The closures hold the source images themselves, so
 * setting another input later does not alter an image already returned. A missing image input
 * gives a null result.
 */
#include "canvas/CanvasStandardFilters.h"

#include "platform/coreimage/CIFilter.h"

#include <cmath>
#include <functional>
#include <mutex>
#include <vector>

namespace canvas {

using coreimage::CIFilter;
using coreimage::CIImage;
using coreimage::CIImageRef;
using coreimage::CIValue;
using coreimage::PixelRect;

namespace {

// A filter whose output is computed by a plain function of the filter.
class FunctionFilter : public CIFilter {
public:
  using Output = std::function<CIImageRef(const FunctionFilter&)>;
  FunctionFilter(std::string name, Output output) : CIFilter(std::move(name)), output_(output) {}
  using CIFilter::addInput;
  using CIFilter::imageInput;
  using CIFilter::numberInput;
  using CIFilter::vectorInput;
  CIImageRef outputImage() const override { return output_(*this); }

private:
  Output output_;
};

CIImageRef sourceIn(const FunctionFilter& f) {
  const CIImageRef image = f.imageInput("inputImage");
  const CIImageRef background = f.imageInput("inputBackgroundImage");
  if (!image || !background) return nullptr;
  // Outside either image the product is transparent, so the overlap is enough.
  const auto extent = image->extent().intersection(background->extent());
  return CIImage::imageWithExtent(extent,
                                  [image, background](const PixelRect& region, float* rgba) {
                                    const size_t count = size_t(region.area()) * 4;
                                    // The background needs its own buffer because rgba holds the
                                    // image. Colour and alpha are both scaled by the background's
                                    // alpha, which keeps them premultiplied: 0.4 over alpha 0.5
                                    // becomes 0.2.
                                    std::vector<float> below(count);
                                    image->render(region, rgba);
                                    background->render(region, below.data());
                                    for (size_t i = 0; i < count; i += 4)
                                      for (size_t c = 0; c < 4; ++c)
                                        rgba[i + c] *= below[i + 3];
                                  });
}

CIImageRef colorInvert(const FunctionFilter& f) {
  const CIImageRef image = f.imageInput("inputImage");
  if (!image) return nullptr;
  return CIImage::imageWithExtent(image->extent(), [image](const PixelRect& region, float* rgba) {
    // The inverse is made in place, so the render comes first; alpha stays, and colour 0.2 at
    // alpha 0.5 becomes 0.3.
    image->render(region, rgba);
    const size_t count = size_t(region.area()) * 4;
    // Premultiplied: the straight inverse (1 − c) × a equals a − c × a.
    for (size_t i = 0; i < count; i += 4)
      for (size_t c = 0; c < 3; ++c)
        rgba[i + c] = rgba[i + 3] - rgba[i + c];
  });
}

CIImageRef pixellate(const FunctionFilter& f) {
  const CIImageRef image = f.imageInput("inputImage");
  if (!image) return nullptr;
  const double cell = f.numberInput("inputScale");
  // Cells no larger than a pixel leave the picture as it is.
  if (!(cell > 1.0)) return image;
  const auto centre = f.vectorInput("inputCenter");
  const double cx = centre.X(), cy = centre.Y();
  return CIImage::imageWithExtent(
      image->extent(), [image, cell, cx, cy](const PixelRect& region, float* rgba) {
        for (int y = 0; y < region.height; ++y)
          for (int x = 0; x < region.width; ++x) {
            const double px = region.x + x + 0.5, py = region.y + y + 0.5;
            // The grid is anchored at the centre and a cell takes the pixel at its middle: with
            // centre 150 and cell 8, x 153 gives 150 + 0.5 × 8 = 154, as do all from 150 to 157.
            const double sx = cx + (std::floor((px - cx) / cell) + 0.5) * cell;
            const double sy = cy + (std::floor((py - cy) / cell) + 0.5) * cell;
            // One pixel stands for the cell, with no averaging. It may lie outside the requested
            // region, hence the read from the image.
            const auto p = image->pixel(int(std::floor(sx)), int(std::floor(sy)));
            float* out = rgba + (size_t(y) * region.width + x) * 4;
            out[0] = p.r, out[1] = p.g, out[2] = p.b, out[3] = p.a;
          }
      });
}

template <typename Setup>
void registerFunctionFilter(const std::string& name, FunctionFilter::Output output, Setup setup) {
  // The factory can run after this call has returned, so it captures output and setup by value;
  // each run builds a new filter.
  CIFilter::registerFilterName(name, [output, setup](const std::string& filterName) {
    auto filter = std::make_unique<FunctionFilter>(filterName, output);
    setup(*filter);
    return std::unique_ptr<CIFilter>(std::move(filter));
  });
}

} // namespace

void CanvasStandardFilters::registerAll() {
  // Callers that arrive during the registration wait for it to end, then skip it.
  static std::once_flag once;
  std::call_once(once, [] {
    using Kind = CIValue::Kind;
    registerFunctionFilter("CISourceInCompositing", sourceIn, [](FunctionFilter& f) {
      f.addInput("inputImage", Kind::Image);
      f.addInput("inputBackgroundImage", Kind::Image);
    });
    registerFunctionFilter("CIColorInvert", colorInvert,
                           [](FunctionFilter& f) { f.addInput("inputImage", Kind::Image); });
    registerFunctionFilter("CIPixellate", pixellate, [](FunctionFilter& f) {
      f.addInput("inputImage", Kind::Image);
      f.addInput("inputCenter", Kind::Vector, CIValue(coreimage::CIVector{150.0, 150.0}));
      f.addInput("inputScale", Kind::Number, CIValue(8.0));
    });
  });
}

} // namespace canvas
