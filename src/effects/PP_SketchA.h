#pragma once

#include "effects/PencilSketchLook.h"

#include <string>

// "Pencil Sketch": grey pencil hatching chosen by tone band, darkened along edges.
// Parameters "Edges", 1 .. 20, default 5: edge width per 1600 pixels of image width; and
// "Contrast", 1 .. 3, default 2: of the hatching around the paper level.
class PP_SketchA : public PencilSketchLook {
public:
  PP_SketchA();
  std::string get_name() const override;
  pixel_t process_pixel_x(int x, int y, int pass) override;

private:
  sketch::PencilPapers m_papers;

protected:
  void renderGridRow(const GridRow& row) override;
  void prepareGridRows(int pass) override;
};
