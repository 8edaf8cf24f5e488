/*
 * Holds four functions that compute one mask pixel at a time: painting a dab, joining two masks,
 * erasing, and setting alpha. registerAll hands them to CIKernel under fixed names, and kernelText
 * supplies declarations of the same names with empty bodies. The argument order in those
 * declarations must agree with the indices each function reads.
 */
#include "canvas/MaskKernels.h"

#include "platform/coreimage/CIKernel.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace canvas {

using coreimage::CIKernel;
using coreimage::CIKernelArguments;
using coreimage::Pixel;

namespace {

// A missing sampler counts as a default Pixel, so the kernels need no null check.
Pixel samplePixel(const CIKernelArguments& args, size_t index, int x, int y) {
  const auto* sampler = args.sampler(index);
  return sampler ? sampler->pixel(x, y) : Pixel{};
}

// Arguments: white sampler, centre, colour0, colour1, radius0, radius1, opacity, softness.
Pixel radialBrush(int x, int y, const CIKernelArguments& args) {
  const auto centre = args.vector(1);
  const auto inner = args.color(2), outer = args.color(3);
  const double r0 = args.number(4), r1 = args.number(5);
  const double opacity = args.number(6), softness = args.number(7);
  // Measured from the pixel's middle, hence the 0.5.
  const double distance = std::hypot(x + 0.5 - centre.X(), y + 0.5 - centre.Y());
  // t runs from 0 at the inner radius to 1 at the outer. With radii 10 and 30, distance 20 gives
  // 0.5; softness 2 turns that into 0.25, and the smoothing into about 0.156. If r1 is not above
  // r0, the edge is hard.
  double t = 0;
  if (distance >= r1)
    t = 1;
  else if (distance > r0 && r1 > r0)
    t = (distance - r0) / (r1 - r0);
  if (softness > 0 && softness != 1) t = std::pow(t, softness);
  // Smooth the fade so overlapping dabs leave no visible rings.
  t = t * t * (3 - 2 * t);
  const auto mix = [t](double a, double b) { return a + (b - a) * t; };
  const double alpha = std::clamp(mix(inner.a, outer.a) * opacity, 0.0, 1.0);
  // The colour is returned multiplied by alpha, the form setAlpha also relies on when it scales
  // all channels.
  return {float(mix(inner.r, outer.r) * alpha), float(mix(inner.g, outer.g) * alpha),
          float(mix(inner.b, outer.b) * alpha), float(alpha)};
}

// White wherever either mask is white (a screen of the two).
Pixel composeTwoMasks(int x, int y, const CIKernelArguments& args) {
  const Pixel a = samplePixel(args, 0, x, y), b = samplePixel(args, 1, x, y);
  const auto screen = [](float p, float q) { return std::clamp(p + q - p * q, 0.0f, 1.0f); };
  return {screen(a.r, b.r), screen(a.g, b.g), screen(a.b, b.b), screen(a.a, b.a)};
}

// The mask (second) darkened by the dab's (first) coverage.
Pixel eraseFilter(int x, int y, const CIKernelArguments& args) {
  const Pixel dab = samplePixel(args, 0, x, y), mask = samplePixel(args, 1, x, y);
  // Only the colour is scaled: the mask's own alpha stays, so erasing darkens towards black and
  // does not cut a hole.
  const float keep = 1.0f - std::clamp(dab.a, 0.0f, 1.0f);
  return {mask.r * keep, mask.g * keep, mask.b * keep, mask.a};
}

Pixel setAlpha(int x, int y, const CIKernelArguments& args) {
  const Pixel p = samplePixel(args, 0, x, y);
  const float alpha = float(std::clamp(args.number(1), 0.0, 1.0));
  // A clear pixel has no colour to scale and would cause a division by zero, so it stays clear
  // whatever alpha is asked for.
  if (p.a <= 0) return {0, 0, 0, 0};
  const float k = alpha / p.a;
  return {p.r * k, p.g * k, p.b * k, alpha};
}

} // namespace

void MaskKernels::registerAll() {
  static std::once_flag once;
  // Repeated or concurrent calls register the kernels just once.
  std::call_once(once, [] {
    CIKernel::registerKernel("radialBrush", CIKernel::PixelFunction(radialBrush));
    CIKernel::registerKernel("composeTwoMasks", CIKernel::PixelFunction(composeTwoMasks));
    CIKernel::registerKernel("eraseFilter", CIKernel::PixelFunction(eraseFilter));
    CIKernel::registerKernel("setAlpha", CIKernel::PixelFunction(setAlpha));
  });
}

std::string MaskKernels::kernelText(const std::string& resourceName) {
  if (resourceName == "RadialBrush")
    return "kernel vec4 radialBrush(sampler white, vec2 center, vec4 color0, vec4 color1,\n"
           "                        float radius0, float radius1, float opacity,\n"
           "                        float softness)\n{\n}\n";
  if (resourceName == "ComposeTwoMasks")
    return "kernel vec4 composeTwoMasks(sampler first, sampler second)\n{\n}\n";
  if (resourceName == "EraseFilter")
    return "kernel vec4 eraseFilter(sampler dab, sampler mask)\n{\n}\n";
  if (resourceName == "SetAlpha") return "kernel vec4 setAlpha(sampler image, float alpha)\n{\n}\n";
  // An unknown resource name gives an empty string.
  return {};
}

} // namespace canvas
