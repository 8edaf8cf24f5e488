#pragma once

#include "effects/SketchStrokes.h"
#include "engine/PostProcess.h"

#include <string>

// "Pencil Sketch": grey pencil hatching chosen by tone band, darkened along edges.
class PP_SketchA : public PostProcess {
public:
  bool this_filter_is_simply_color_modify() const override { return true; }
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Edges", 1 .. 20, default 5: edge width per 1600 pixels of image width.
  PostProcessParameter* param_1() override;
  // "Contrast", 1 .. 3, default 2: of the hatching around the paper level.
  PostProcessParameter* param_2() override;
  void prepare_for_process() override;
  void process_ended() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }

private:
  sketch::TexturePtr m_scrapes1;
  sketch::TexturePtr m_scrapes2;
  sketch::TexturePtr m_scrapes3;
  sketch::PencilPapers m_papers;

protected:
  void renderGridRow(const GridRow& row) override;
  void prepareGridRows(int pass) override;
};
