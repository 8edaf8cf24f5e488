/*
 * Compares two box means around each pixel and outputs pure black or white. prepare_for_process
 * has to run before any pixel, because it turns the two sliders into the whole radii that
 * process_pixel_x reads. renderGridRow sends a row through that same function, so both routes
 * agree.
 */
#include "effects/PP_LinocutInv.h"

#include "engine/GridRowLoop.h"

#include "kernels/Neighbourhood.h"

#include <algorithm>
#include <cmath>

namespace {

// The parameter truncated; a stored value outside any sensible range is kept within the
// sizes the box mean handles.
int32_t radiusOf(double value) {
  const double r = std::trunc(value);
  // NaN fails the comparison and becomes 0, as negatives do, and the cap keeps the cast within
  // int32_t. The defaults 1.5 and 3.2 become 1 and 3.
  return r >= 0.0 ? int32_t(std::min(r, 100000.0)) : 0;
}

float mean(pixel_t p) {
  return (p.r + p.g + p.b) / 3.0f;
}

} // namespace

std::string PP_LinocutInv::get_name() const {
  return localized("Linocut 2");
}

std::string PP_LinocutInv::get_categorie() const {
  return localized("Art");
}

PostProcessParameter* PP_LinocutInv::param_1() {
  if (!m_param_1)
    m_param_1 = std::make_unique<PostProcessParameter>(localized("Inner Radius"), 1.0, 3.0, 1.5);
  return m_param_1.get();
}

PostProcessParameter* PP_LinocutInv::param_2() {
  if (!m_param_2)
    m_param_2 = std::make_unique<PostProcessParameter>(localized("Outer Radius"), 3.0, 12.0, 3.2);
  return m_param_2.get();
}

void PP_LinocutInv::prepare_for_process() {
  m_inner_radius = radiusOf(param_1()->value());
  m_outer_radius = radiusOf(param_2()->value());
}

pixel_t PP_LinocutInv::process_pixel_x(int x, int y, int) {
  const pixel_t a = do_blur2(workingImage(), x, y, m_inner_radius);
  const pixel_t b = do_blur2(workingImage(), x, y, m_outer_radius);
  // Equal means give a difference of 0 and so white.
  const float cut = mean(a) - mean(b) < 0.0f ? 0.0f : 1.0f;
  return {cut, cut, cut};
}

void PP_LinocutInv::renderGridRow(const GridRow& row) {
  renderGridRowWith(
      row, [this](int x, int y, int pass) { return PP_LinocutInv::process_pixel_x(x, y, pass); });
}
