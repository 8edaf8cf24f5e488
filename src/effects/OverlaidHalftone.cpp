#include "effects/OverlaidHalftone.h"

const uint8_t* OverlaidHalftone::prepareScreenSource(const Source& source) {
  return source.data();
}

float OverlaidHalftone::screenRadius(const Source& source) {
  return float(param_1()->value() * 20.0 * double(source.scale()));
}

void OverlaidHalftone::finishRows(const Source& source, uint8_t* dots, int32_t first, int32_t end) {
  const size_t width = size_t(source.width());
  halftone::overlayOnSource(source.data() + size_t(first) * width * 4, dots,
                            size_t(end - first) * width, m_base);
}
