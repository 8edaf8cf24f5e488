#include "effects/PP_ComixHalftone.h"

#include "effects/HalftoneMath.h"
#include "effects/HalftoneOverlay.h"
#include "effects/caches/CanvasBufferPool.h"
#include "kernels/Halftone.h"

#include <algorithm>
#include <new>

namespace {
// The edge blur keeps its size in preview runs.
constexpr float kEdgeRadius = 4.0f;
constexpr float kEdgeGain = 4.0f;

// Overlays each dot byte on the posterised byte beneath it, in place of the dot; byte 0
// takes the posterised byte 0.
void overlayRows(const uint8_t* base, uint8_t* dots, size_t count) {
  const uint8_t* overlay = halftone::overlayTable();
  for (size_t i = 0; i < count; ++i, base += 4, dots += 4) {
    dots[0] = base[0];
    for (int c = 1; c <= 3; ++c)
      dots[c] = overlay[size_t(base[c]) * 256 + dots[c]];
  }
}
} // namespace

PP_ComixHalftone::~PP_ComixHalftone() {
  freePosterized();
}

std::string PP_ComixHalftone::get_name() const {
  return localized("Comix Halftone");
}

std::string PP_ComixHalftone::get_categorie() const {
  return localized("Art");
}

PostProcessParameter* PP_ComixHalftone::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Colors"), 0.0, 1.0, 0.5);
  return m_param_1.get();
}

PostProcessParameter* PP_ComixHalftone::param_2() {
  if (!m_param_2)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Size"), 0.0, 1.0, double(0.3f));
  return m_param_2.get();
}

void PP_ComixHalftone::freePosterized() {
  CanvasBufferPool::shared().giveBack(m_posterized, m_posterizedBytes);
  m_posterized = nullptr;
  m_posterizedBytes = 0;
}

const uint8_t* PP_ComixHalftone::prepareScreenSource(const Source& source) {
  freePosterized();
  // Not cleared first: the posterize writes every byte, its blur faulting fresh pages in
  // on every core.
  const size_t bytes = std::max<size_t>(size_t(source.width()) * size_t(source.height()) * 4, 4);
  m_posterized = CanvasBufferPool::shared().take(bytes);
  if (!m_posterized) throw std::bad_alloc();
  m_posterizedBytes = bytes;
  smart_posterize(source.data(), m_posterized, source.width(), source.height(),
                  halftone::posterizeStep(param_1()->value()), 10, 256);
  return m_posterized;
}

float PP_ComixHalftone::screenRadius(const Source& source) {
  return float(param_2()->value() * 5.0 * double(source.scale()));
}

void PP_ComixHalftone::finishRows(const Source& source, uint8_t* dots, int32_t first, int32_t end) {
  const int32_t w = source.width(), h = source.height();
  halftone::darkenEdgeRows(source.data(), dots, w, h, first, end, kEdgeRadius, kEdgeGain);
  overlayRows(m_posterized + size_t(first) * size_t(w) * 4, dots, size_t(end - first) * size_t(w));
}

// The outlines darken the dots of the whole band, whose rows are then overlaid on the
// posterised rows through a table of the stored overlay bytes.
void PP_ComixHalftone::storeBand(const Source& source, uint8_t* dots, const GridRow& row,
                                 int32_t rows) {
  const int32_t w = source.width(), h = source.height();
  halftone::darkenEdgeRows(source.data(), dots, w, h, row.y, row.y + rows, kEdgeRadius, kEdgeGain);
  const size_t rowBytes = size_t(w) * 4;
  for (int32_t i = 0; i < rows; ++i)
    halftone::storeOverlaidRow(m_posterized + size_t(row.y + i) * rowBytes,
                               dots + size_t(i) * rowBytes, row.below(i));
}

void PP_ComixHalftone::process_ended() {
  HalftoneLook::process_ended();
  freePosterized();
}
