#pragma once

#include "effects/HalftoneLook.h"
#include "effects/HalftoneOverlay.h"

// The dot halftone of the picture overlaid on the picture itself, the cell radius being
// the "Size" value (param_1) × 20 pixels.
class OverlaidHalftone : public HalftoneLook {
public:
  explicit OverlaidHalftone(halftone::DotBase base) : m_base(base) {}

protected:
  const uint8_t* prepareScreenSource(const Source& source) override;
  float screenRadius(const Source& source) override;
  void finishRows(const Source& source, uint8_t* dots, int32_t first, int32_t end) override;
  void storeBand(const Source& source, uint8_t* dots, const GridRow& row, int32_t rows) override;

private:
  halftone::DotBase m_base;
};
