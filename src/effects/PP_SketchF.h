#pragma once

#include "effects/PencilSketchLook.h"

#include <string>

// "Old Sketch": the pencil sketch coloured by an old paper stretched once over the image,
// with the paper's width along the image's height.
// Parameters "Edges", 1 .. 20, default 5; "Contrast", 1 .. 3, default 2.
class PP_SketchF : public PencilSketchLook {
public:
  PP_SketchF();
  std::string get_name() const override;
  pixel_t process_pixel_x(int x, int y, int pass) override;

private:
  sketch::PencilPapers m_papers;
  sketch::TextureGrid m_paperGrid;

protected:
  void renderGridRow(const GridRow& row) override;
  void prepareGridRows(int pass) override;
};
