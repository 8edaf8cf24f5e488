#pragma once

// The shared recipe of the sketch looks: hatching papers chosen by tone band, the paper
// contrast around a light level, and the edge term that darkens pixels darker than
// their surroundings.

#include "kernels/Pixel.h"
#include "kernels/Texture.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sketch {

struct TextureDeleter {
  void operator()(tex_t* tex) const { tex_free(tex); }
};
using TexturePtr = std::unique_ptr<tex_t, TextureDeleter>;

// The picture resource as a texture (R, G, B, X); an empty texture, which samples as
// black, when the resource is missing.
TexturePtr loadTexture(const std::string& name);

// The light paper level the hatching is stretched around, and the tone-band limits.
constexpr float kPaperLevel = 250.0f / 255.0f;
constexpr float kDarkBandLimit = 60.0f / 255.0f;
constexpr float kMiddleBandLimit = 150.0f / 255.0f;

// The hatching of brightness m (0..1): `dark` below 60/255, `middle` below 150/255, else
// `light`.
const tex_t* toneBand(float m, const tex_t* dark, const tex_t* middle, const tex_t* light);

// The bytes of a packed texture sample (red in bits 0-7) each ÷ 255.
pixel_t unpack(uint32_t packed);

// The edge radius for an already scaled edge width: its integer part, at least 1.
int edgeRadius(double scaledEdges);

// 1 where the pixel (channel sum `sum`) is at least as light as the mean of its eight
// neighbours at `radius`, falling towards 0 the darker it is than them.
float edgeTerm(int x, int y, float sum, int radius);

// The pencil drawing's grey at (x, y) of a width × height image: the tone band's paper
// tiled 2.5 times, contrast-stretched by `contrast` around the paper level, times the
// mean of brightness and edge term.
float pencilTone(int x, int y, int width, int height, const tex_t* dark, const tex_t* middle,
                 const tex_t* light, int radius, float contrast);

// tex_get_pixel_bilinear_rgba over a run's grid: the texture's cell and weight of each u
// (indexed by one image axis) and each v (by the other) are worked out once, and a sample
// is the very packed value the getter returns.
class TextureGrid {
public:
  // uOf(i) for i < uCount and vOf(j) for j < vCount are the coordinates the look asks for.
  template <class UOf, class VOf>
  void prepare(const tex_t* tex, int uCount, UOf&& uOf, int vCount, VOf&& vOf) {
    tex_ = tex && tex->data && tex->width >= 2 && tex->height >= 2 ? tex : nullptr;
    byU_.resize(size_t(std::max(uCount, 0)));
    byV_.resize(size_t(std::max(vCount, 0)));
    if (!tex_) return;
    for (int i = 0; i < uCount; ++i)
      byU_[size_t(i)] = axisOf(uOf(i), tex_->width);
    for (int j = 0; j < vCount; ++j)
      byV_[size_t(j)] = axisOf(vOf(j), tex_->height);
  }

  uint32_t at(int uIndex, int vIndex) const {
    if (!tex_) return 0;
    const Axis& u = byU_[size_t(uIndex)];
    const Axis& v = byV_[size_t(vIndex)];
    const size_t row = size_t(tex_->width) * 4;
    const uint8_t* p00 = tex_->data + size_t(v.cell) * row + size_t(u.cell) * 4;
    const uint8_t* p10 = p00 + 4;
    const uint8_t* p01 = p00 + row;
    const uint8_t* p11 = p01 + 4;
    const float tx = u.weight, ty = v.weight;
    uint32_t packed = 0;
    for (int c = 0; c < 3; ++c) {
      const float value = (p11[c] * tx + p01[c] * (1.0f - tx)) * ty +
                          (p10[c] * tx + p00[c] * (1.0f - tx)) * (1.0f - ty);
      packed |= uint32_t(value < 0.0f ? 0.0f : value > 255.0f ? 255.0f : value) << (8 * c);
    }
    return packed;
  }

private:
  struct Axis {
    int cell = 0;
    float weight = 0.0f;
  };
  static Axis axisOf(float coordinate, int size);

  const tex_t* tex_ = nullptr;
  std::vector<Axis> byU_, byV_;
};

// The pencil papers of the three tone bands over a run's grid, u = x × 2.5 ÷ width and
// v = y × 2.5 ÷ height.
class PencilPapers {
public:
  void prepare(const tex_t* dark, const tex_t* middle, const tex_t* light, int width, int height);
  // pencilTone through the prepared grids.
  float tone(int x, int y, int radius, float contrast) const;

private:
  TextureGrid grids_[3];
};

} // namespace sketch
