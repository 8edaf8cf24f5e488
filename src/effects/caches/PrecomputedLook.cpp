/*
 * Prepares the picture a look's kernels read and the texture they render into, then serves the
 * run's pixels from that texture. workingSource() gives the input, replaceTexture() the cleared
 * output, process_pixel_x() the reads, and process_ended() frees the texture.
 */
#include "effects/caches/PrecomputedLook.h"

#include "engine/GridRowLoop.h"

#include "effects/TexelColour.h"
#include "kernels/WorkingImage.h"
#include "platform/foundation/ParallelRows.h"

#include <cstring>

namespace {
constexpr int kMinClearRows = 64;
} // namespace

PrecomputedLook::~PrecomputedLook() {
  freeTexture();
}

void PrecomputedLook::freeTexture() {
  if (mp_tex) tex_free(mp_tex);
  mp_tex = nullptr;
}

void PrecomputedLook::replaceTexture(int32_t width, int32_t height) {
  freeTexture();
  mp_tex = tex_create_empty(width, height, 4);
  // Kernels leave byte 0 (and some leave more) unwritten: start from defined bytes. Bands
  // on every core: the first touch of each fresh page costs more than its zeroing.
  const size_t row = size_t(mp_tex->width) * 4;
  foundation::runInRowBands(mp_tex->height, kMinClearRows, int64_t(row), [&](int first, int end) {
    std::memset(mp_tex->data + size_t(first) * row, 0, size_t(end - first) * row);
  });
}

PrecomputedLook::Source PrecomputedLook::workingSource() const {
  Source source;
  source.m_shared = workingImage().data;
  source.m_width = m_width;
  source.m_height = m_height;
  if (!m_preview_mode || preview_w <= 0 || preview_h <= 0 || m_width <= 0 || m_height <= 0 ||
      workingImage().data == nullptr)
    return source;

  source.m_width = preview_w;
  source.m_height = preview_h;
  source.m_scale = float(preview_w) / float(m_width);
  source.m_copy.assign(size_t(preview_w) * size_t(preview_h) * 4, 0);
  for (int64_t y = 0; y < preview_h; ++y) {
    // Rounding down keeps the row inside the photo: with m_height 1000 and preview_h 300, row 299
    // reads row 996.
    const int64_t sy = y * m_height / preview_h;
    for (int64_t x = 0; x < preview_w; ++x) {
      const int64_t sx = x * m_width / preview_w;
      const uint8_t* from = workingImage().data + (sy * m_width + sx) * WorkingImage::bytesPerPixel;
      uint8_t* to = source.m_copy.data() + (y * preview_w + x) * 4;
      std::memcpy(to + 1, from + 1, 3);
    }
  }
  return source;
}

pixel_t PrecomputedLook::process_pixel_x(int x, int y, int) {
  if (!mp_tex || m_width <= 0 || m_height <= 0) return {0, 0, 0};
  // The product is taken in 64 bits so that it cannot overflow. Pixel 999 of a width of 1000 reads
  // column 249 of a texture 250 wide.
  const int64_t tx = int64_t(x) * mp_tex->width / m_width;
  const int64_t ty = int64_t(y) * mp_tex->height / m_height;
  return texelColour(mp_tex, int(tx), int(ty));
}

void PrecomputedLook::process_ended() {
  freeTexture();
}

void PrecomputedLook::renderGridRow(const GridRow& row) {
  // The qualified name bypasses virtual dispatch, so a subclass that overrides process_pixel_x()
  // must also override renderGridRow() for its version to be used here.
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PrecomputedLook::process_pixel_x(x, y, pass); });
}
