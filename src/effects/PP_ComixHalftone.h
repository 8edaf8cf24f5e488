#pragma once

#include "effects/HalftoneLook.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Comic look: the picture posterised into flat regions of their mean colour, a halftone
// of that laid over it, and dark outlines where the picture is darker than its
// surroundings.
class PP_ComixHalftone : public HalftoneLook {
public:
  ~PP_ComixHalftone() override;

  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Colors", 0 .. 1, default 0.5: fewer colour levels towards 0.
  PostProcessParameter* param_1() override;
  // "Size", 0 .. 1, default 0.3: the halftone cell radius, × 5 pixels.
  PostProcessParameter* param_2() override;
  void process_ended() override;

protected:
  const uint8_t* prepareScreenSource(const Source& source) override;
  float screenRadius(const Source& source) override;
  void finishRows(const Source& source, uint8_t* dots, int32_t first, int32_t end) override;
  void storeBand(const Source& source, uint8_t* dots, const GridRow& row, int32_t rows) override;

private:
  void freePosterized();

  // The posterised picture the halftone is drawn from and overlaid on, during a run: a
  // buffer of the shared pool, whose pages a later run finds already mapped.
  uint8_t* m_posterized = nullptr;
  size_t m_posterizedBytes = 0;
};
