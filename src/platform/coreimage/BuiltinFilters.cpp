/*
 * Builds filters by name: make() pairs a name with an output function and declares the inputs and
 * their defaults. outputImage() runs that function, which reads the inputs by the same names and
 * returns an image, or nullptr when a needed image is missing. The matrix, mask and source-over
 * filters share pointwiseImage(), whose renderer has each input fill a buffer for the region and
 * then combines them pixel by pixel. Pixels carry colour premultiplied by alpha.
 */
#include "platform/coreimage/BuiltinFilters.h"

#include "platform/coreimage/PixelCodec.h"
#include "platform/coreimage/ScratchBuffer.h"

#include <algorithm>
#include <array>
#include <vector>

namespace coreimage::detail {
namespace {

using graphics::Rect;
using Kind = CIValue::Kind;

// An image whose every pixel combines the pixels of `inputs` at the same place.
template <size_t N, class Combine>
CIImageRef pointwiseImage(const Rect& extent, std::array<CIImageRef, N> inputs, Combine combine) {
  // Captures copies, since it is called after this function has returned. Each input gets its own
  // buffer of four floats a pixel: three inputs over 512 by 512 pixels need three buffers of
  // 1,048,576 floats.
  auto renderer = [inputs, combine](const PixelRect& region, float* rgba) {
    const size_t count = size_t(region.area());
    std::vector<ScratchBuffer> buffers;
    buffers.reserve(N);
    for (size_t k = 0; k < N; ++k) {
      buffers.emplace_back(count * 4);
      inputs[k]->render(region, buffers[k].data());
    }
    std::array<Pixel, N> pixels;
    for (size_t i = 0; i < count; ++i) {
      for (size_t k = 0; k < N; ++k) {
        const float* p = buffers[k].data() + i * 4;
        pixels[k] = {p[0], p[1], p[2], p[3]};
      }
      const Pixel out = combine(pixels);
      rgba[i * 4] = out.r, rgba[i * 4 + 1] = out.g, rgba[i * 4 + 2] = out.b;
      rgba[i * 4 + 3] = out.a;
    }
  };
  // Stays empty unless every input can give single pixels, since combine needs them all. Both
  // paths use the same combine, so they agree wherever the inputs do.
  CIImage::PixelReader reader;
  if (std::all_of(inputs.begin(), inputs.end(), [](auto& in) { return in->hasPixelReader(); })) {
    reader = [inputs, combine](int x, int y) {
      std::array<Pixel, N> pixels;
      for (size_t k = 0; k < N; ++k)
        pixels[k] = inputs[k]->pixel(x, y);
      return combine(pixels);
    };
  }
  return CIImage::imageWithExtent(extent, renderer, reader);
}

// mask × foreground + (1 − mask) × background, the mask being the luma of the mask image;
// written so that a mask of exactly 1 or 0 gives one input unchanged.
Pixel blendWithMask(const std::array<Pixel, 3>& in) {
  const Pixel& fg = in[0];
  const Pixel& bg = in[1];
  // Clamped because float images may hold values outside 0..1. With m = 0.25, a foreground of 0.8
  // and a background of 0.4 give 0.2 + 0.3 = 0.5. The mask's own alpha is not read.
  const float m = std::clamp(luma(in[2].r, in[2].g, in[2].b), 0.0f, 1.0f);
  const float n = 1.0f - m;
  return {m * fg.r + n * bg.r, m * fg.g + n * bg.g, m * fg.b + n * bg.b, m * fg.a + n * bg.a};
}

Pixel sourceOver(const std::array<Pixel, 2>& in) {
  const Pixel& s = in[0];
  const Pixel& d = in[1];
  const float k = 1.0f - s.a;
  return {s.r + k * d.r, s.g + k * d.g, s.b + k * d.b, s.a + k * d.a};
}

// Divides alpha out, applies rows and bias, and multiplies the new alpha back in. With alpha kept
// at 0.5, a stored red of 0.25 is 0.5 straight; a row that doubles it gives 1, stored as 0.5.
struct ColorMatrix {
  std::array<std::array<float, 4>, 4> rows; // R, G, B, A
  std::array<float, 4> bias;

  // Works on the straight colour, as a matrix over colours is meant.
  Pixel operator()(const std::array<Pixel, 1>& in) const {
    const Pixel& p = in[0];
    // A fully transparent pixel has no colour to recover; zero avoids the division and leaves the
    // result to the bias alone.
    const float inverse = p.a > 0.0f ? 1.0f / p.a : 0.0f;
    const std::array<float, 4> s = {p.r * inverse, p.g * inverse, p.b * inverse, p.a};
    std::array<float, 4> out;
    for (int c = 0; c < 4; ++c)
      out[c] =
          rows[c][0] * s[0] + rows[c][1] * s[1] + rows[c][2] * s[2] + rows[c][3] * s[3] + bias[c];
    // Only alpha is held to 0..1; colours may leave that range.
    const float a = std::clamp(out[3], 0.0f, 1.0f);
    return {out[0] * a, out[1] * a, out[2] * a, a};
  }
};

std::array<float, 4> components(const CIVector& v) {
  return {float(v.at(0)), float(v.at(1)), float(v.at(2)), float(v.at(3))};
}

// Calls its function afresh at each outputImage(). The using lines make the input methods public,
// because make() and the output functions are not members.
class BuiltinFilter : public CIFilter {
public:
  using Output = CIImageRef (*)(const BuiltinFilter&);

