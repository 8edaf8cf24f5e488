#pragma once

#include "engine/GridRow.h"
#include "engine/PixelStore.h"

// The row loop of an order-independent look, for its renderGridRow override:
//
//   void PP_Look::renderGridRow(const GridRow& row) {
//     renderGridRowWith(row, [this](int x, int y, int pass) {
//       return PP_Look::process_pixel_x(x, y, pass);
//     });
//   }
//
// The qualified call is not virtual, so the look's pixel function inlines into the row
// and the bytes are those of the per-pixel path.
template <class PixelOf> inline void renderGridRowWith(const GridRow& row, PixelOf&& pixelOf) {
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  for (int32_t x = 0; x < row.width; x += row.step) {
    storePixel(target, *source, pixelOf(x, row.y, row.pass));
    source += row.sourceStep;
    target += row.targetStep;
  }
}
