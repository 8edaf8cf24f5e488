/*
 * Pixelates the picture by giving every pixel the colour at its block's top-left corner. m_type
 * selects the name, category, default and the meaning of the slider, which prepare_for_process
 * stores as a whole number. blockSize turns that number into pixels, and both the single-pixel and
 * the row path build on it.
 */
#include "effects/PP_Mosaic1.h"

#include "engine/GridRowLoop.h"

#include "effects/EdgeLookFunctions.h"
#include "kernels/WorkingImage.h"

#include <algorithm>

namespace {

struct Look {
  const char* name;
  const char* category;
  double pixelization;
};

// Indexed directly by m_type, so the order of the rows matters, and lookOf's upper bound of 3 must
// follow the table's length.
const Look kLooks[] = {
    {"Mosaic 1", "SFX", 182},
    {"Pixelate 1", "Art", 130},
    {"Pixelate", "SFX", 200},
    {"Pixelate 3", "Art", 40},
};
const Look kOtherLook = {"Mosaic 1", "Art", 10};

const Look& lookOf(int type) {
  return type >= 0 && type <= 3 ? kLooks[type] : kOtherLook;
}

} // namespace

std::string PP_Mosaic1::get_name() const {
  return localized(lookOf(m_type).name);
}

std::string PP_Mosaic1::get_categorie() const {
  return localized(lookOf(m_type).category);
}

PostProcessParameter* PP_Mosaic1::param_1() {
  // The default is looked up only when the parameter is first created, so m_type has to be set
  // before that.
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Pixelization"), 10.0, 300.0,
                                                       lookOf(m_type).pixelization);
  return m_param_1.get();
}

void PP_Mosaic1::prepare_for_process() {
  m_pixel_size = int(param_1()->value());
}

int PP_Mosaic1::blockSize() const {
  if (m_type < 0 || m_type > 3) return std::max(m_pixel_size, 1);
  // A stored Pixelization below 1 would divide by zero: one block across at most.
  const int blocksAcross = std::max(m_pixel_size, 1);
  // A 4000 × 3000 picture at 182 gives 4000 / 182 = 21 pixels. A longer side of 100 at 200 divides
  // to 0, which the outer max lifts to 1 so that the remainders taken by n stay defined.
  return std::max(std::max(workingImage().width, workingImage().height) / blocksAcross, 1);
}

pixel_t PP_Mosaic1::process_pixel_x(int x, int y, int) {
  const int n = blockSize();
  // Subtracting the remainder finds the block's corner: with n = 21, x = 50 goes to 42.
  const pixel_t m = sourcePixel(x - x % n, y - y % n);
  if (m_type != 0) return m;
  const float e = do_mosaic_edge_detection(workingImage(), x, y, false, 1.0f, 0.2f, 4.0f, n);
  return {m.r - e, m.g - e, m.b - e};
}

// Every pixel of a block shows the block's colour (and edge), so each block of the row
// is worked out once, when the row first reaches it.
void PP_Mosaic1::renderGridRow(const GridRow& row) {
  const int n = blockSize();
  const int blockY = row.y - row.y % n;
  int nextBlock = 0;
  pixel_t colour{0, 0, 0};
  renderGridRowWith(row, [&](int x, int, int) {
    if (x >= nextBlock) {
      // Derived from x rather than from the previous block, so a row that skips pixels, or whole
      // blocks, still finds the right corner. The caching relies on x rising along the row.
      const int blockX = x - x % n;
      nextBlock = blockX + n;
      colour = sourcePixel(blockX, blockY);
      if (m_type == 0) {
        const float e =
            do_mosaic_edge_detection(workingImage(), x, row.y, false, 1.0f, 0.2f, 4.0f, n);
        colour = {colour.r - e, colour.g - e, colour.b - e};
      }
    }
    return colour;
  });
}
