#include "effects/PP_ArtFilter3.h"

#include "engine/GridRowLoop.h"

#include "effects/TexelColour.h"
#include "engine/PixelStore.h"
#include "kernels/FastBlur.h"
#include "kernels/WorkingImage.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

PP_ArtFilter3::~PP_ArtFilter3() {
  freeTexture();
}

std::string PP_ArtFilter3::get_name() const {
  return "Neon Light";
}

std::string PP_ArtFilter3::get_categorie() const {
  return "Glow";
}

PostProcessParameter* PP_ArtFilter3::param_1() {
  if (!m_param_1) m_param_1 = std::make_unique<PostProcessParameter>("Brightness", 1.0, 5.0, 3.4);
  return m_param_1.get();
}

PostProcessParameter* PP_ArtFilter3::param_2() {
  if (!m_param_2) m_param_2 = std::make_unique<PostProcessParameter>("Blur", 0.5, 1.0, 0.7);
  return m_param_2.get();
}

int32_t PP_ArtFilter3::edgeBlurRadius(int width, int height, double blurValue) {
  const double r = std::trunc(double(std::min(width, height)) / (blurValue * 200.0));
  // A stored Blur below 0 gives a negative radius, one of 0 infinity; a box wider than
  // the picture blurs no further.
  if (!(r >= 1.0)) return 1;
  return int32_t(std::min(r, double(std::max({width, height, 1}))));
}

void PP_ArtFilter3::freeTexture() {
  m_edges = {};
}

void PP_ArtFilter3::prepare_for_process() {
  m_scale = param_1()->value();
  m_scale2 = param_2()->value();
  freeTexture();
  const int32_t r = edgeBlurRadius(m_width, m_height, m_scale2);
  // The edges depend on the photo, the radius and the grid alone: thumbnails and
  // previews of one photo share them.
  if (workingImage().data != nullptr && m_width > 0 && m_height > 0 &&
      m_width == workingImage().width && m_height == workingImage().height &&
      WorkingImage::bytesPerPixel == 4) {
    const int32_t step = sharedBlurGridStep();
    m_edges = BlurredSourceCache::shared().sampled(BlurredSourceCache::Kind::BlurredEdges,
                                                   workingImage().data, m_width, m_height, r, step);
    return;
  }
  if (m_width <= 0 || m_height <= 0) return;
  std::shared_ptr<uint8_t[]> own(new uint8_t[size_t(m_width) * size_t(m_height) * 4]());
  if (workingImage().data != nullptr)
    fast_blur_ed_argb(workingImage().data, own.get(), m_width, m_height, m_width * 4, m_width * 4,
                      r, r);
  m_edges = {std::move(own), m_width, m_height, 1};
}

pixel_t PP_ArtFilter3::process_pixel_x(int x, int y, int) {
  const pixel_t e = texelColour(m_edges, x, y);
  const pixel_t p = sourcePixel(x, y);
  auto neon = [this](float edge, float source) {
    return float((1.0 - double(edge)) * m_scale * double(source));
  };
  return {neon(e.r, p.r), neon(e.g, p.g), neon(e.b, p.b)};
}

void PP_ArtFilter3::process_ended() {
  freeTexture();
}

bool PP_ArtFilter3::edgesCoverTheImage() const {
  return m_edges && m_edges.width() == workingImage().width &&
         m_edges.height() == workingImage().height && workingImage().data;
}

// Each channel depends on the source byte and the edges' byte alone: the stored bytes come
// from a table of every pair. The pixel form is compiled with red and green side by side in
// double lanes that take the edges' byte ÷ 255 unrounded, and blue alone, rounding it to
// float as written: the stored bytes are those steps'.
void PP_ArtFilter3::prepareGridRows(int) {
  if (!edgesCoverTheImage()) return;
  m_neonBytes.prepare(
      {std::bit_cast<uint64_t>(m_scale), 0}, false, [this](int channel, int source, int edges) {
        const float s = float(source) * (1.0f / 255.0f); // as sourcePixel
        const double e = channel == 3 ? double(float(edges / 255.0)) : edges / 255.0;
        return channelByte(float((1.0 - e) * m_scale * double(s)));
      });
}

void PP_ArtFilter3::renderGridRow(const GridRow& row) {
  if (edgesCoverTheImage() && m_neonBytes.ready() && row.y < workingImage().height &&
      row.width <= workingImage().width) {
    m_neonBytes.renderRow(row, m_edges);
    return;
  }
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_ArtFilter3::process_pixel_x(x, y, pass); });
}
