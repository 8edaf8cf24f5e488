/*
 * Renders a look in place over a caller's pixels, one row per call. begin checks that the look
 * qualifies, lends it the picture and sends the opening hooks; renderRow then only fills in a
 * GridRow, and the destructor sends the closing hooks. Rows must be rendered between the two,
 * while the look and the pixels are still alive.
 */
#include "engine/OwnPixelRowRender.h"

#include "engine/GridRow.h"
#include "engine/PostProcess.h"
#include "kernels/WorkingImage.h"

std::unique_ptr<OwnPixelRowRender> OwnPixelRowRender::begin(PostProcess& look, uint8_t* pixels,
                                                            int width, int height) {
  const bool ownPixel = look.readsOnlyItsOwnPixel() && look.passes() == 1 &&
                        look.isOrderIndependent() && !look.has_custom_process_function() &&
                        !look.has_ci_process_function();
  if (!ownPixel) return nullptr;
  look.global_clean();
  if (!look.workingImage().lend(pixels, width, height)) return nullptr;
  look.set_preview_mode(false);
  look.setIsSmallPreview(false);
  // The hooks a full-size run sends before its rows, in the same order.
  look.pre_init();
  look.prepare_for_process();
  look.before_pass(0);
  look.prepareGridRows(0);
  return std::unique_ptr<OwnPixelRowRender>(new OwnPixelRowRender(look, pixels, width));
}

OwnPixelRowRender::~OwnPixelRowRender() {
  // As a run in bands ends: after_pass once for every column.
  for (int column = 0; column < width_; ++column)
    look_.after_pass(0);
  look_.process_ended();
  look_.post_clean();
  look_.global_clean();
}

void OwnPixelRowRender::renderRow(int y) {
  const size_t rowBytes = size_t(width_) * WorkingImage::bytesPerPixel;
  GridRow row;
  row.y = y;
  row.width = width_;
  row.source = pixels_ + size_t(y) * rowBytes;
  // Source and target are the same bytes, which works because a qualifying look reads no pixel but
  // the one it writes.
  row.target = pixels_ + size_t(y) * rowBytes;
  row.sourceRowBytes = row.targetRowBytes = rowBytes;
  look_.renderGridRow(row);
}
