#pragma once

#include "effects/caches/PrecomputedLook.h"
#include "kernels/VoronoiTiles.h"

#include <cstdint>
#include <string>
#include <vector>

// "Mosaic 2": irregular tiles, the Voronoi cells of one randomly placed site per square
// cell of a grid, each painted flat with the source colour at its first pixel in reading
// order, with 1-pixel black borders. The tiles are always built at full size and read
// straight from their runs; once a preview period has begun they are kept after each run
// until the next run replaces them.
class PP_Mosaic : public PrecomputedLook {
public:
  // Texture byte 0 while the tiles are built.
  static constexpr uint8_t kFree = 0;
  static constexpr uint8_t kBorder = 255;
  static constexpr uint8_t kPainted = 254;

  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Size", 0 .. 1, default 0.1: the grid cell, Size × 50 + 4 pixels.
  PostProcessParameter* param_1() override;
  void prepare_for_process() override;
  void process_ended() override;
  void on_preview_entered() override;

  // The grid cell in pixels for a Size value: trunc(Size × 50 + 4), at least 4.
  static int32_t cellSize(double size);

  // Builds the tiles of the width × height ARGB source (rows width × 4 bytes) into the
  // texture of the same size (a texture of another size is left alone): borders get
  // byte 0 = 255 and colour 0, tiles byte 0 = 254 and their colour. With fill_edges the
  // borders take the colour of a neighbouring tile. Sites are drawn from lumi_rand(),
  // x before y, cell by cell in reading order.
  static void process_texture(tex_t* texture, const uint8_t* data, int32_t width, int32_t height,
                              int32_t cell_size, bool fill_edges);
  // The tiles process_texture paints, drawing the same sites.
  static void buildTiles(VoronoiTiles& tiles, const uint8_t* data, int32_t width, int32_t height,
                         int32_t cell_size);

  // One site per cell of the grid of cell_size, cells in reading order: x and y as float
  // pairs, each rand() mod (cell - 1) from half a cell above and left of the cell's corner,
  // clamped into the picture. Draws two numbers from lumi_rand() per cell.
  static std::vector<float> scatterSites(int32_t width, int32_t height, int32_t cell_size);

  pixel_t process_pixel_x(int x, int y, int pass) override;
  // The tiles of the last run; 0 × 0 once they were freed.
  const VoronoiTiles& tiles() const { return m_tiles; }

protected:
  void renderGridRow(const GridRow& row) override;

private:
  static void fillEdges(tex_t* texture);
  static void storeWholeRow(const uint32_t* words, const uint8_t* source, uint8_t* target,
                            int32_t count);
  static void storeRow(const uint32_t* words, const GridRow& row);
  bool hasTiles() const {
    return m_tiles.width() > 0 && m_tiles.width() == m_width && m_tiles.height() == m_height;
  }

  VoronoiTiles m_tiles;
  bool m_in_preview = false;
};
