#pragma once

#include "engine/PostProcess.h"

#include <string>

// Square blocks, each in the colour of its top-left pixel. Types 0 .. 3 fit Pixelization
// blocks across the longer side of the picture; type 0 ("Mosaic 1") also darkens blocks
// by the edge between them and their left and upper neighbours. Types 1 .. 3 are plain
// pixelations ("Pixelate 1", "Pixelate", "Pixelate 3"); any other type uses blocks of
// Pixelization pixels.
class PP_Mosaic1 : public PostProcess {
public:
  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Pixelization", 10 .. 300; the default depends on the type.
  PostProcessParameter* param_1() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  bool isOrderIndependent() const override { return true; }

  // The block size of the prepared run, at least 1.
  int blockSize() const;

private:
  int m_pixel_size = 0;

protected:
  void renderGridRow(const GridRow& row) override;
};
