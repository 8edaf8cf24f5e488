/*
 * Cuts the picture into irregular flat tiles and serves the result row by row. prepare_for_process
 * scatters one site per grid cell, derives the Voronoi edges from the sites and builds m_tiles
 * from edges and picture. Rendering then samples m_tiles, and falls back to PrecomputedLook when
 * the tiles do not match the current size. process_texture takes the same route into a texture
 * supplied by the caller, where borders can also be filled.
 */
#include "effects/PP_Mosaic.h"

#include "kernels/RandomStreams.h"
#include "kernels/Voronoi.h"
#include "kernels/VoronoiTiles.h"
#include "kernels/WorkingImage.h"
#include "platform/foundation/ParallelRows.h"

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
  // Written as a negated comparison so that NaN also ends up at 4. The default Size 0.1 gives 0.1
  // × 50 + 4 = 9 pixels, and Size 1 gives 54.
  if (!(cell >= 4.0)) return 4;
  return cell > 1e6 ? 1000000 : int32_t(cell);
}

void PP_Mosaic::on_preview_entered() {
  PostProcess::on_preview_entered();
  m_in_preview = true;
}

void PP_Mosaic::prepare_for_process() {
  if (m_width <= 0 || m_height <= 0 || workingImage().data == nullptr) {
    // Without a picture the earlier tiles have to go, or hasTiles could still accept them and the
    // previous picture would be shown.
    m_tiles.release();
    replaceTexture(m_width, m_height);
    return;
  }
  freeTexture();
  buildTiles(m_tiles, workingImage().data, m_width, m_height, cellSize(param_1()->value()));
}

void PP_Mosaic::process_ended() {
  if (m_in_preview) return;
  freeTexture();
  m_tiles.release();
}

std::vector<float> PP_Mosaic::scatterSites(int32_t width, int32_t height, int32_t cell_size) {
  std::vector<float> sites;
  if (width <= 0 || height <= 0) return sites;
  const int64_t W = width, H = height;
  const int64_t c = std::max<int32_t>(cell_size, 2); // the modulus c - 1 stays above 0
  const int64_t half = (c - 1) / 2;
  // Both divisions round up, so a partial cell at the right or bottom edge gets a site too: 100
  // pixels in cells of 9 make 12 columns.
  const int64_t columns = (W + c - 1) / c, rows = (H + c - 1) / c;
  sites.resize(size_t(columns * rows) * 2);
  // Draw 2k is cell k's x, draw 2k + 1 its y: the cells' draws are claimed in one block.
  const uint64_t draws = lumi_rand_claim(uint64_t(columns * rows) * 2);
  // Each band finds its numbers by cell index inside the claimed block and writes only its own
  // cells' slots, so the sites do not depend on how the rows are split among threads.
  foundation::runInRowBands(int(rows), 1, columns * 8, [&](int first, int end) {
    for (int64_t row = first; row < end; ++row)
      for (int64_t column = 0; column < columns; ++column) {
        const int64_t k = row * columns + column;
        const int64_t rx = lumi_rand_claimed(draws, uint64_t(2 * k)) % (c - 1);
        const int64_t ry = lumi_rand_claimed(draws, uint64_t(2 * k + 1)) % (c - 1);
        // With c = 9, half is 4 and the remainder runs from 0 to 7, so column 2 lands at x = 14 to
        // 21. Column 0 would give -4 to 3, and the clamp moves the negative ones to 0.
        sites[size_t(2 * k)] = float(std::clamp(column * c - half + rx, int64_t(0), W - 1));
        sites[size_t(2 * k + 1)] = float(std::clamp(row * c - half + ry, int64_t(0), H - 1));
      }
  });
  return sites;
}

void PP_Mosaic::buildTiles(VoronoiTiles& tiles, const uint8_t* data, int32_t width, int32_t height,
                           int32_t cell_size) {
  const std::vector<float> sites = scatterSites(width, height, cell_size);
  // A cell's corners lie within a few cells of its site, except along the picture's edges.
  const std::vector<std::vector<float>> pieces = voronoi_edge_pieces_in_slabs(
      sites.data(), int(sites.size() / 2), width, height, 3.0f * float(cell_size));
  // The arrays only point into pieces, four floats to an edge, so pieces must stay alive and
  // unchanged until build returns.
  std::vector<VoronoiTiles::EdgeArray> arrays;
  for (const std::vector<float>& piece : pieces)
    arrays.push_back({piece.data(), int(piece.size() / 4)});
  tiles.build(arrays, data, width, height);
}

void PP_Mosaic::process_texture(tex_t* texture, const uint8_t* data, int32_t width, int32_t height,
                                int32_t cell_size, bool fill_edges) {
  if (!texture || texture->width != width || texture->height != height || width <= 0 ||
      height <= 0 || data == nullptr)
    return;
  VoronoiTiles tiles;
  buildTiles(tiles, data, width, height, cell_size);
  tiles.paint(texture->data);
  if (fill_edges) fillEdges(texture);
}

