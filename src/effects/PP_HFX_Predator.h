#pragma once

#include "engine/PostProcess.h"

#include <array>
#include <cstdint>
#include <string>

// "Predator Vision": a thermal-camera palette in five bands by brightness, from dark
// blue through cyan, green and yellow to red for near-white.
class PP_HFX_Predator : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }
  void prepare_for_process() override;

  // The palette colour of a source colour.
  static pixel_t colourOf(pixel_t source);
  // The result bytes 1..3 (packed from the low bits) for a byte sum r + g + b: the
  // palette's bytes depend on that sum alone, whichever bytes make it up.
  static uint32_t resultBytesForSum(int sum);

protected:
  void renderGridRow(const GridRow& row) override;

private:
  std::array<uint32_t, 766> m_resultBySum{};
};
