#pragma once

// The shared recipe of the sketch looks: hatching papers chosen by tone band, the paper
// contrast around a light level, and the edge term that darkens pixels darker than
// their surroundings.

#include "kernels/Pixel.h"
#include "kernels/Texture.h"

#include <cstdint>
#include <memory>
#include <string>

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

} // namespace sketch
