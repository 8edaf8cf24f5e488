#pragma once

#include "effects/SketchStrokes.h"
#include "engine/PostProcess.h"

#include <string>

// What the sketch looks share: the "Sketch" category, their two parameters, the textures
// they draw with (held for a run, let go after it) and the pencil tone of the hatched ones.
class PencilSketchLook : public PostProcess {
public:
  // A parameter's English name and range.
  struct Parameter {
    const char* name;
    double minValue;
    double maxValue;
    double defaultValue;
  };
  // Resource names of the hatching for the dark, middle and light tone bands, and of a sheet
  // stretched once over the image (paper or grain); nullptr for what the look does not use.
  struct Textures {
    const char* dark = nullptr;
    const char* middle = nullptr;
    const char* light = nullptr;
    const char* sheet = nullptr;
  };

  bool this_filter_is_simply_color_modify() const override { return true; }
  std::string get_categorie() const override;
  PostProcessParameter* param_1() override;
  PostProcessParameter* param_2() override;
  // Loads the textures and makes the parameters, before the pixels may be visited on
  // several threads at once; then the look's own preparePencilRun.
  void prepare_for_process() override;
  void process_ended() override;
  bool isOrderIndependent() const override { return true; }

protected:
  PencilSketchLook(Parameter first, Parameter second, Textures textures);

  // What a look prepares for a run beyond the textures and parameters.
  virtual void preparePencilRun() {}
  // What a look lets go of after a run beyond the textures.
  virtual void endPencilRun() {}

  // The edge radius of the looks whose first parameter is the edge width per 1600 pixels.
  int edgeRadiusOfFirstParameter();
  // sketch::pencilTone of the working-image pixel (x, y): the hatching for its tone band,
  // stretched by the second parameter's contrast, darkened along edges of `radius`.
  float pencilToneAt(int x, int y, int radius);
  // Prepares `papers` for the hatching, stretched by the second parameter's contrast.
  void preparePapers(sketch::PencilPapers& papers);

  sketch::TexturePtr m_scrapes1; // dark band
  sketch::TexturePtr m_scrapes2; // middle band
  sketch::TexturePtr m_scrapes3; // light band
  sketch::TexturePtr m_tex;      // the sheet

private:
  Parameter m_first;
  Parameter m_second;
  Textures m_textures;
};