  BuiltinFilter(const std::string& name, Output output) : CIFilter(name), output_(output) {}
  CIImageRef outputImage() const override { return output_(*this); }

  using CIFilter::addInput;
  using CIFilter::colorInput;
  using CIFilter::imageInput;
  using CIFilter::rectInput;
  using CIFilter::transformInput;
  using CIFilter::vectorInput;

private:
  Output output_;
};

CIImageRef affineTransformOutput(const BuiltinFilter& f) {
  const CIImageRef image = f.imageInput("inputImage");
  return image ? image->imageByApplyingTransform(f.transformInput("inputTransform")) : nullptr;
}

CIImageRef cropOutput(const BuiltinFilter& f) {
  const CIImageRef image = f.imageInput("inputImage");
  return image ? image->imageByCroppingToRect(f.rectInput("inputRectangle")) : nullptr;
}

CIImageRef colorMatrixOutput(const BuiltinFilter& f) {
  const CIImageRef image = f.imageInput("inputImage");
  if (!image) return nullptr;
  // Reads the vectors now, so an image already returned keeps its matrix when the filter's inputs
  // change.
  const ColorMatrix matrix{
      {components(f.vectorInput("inputRVector")), components(f.vectorInput("inputGVector")),
       components(f.vectorInput("inputBVector")), components(f.vectorInput("inputAVector"))},
      components(f.vectorInput("inputBiasVector"))};
  return pointwiseImage<1>(image->extent(), {image}, matrix);
}

CIImageRef blendWithMaskOutput(const BuiltinFilter& f) {
  const CIImageRef foreground = f.imageInput("inputImage");
  const CIImageRef background = f.imageInput("inputBackgroundImage");
  const CIImageRef mask = f.imageInput("inputMaskImage");
  if (!foreground || !background || !mask) return nullptr;
  // The order of the inputs must match the indices in blendWithMask(). The mask's extent does not
  // count towards the result's.
  return pointwiseImage<3>(foreground->extent().united(background->extent()),
                           {foreground, background, mask}, blendWithMask);
}

CIImageRef sourceOverOutput(const BuiltinFilter& f) {
  const CIImageRef image = f.imageInput("inputImage");
  const CIImageRef background = f.imageInput("inputBackgroundImage");
  if (!image || !background) return nullptr;
  return pointwiseImage<2>(image->extent().united(background->extent()), {image, background},
                           sourceOver);
}

CIImageRef constantColorOutput(const BuiltinFilter& f) {
  return CIImage::imageWithColor(f.colorInput("inputColor"));
}

// Defaults are neutral where they can be: an identity transform, an infinite crop and a unit
// matrix without bias change nothing. Image inputs are declared without a default.
std::unique_ptr<BuiltinFilter> make(const std::string& name) {
  using graphics::AffineTransform;
  if (name == "CIAffineTransform") {
    auto f = std::make_unique<BuiltinFilter>(name, affineTransformOutput);
    f->addInput("inputImage", Kind::Image);
    f->addInput("inputTransform", Kind::Transform, AffineTransform::identity());
    return f;
  }
  if (name == "CICrop") {
    auto f = std::make_unique<BuiltinFilter>(name, cropOutput);
    f->addInput("inputImage", Kind::Image);
    f->addInput("inputRectangle", Kind::Rect, infiniteRect());
    return f;
  }
  if (name == "CIColorMatrix") {
    auto f = std::make_unique<BuiltinFilter>(name, colorMatrixOutput);
    f->addInput("inputImage", Kind::Image);
    f->addInput("inputRVector", Kind::Vector, CIVector{1, 0, 0, 0});
    f->addInput("inputGVector", Kind::Vector, CIVector{0, 1, 0, 0});
    f->addInput("inputBVector", Kind::Vector, CIVector{0, 0, 1, 0});
    f->addInput("inputAVector", Kind::Vector, CIVector{0, 0, 0, 1});
    f->addInput("inputBiasVector", Kind::Vector, CIVector{0, 0, 0, 0});
    return f;
  }
  if (name == "CIBlendWithMask") {
    auto f = std::make_unique<BuiltinFilter>(name, blendWithMaskOutput);
    f->addInput("inputImage", Kind::Image);
    f->addInput("inputBackgroundImage", Kind::Image);
    f->addInput("inputMaskImage", Kind::Image);
    return f;
  }
  if (name == "CISourceOverCompositing") {
    auto f = std::make_unique<BuiltinFilter>(name, sourceOverOutput);
    f->addInput("inputImage", Kind::Image);
    f->addInput("inputBackgroundImage", Kind::Image);
    return f;
  }
  if (name == "CIConstantColorGenerator") {
    auto f = std::make_unique<BuiltinFilter>(name, constantColorOutput);
    f->addInput("inputColor", Kind::Color, graphics::Color::black());
    return f;
  }
  return nullptr;
}

} // namespace

// Builds a filter and throws it away, so that the names are listed in make() alone.
bool isBuiltinFilterName(const std::string& name) {
  return make(name) != nullptr;
}

std::unique_ptr<CIFilter> makeBuiltinFilter(const std::string& name) {
  return make(name);
}

} // namespace coreimage::detail
