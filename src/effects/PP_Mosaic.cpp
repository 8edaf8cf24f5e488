#include "effects/PP_Mosaic.h"

#include "kernels/LineRaster.h"
#include "kernels/RandomStreams.h"
#include "kernels/Voronoi.h"
#include "kernels/WorkingImage.h"

#include <algorithm>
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
  replaceTexture(m_width, m_height);
  if (m_width <= 0 || m_height <= 0 || gp_data == nullptr) return;
  process_texture(mp_tex, gp_data, m_width, m_height, cellSize(param_1()->value()), false);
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
                                int32_t cell_size, bool fill_edges) {
  if (!texture || texture->width != width || texture->height != height || width <= 0 ||
      height <= 0 || data == nullptr)
    return;
  const int64_t W = width, H = height;
  const int64_t row = W * 4;
  uint8_t* pixels = texture->data;
  std::memset(pixels, 0, size_t(W * H * 4));

  const std::vector<float> sites = scatterSites(width, height, cell_size);

  int edgeCount = 0;
  float* edges = voronoi_process(sites.data(), int(sites.size() / 2), &edgeCount, width, height);
  for (int i = 0; i < edgeCount; ++i) {
    const float* e = edges + size_t(i) * 4;
    if (!std::isfinite(e[0]) || !std::isfinite(e[1]) || !std::isfinite(e[2]) ||
        !std::isfinite(e[3]))
      continue;
    draw_line_alpha(pixels, width, height, int32_t(row), int32_t(e[0]), int32_t(e[1]),
                    int32_t(e[2]), int32_t(e[3]), kBorder);
  }
  std::free(edges);

  for (int64_t y = 0; y < H; ++y)
    for (int64_t x = 0; x < W; ++x) {
      if (pixels[y * row + x * 4] != kFree) continue;
      const uint8_t* s = data + y * row + x * 4;
      const uint32_t tile =
          uint32_t(kPainted) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24;
      flood_fill(pixels, width, height, int32_t(row), int32_t(x), int32_t(y), tile);
    }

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
