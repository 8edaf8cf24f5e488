/*
 * Uses the source picture's own bytes as the halftone screen, then combines the dots with those
 * same bytes, either over finished rows or while a band is stored.
 */
#include "effects/OverlaidHalftone.h"

const uint8_t* OverlaidHalftone::prepareScreenSource(const Source& source) {
  return source.data();
}

float OverlaidHalftone::screenRadius(const Source& source) {
  // A value of 0.5 at scale 2 gives a radius of 20.
  return float(param_1()->value() * 20.0 * double(source.scale()));
}

void OverlaidHalftone::finishRows(const Source& source, uint8_t* dots, int32_t first, int32_t end) {
  const size_t width = size_t(source.width());
  // Only the source is advanced to row first, as dots already begins there; the length counts
  // pixels, not bytes.
  halftone::overlayOnSource(source.data() + size_t(first) * width * 4, dots,
                            size_t(end - first) * width, m_base);
}

// Overlays take tables of the stored overlay bytes, in one step per row.
void OverlaidHalftone::storeBand(const Source& source, uint8_t* dots, const GridRow& row,
                                 int32_t rows) {
  const size_t rowBytes = size_t(source.width()) * 4;
  for (int32_t i = 0; i < rows; ++i) {
    // The source is addressed by image row, dots by row within the band.
    const uint8_t* base = source.data() + size_t(row.y + i) * rowBytes;
    if (m_base == halftone::DotBase::Colour)
      halftone::storeOverlaidRow(base, dots + size_t(i) * rowBytes, row.below(i));
    else
      halftone::storeOverlaidGreyRow(base, dots + size_t(i) * rowBytes, row.below(i));
  }
}
