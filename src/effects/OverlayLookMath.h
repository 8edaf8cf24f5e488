#pragma once

// Small colour arithmetic shared by the looks that mix the photo with an overlay picture.

#include "engine/PostProcessParameter.h"
#include "kernels/Pixel.h"
#include "kernels/WorkingImage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace overlay_look {

// A colour constant given as bytes: each channel byte / 255 in float.
constexpr pixel_t bytes(int r, int g, int b) {
  return {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f};
}

// The grey of working-image pixel (x, y): ((R + G + B) × 1/255) × 1/3, each product taken
// in double and stored as float; 0 outside the image.
inline float greyAt(const WorkingImage& image, int x, int y) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height || image.data == nullptr) return 0.0f;
  const uint8_t* p = image.data + (size_t(image.width) * size_t(y) + size_t(x)) *
                                      size_t(WorkingImage::bytesPerPixel);
  const float sum = float(double(int(p[1]) + int(p[2]) + int(p[3])) * (1.0 / 255.0));
  return float(double(sum) * (1.0 / 3.0));
}

// Whether an overlay of overlayWidth × overlayHeight is read with its axes exchanged over
// an image of width × height: when one is landscape and the other portrait.
inline bool overlayIsTransposed(int64_t width, int64_t height, uint64_t overlayWidth,
                                uint64_t overlayHeight) {
  return (width > height && overlayWidth < overlayHeight) ||
         (width < height && overlayWidth > overlayHeight);
}

// A parameter's value for the pixel functions; 0 for a look without that parameter.
inline float valueOrZero(const PostProcessParameter* parameter) {
  return parameter ? float(parameter->value()) : 0.0f;
}

inline pixel_t grey(float v) {
  return {v, v, v};
}

inline pixel_t multiply(pixel_t a, pixel_t b) {
  return {a.r * b.r, a.g * b.g, a.b * b.b};
}

inline pixel_t scaled(pixel_t a, float k) {
  return {a.r * k, a.g * k, a.b * k};
}

// (c − 0.5) × k + 0.5 per channel.
inline pixel_t contrast(pixel_t c, float k) {
  return {(c.r - 0.5f) * k + 0.5f, (c.g - 0.5f) * k + 0.5f, (c.b - 0.5f) * k + 0.5f};
}

inline float clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

inline pixel_t clamp01(pixel_t c) {
  return {clamp01(c.r), clamp01(c.g), clamp01(c.b)};
}

} // namespace overlay_look
