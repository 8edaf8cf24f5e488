#pragma once

#include "effects/MonotoneByteMap.h"
#include "effects/MonotoneColourMap.h"
#include "effects/SketchStrokes.h"
#include "engine/PostProcess.h"

#include <array>
#include <string>

// "Pen Sketch": hatching at a fixed contrast over the contrasted brightness, darkened
// along edges, inked blue-black.
class PP_SketchC : public PostProcess {
public:
  bool this_filter_is_simply_color_modify() const override { return true; }
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Contrast", 1 .. 8, default 4.5: of the brightness under the hatching.
  PostProcessParameter* param_1() override;
  // "Brightness", −0.3 .. 0.3, default 0: added to the inked result.
  PostProcessParameter* param_2() override;
  void prepare_for_process() override;
  void process_ended() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }

private:
  sketch::TexturePtr m_scrapes1;
  sketch::TexturePtr m_scrapes2;
  sketch::TexturePtr m_scrapes3;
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
