#include "effects/SketchStrokes.h"

#include "engine/PostProcess.h"
#include "kernels/Neighbourhood.h"

#include <algorithm>
#include <cmath>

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

float edgeTerm(int x, int y, float sum, int radius) {
  const pixel_t blurred = do_blur(x, y, float(radius));
  const float dd = ((sum - (blurred.r + blurred.g + blurred.b)) * 4.0f) * 0.3333333f;
  return dd > 0.0f ? 1.0f : std::max(0.0f, 1.0f + dd);
}

float pencilTone(int x, int y, int width, int height, const tex_t* dark, const tex_t* middle,
                 const tex_t* light, int radius, float contrast) {
  const pixel_t s = PostProcess::sourcePixel(x, y);
  const float sum = s.r + s.g + s.b;
  const float m = sum / 3.0f;
  const float u = float(x) * 2.5f / float(width);
  const float v = float(y) * 2.5f / float(height);
  const uint32_t t = tex_get_pixel_bilinear_rgba(toneBand(m, dark, middle, light), u, v);
  const float paper = float(t & 0xff) / 255.0f;
  const float stretched = std::clamp((paper - kPaperLevel) * contrast + kPaperLevel, 0.0f, 1.0f);
  return stretched * (m + edgeTerm(x, y, sum, radius)) * 0.5f;
}

} // namespace sketch
