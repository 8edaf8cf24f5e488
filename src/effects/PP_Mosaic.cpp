#include "effects/PP_Mosaic.h"

#include "kernels/RandomStreams.h"
#include "kernels/Voronoi.h"
#include "kernels/VoronoiTiles.h"
#include "kernels/WorkingImage.h"

#include "engine/PixelStore.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

std::string PP_Mosaic::get_name() const {
  return localized("Mosaic 2");
}

std::string PP_Mosaic::get_categorie() const {
  return localized("SFX");
}

PostProcessParameter* PP_Mosaic::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Size"), 0.0, 1.0, double(0.1f));
  return m_param_1.get();
}

int32_t PP_Mosaic::cellSize(double size) {
  // A stored value outside the slider must not make the site modulus (cell - 1) zero.
  const double cell = std::trunc(size * 50.0 + 4.0);
  if (!(cell >= 4.0)) return 4;
  return cell > 1e6 ? 1000000 : int32_t(cell);
}

void PP_Mosaic::on_preview_entered() {
  PostProcess::on_preview_entered();
  m_in_preview = true;
}

void PP_Mosaic::prepare_for_process() {
  if (m_width <= 0 || m_height <= 0 || gp_data == nullptr) {
    replaceTexture(m_width, m_height);
    return;
  }
  // The tiles write every texture byte: a kept texture of the size serves again as it is.
  if (!mp_tex || mp_tex->width != m_width || mp_tex->height != m_height) {
    freeTexture();
    mp_tex = tex_create_empty(m_width, m_height, 4);
  }
  // A preview reads the tiles on its grid rows alone.
  const int32_t rowStep = m_preview_mode ? std::max(step_y, 1) : 1;
  process_texture(mp_tex, gp_data, m_width, m_height, cellSize(param_1()->value()), false, rowStep);
}

void PP_Mosaic::process_ended() {
  if (!m_in_preview) freeTexture();
}

std::vector<float> PP_Mosaic::scatterSites(int32_t width, int32_t height, int32_t cell_size) {
  std::vector<float> sites;
  if (width <= 0 || height <= 0) return sites;
  const int64_t W = width, H = height;
  const int64_t c = std::max<int32_t>(cell_size, 2); // the modulus c - 1 stays above 0
  const int64_t half = (c - 1) / 2;
  sites.reserve(size_t(((c + H - 1) / c) * ((c + W - 1) / c)) * 2);
  for (int64_t cy = 0; cy < H; cy += c)
    for (int64_t cx = 0; cx < W; cx += c) {
      const int64_t rx = lumi_rand() % (c - 1);
      const int64_t ry = lumi_rand() % (c - 1);
      sites.push_back(float(std::clamp(cx - half + rx, int64_t(0), W - 1)));
      sites.push_back(float(std::clamp(cy - half + ry, int64_t(0), H - 1)));
    }
  return sites;
}

void PP_Mosaic::process_texture(tex_t* texture, const uint8_t* data, int32_t width, int32_t height,
                                int32_t cell_size, bool fill_edges, int32_t row_step) {
  if (!texture || texture->width != width || texture->height != height || width <= 0 ||
      height <= 0 || data == nullptr)
    return;
  const std::vector<float> sites = scatterSites(width, height, cell_size);
  // A cell's corners lie within a few cells of its site, except along the picture's edges.
  const std::vector<float> edges = voronoi_edges_in_slabs(sites.data(), int(sites.size() / 2),
                                                          width, height, 4.0f * float(cell_size));
  VoronoiTiles tiles;
  tiles.build(edges.data(), int(edges.size() / 4), data, width, height);
  tiles.paint(texture->data, fill_edges ? 1 : row_step);
  if (fill_edges) fillEdges(texture);
}

void PP_Mosaic::fillEdges(tex_t* texture) {
  const int64_t W = texture->width, H = texture->height, row = W * 4;
  uint8_t* pixels = texture->data;
  for (int64_t y = 0; y < H; ++y)
    for (int64_t x = 0; x < W; ++x) {
      const uint8_t* from = pixels + y * row + x * 4;
      if (from[0] == kBorder) continue;
      for (int64_t ny = std::max<int64_t>(y - 1, 0); ny <= std::min(y + 1, H - 1); ++ny)
        for (int64_t nx = std::max<int64_t>(x - 1, 0); nx <= std::min(x + 1, W - 1); ++nx) {
          uint8_t* to = pixels + ny * row + nx * 4;
          if (to[0] != kBorder) continue;
          to[0] = kPainted;
          std::memcpy(to + 1, from + 1, 3);
        }
    }
}

void PP_Mosaic::renderGridRow(const GridRow& row) {
  if (!mp_tex || mp_tex->width != m_width || mp_tex->height != m_height || row.y < 0 ||
      row.y >= m_height || row.width > m_width) {
    PrecomputedLook::renderGridRow(row);
    return;
  }
  // The bytes storePixel makes of texel byte v, which texelColour reads as v / 255.
  static const std::array<uint8_t, 256> stored = [] {
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v)
      table[size_t(v)] = channelByte(float(v / 255.0));
    return table;
  }();
  const uint8_t* texel = mp_tex->data + size_t(row.y) * size_t(m_width) * 4;
  const size_t texelStep = size_t(row.step) * 4;
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  for (int32_t x = 0; x < row.width; x += row.step) {
    const bool shown = *source != 0;
    target[0] = *source;
    target[1] = shown ? stored[texel[1]] : 0;
    target[2] = shown ? stored[texel[2]] : 0;
    target[3] = shown ? stored[texel[3]] : 0;
    texel += texelStep;
    source += row.sourceStep;
    target += row.targetStep;
  }
}