// Works in place in reading order. A filled pixel is marked kPainted at once, so it spreads its
// colour in turn when the scan reaches it. In a row of tile A, two border pixels and tile B, with
// no colour coming from the row above, A fills the first border pixel and that one fills the
// second before B is visited.
void PP_Mosaic::fillEdges(tex_t* texture) {
  const int64_t W = texture->width, H = texture->height, row = W * 4;
  uint8_t* pixels = texture->data;
  for (int64_t y = 0; y < H; ++y)
    for (int64_t x = 0; x < W; ++x) {
      const uint8_t* from = pixels + y * row + x * 4;
      // A pixel that is still border has no colour to hand on; a later neighbour may yet fill it.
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

namespace {

// The bytes storePixel makes of texel byte v, which texelColour reads as v / 255.
const std::array<uint8_t, 256>& storedBytes() {
  // Built once, on first use, with the same conversion the ordinary pixel path uses, so a table
  // lookup stores the same byte as converting the colour to float and back.
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> bytes{};
    for (int v = 0; v < 256; ++v)
      bytes[size_t(v)] = channelByte(float(v / 255.0));
    return bytes;
  }();
  return table;
}

// Tells whether that round trip leaves all 256 byte values as they are. Only then may
// renderGridRow copy texel bytes without the table.
bool storedBytesAreTexelBytes() {
  static const bool same = [] {
    for (int v = 0; v < 256; ++v)
      if (storedBytes()[size_t(v)] != v) return false;
    return true;
  }();
  return same;
}

} // namespace

pixel_t PP_Mosaic::process_pixel_x(int x, int y, int pass) {
  if (!hasTiles()) return PrecomputedLook::process_pixel_x(x, y, pass);
  // Byte 0 of the texel sits in the lowest eight bits, so red, green and blue follow at shifts 8,
  // 16 and 24. The word 0x3C2814FE gives red 20, green 40 and blue 60, each then divided by 255.
  const uint32_t word = m_tiles.wordAt(x, y);
  return {float(((word >> 8) & 255) / 255.0), float(((word >> 16) & 255) / 255.0),
          float((word >> 24) / 255.0)};
}

void PP_Mosaic::renderGridRow(const GridRow& row) {
  // sampleRow is given only rows inside the tiles and no wider than them; anything else goes to
  // the base class.
  if (!hasTiles() || row.y < 0 || row.y >= m_height || row.width > m_width) {
    PrecomputedLook::renderGridRow(row);
    return;
  }
  const int32_t count = row.count();
  // One buffer per thread, kept between rows and only ever grown, so rows rendered at the same
  // time do not share it and most need no allocation.
  thread_local std::vector<uint32_t> words;
  if (words.size() < size_t(count)) words.resize(size_t(count));
  m_tiles.sampleRow(row.y, row.step, count, words.data());
  // The fast path needs tightly packed four-byte pixels on both sides as well as an unchanged byte
  // round trip; storeRow handles other steps.
  if (row.sourceStep == 4 && row.targetStep == 4 && storedBytesAreTexelBytes())
    storeWholeRow(words.data(), row.source, row.target, count);
  else
    storeRow(words.data(), row);
}

// A texel's colour bytes stored as they are behind the source's byte 0, or black where it
// is 0; four bytes at a time, so the loop runs in vector lanes.
void PP_Mosaic::storeWholeRow(const uint32_t* words, const uint8_t* source, uint8_t* target,
                              int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    uint32_t pixel;
    // memcpy lets the four bytes be read at any alignment. The mask below takes the low eight bits
    // as byte 0, which holds on a little-endian machine.
    std::memcpy(&pixel, source + size_t(i) * 4, 4);
    const uint32_t alpha = pixel & 0xFFu;
    // The tile's own byte 0 is a build marker, so it is masked off and replaced by the source's:
    // word 0x3C2814FE over a source byte 0 of 255 becomes 0x3C2814FF.
    const uint32_t stored = alpha != 0 ? (words[i] & 0xFFFFFF00u) | alpha : 0u;
    std::memcpy(target + size_t(i) * 4, &stored, 4);
  }
}

void PP_Mosaic::storeRow(const uint32_t* words, const GridRow& row) {
  const std::array<uint8_t, 256>& stored = storedBytes();
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  for (int32_t i = 0; i < row.count(); ++i) {
    // A source byte 0 of zero gives a pixel of four zero bytes, the same result as in
    // storeWholeRow.
    const bool shown = *source != 0;
    const uint32_t word = words[i];
    target[0] = *source;
    target[1] = shown ? stored[(word >> 8) & 255] : 0;
    target[2] = shown ? stored[(word >> 16) & 255] : 0;
    target[3] = shown ? stored[word >> 24] : 0;
    source += row.sourceStep;
    target += row.targetStep;
  }
}
