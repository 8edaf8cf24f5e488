#pragma once

#include "effects/MonotoneByteMap.h"
#include "effects/MonotoneColourMap.h"
#include "effects/PencilSketchLook.h"

#include <array>
#include <string>

// "Pen Sketch": hatching at a fixed contrast over the contrasted brightness, darkened
// along edges, inked blue-black.
// Parameters "Contrast", 1 .. 8, default 4.5: of the brightness under the hatching; and
// "Brightness", −0.3 .. 0.3, default 0: added to the inked result.
class PP_SketchC : public PencilSketchLook {
public:
  PP_SketchC();
  std::string get_name() const override;
  pixel_t process_pixel_x(int x, int y, int pass) override;

private:
  sketch::TextureGrid m_paperGrids[3];
  // The edge radius: a fixed edge width scaled to the image.
  int edgeRadius() const;
  // The colour at (x, y) for its paper's hatching and edge term.
  pixel_t colourWith(int x, int y, float hatching, float edge, float c1, double b) const;
  // The hatching of each sum of a paper sample's three bytes.
  std::array<float, 766> m_hatching{};
  // The inked bytes of each colour value for a brightness, made again when it changes.
  void prepareInks(double brightness);
  std::array<MonotoneByteMap, 3> m_inks;
  MonotoneColourMap m_inkColours;
  double m_inkBrightness = 0.0;
  bool m_inksReady = false;

  // Stores the inked bytes of a value (storePixel's where the byte map does not hold).
  void inkPixel(float value, uint8_t alpha, double b, uint8_t* target) const;

protected:
  void renderGridRow(const GridRow& row) override;
  void prepareGridRows(int pass) override;
};
