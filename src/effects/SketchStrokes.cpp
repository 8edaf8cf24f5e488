#include "effects/SketchStrokes.h"

#include "engine/PostProcess.h"
#include "kernels/Neighbourhood.h"
#include "kernels/WorkingImage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace sketch {

TexturePtr loadTexture(const std::string& name) {
  return TexturePtr(tex_create_from_file(name));
}

const tex_t* toneBand(float m, const tex_t* dark, const tex_t* middle, const tex_t* light) {
  if (m < kDarkBandLimit) return dark;
  if (m < kMiddleBandLimit) return middle;
  return light;
}

pixel_t unpack(uint32_t packed) {
  return {float(packed & 0xff) / 255.0f, float((packed >> 8) & 0xff) / 255.0f,
          float((packed >> 16) & 0xff) / 255.0f};
}

int edgeRadius(double scaledEdges) {
  const int n = int(std::trunc(scaledEdges));
  return n > 0 ? n : 1;
}

namespace {

// do_blur at `radius`: where all eight neighbours lie inside the image, summed here in
// its order (top row, the two sides, bottom row) without the calls and checks.
pixel_t eightNeighbourBlur(int x, int y, int radius) {
  if (x < radius || y < radius || x + radius >= g_width || y + radius >= g_height ||
      gp_data == nullptr)
    return do_blur(x, y, float(radius));
  constexpr float k = 1.0f / 255.0f;
  const size_t bytesPerPixel = size_t(g_bpp_dv);
  const size_t rowBytes = size_t(g_width) * bytesPerPixel;
  const uint8_t* centre = gp_data + size_t(y) * rowBytes + size_t(x) * bytesPerPixel;
  const ptrdiff_t across = ptrdiff_t(radius) * ptrdiff_t(bytesPerPixel);
  const ptrdiff_t down = ptrdiff_t(radius) * ptrdiff_t(rowBytes);
  const uint8_t* neighbours[8] = {centre - down - across, centre - down,
                                  centre - down + across, centre - across,
                                  centre + across,        centre + down - across,
                                  centre + down,          centre + down + across};
  float r = 0, g = 0, b = 0;
  for (const uint8_t* p : neighbours) {
    r += p[1] * k;
    g += p[2] * k;
    b += p[3] * k;
  }
  const float share = 1.0f / 8.0f;
  return {r * share, g * share, b * share};
}

} // namespace

float edgeTerm(int x, int y, float sum, int radius) {
  const pixel_t blurred = eightNeighbourBlur(x, y, radius);
  const float dd = ((sum - (blurred.r + blurred.g + blurred.b)) * 4.0f) * 0.3333333f;
  return dd > 0.0f ? 1.0f : std::max(0.0f, 1.0f + dd);
}

namespace {

float pencilGrey(int x, int y, uint32_t paperSample, float sum, int radius, float contrast) {
  const float m = sum / 3.0f;
  const float paper = float(paperSample & 0xff) / 255.0f;
  const float stretched = std::clamp((paper - kPaperLevel) * contrast + kPaperLevel, 0.0f, 1.0f);
  return stretched * (m + edgeTerm(x, y, sum, radius)) * 0.5f;
}

// The tiled coordinate tex_get_pixel_bilinear_rgba samples at.
float wrapped(float u) {
  if (u >= 1.0f) u -= std::floor(u);
  if (!(u >= 0.0f)) return 0.0f;
  return u > 1.0f ? 1.0f : u;
}

} // namespace

float pencilTone(int x, int y, int width, int height, const tex_t* dark, const tex_t* middle,
                 const tex_t* light, int radius, float contrast) {
  const pixel_t s = PostProcess::sourcePixel(x, y);
  const float sum = s.r + s.g + s.b;
  const float m = sum / 3.0f;
  const float u = float(x) * 2.5f / float(width);
  const float v = float(y) * 2.5f / float(height);
  const uint32_t t = tex_get_pixel_bilinear_rgba(toneBand(m, dark, middle, light), u, v);
  return pencilGrey(x, y, t, sum, radius, contrast);
}

TextureGrid::Axis TextureGrid::axisOf(float coordinate, int size) {
  const float f = wrapped(coordinate) * float(size);
  int cell = int(std::floor(f));
  if (cell + 1 >= size) cell = size - 2;
  return {cell, f - float(cell)};
}

void PencilPapers::prepare(const tex_t* dark, const tex_t* middle, const tex_t* light, int width,
                           int height) {
  const tex_t* papers[3] = {dark, middle, light};
  for (int i = 0; i < 3; ++i)
    grids_[i].prepare(
        papers[i], width, [width](int x) { return float(x) * 2.5f / float(width); }, height,
        [height](int y) { return float(y) * 2.5f / float(height); });
}

float PencilPapers::tone(int x, int y, int radius, float contrast) const {
  const pixel_t s = PostProcess::sourcePixel(x, y);
  const float sum = s.r + s.g + s.b;
  const float m = sum / 3.0f;
  // toneBand's choice, by index.
  const int band = m < kDarkBandLimit ? 0 : m < kMiddleBandLimit ? 1 : 2;
  return pencilGrey(x, y, grids_[band].at(x, y), sum, radius, contrast);
}

} // namespace sketch
