#pragma once

#include "effects/caches/BlurredPicture.h"
#include "kernels/Pixel.h"
#include "kernels/Texture.h"

// Bytes 1..3 of texture pixel (x, y) ÷ 255 (an ARGB texture made from the working image);
// black outside the texture or without one.
inline pixel_t texelColour(const tex_t* texture, int x, int y) {
  if (!texture || x < 0 || y < 0 || x >= texture->width || y >= texture->height) return {0, 0, 0};
  const uint8_t* p = texture->data + (size_t(y) * size_t(texture->width) + size_t(x)) * 4;
  return {float(p[1] / 255.0), float(p[2] / 255.0), float(p[3] / 255.0)};
}

// The same for a grid pixel of a blurred picture.
inline pixel_t texelColour(const BlurredPicture& picture, int x, int y) {
  if (!picture || x < 0 || y < 0 || x >= picture.width() || y >= picture.height()) return {0, 0, 0};
  const uint8_t* p = picture.at(x, y);
  return {float(p[1] / 255.0), float(p[2] / 255.0), float(p[3] / 255.0)};
}
