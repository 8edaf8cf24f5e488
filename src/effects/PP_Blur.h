#pragma once

#include "effects/caches/BlurredPicture.h"
#include "effects/caches/BlurredSourceCache.h"
#include "engine/PostProcess.h"
#include "kernels/GaussianBlur.h"
#include "kernels/Texture.h"

#include <cstdint>
#include <string>

// Blurs of the whole picture. Types: 0 "Blur" (Gaussian), 1 "Horizontal Blur" and
// 2 "Vertical Blur" (box blurs along one direction); any other type is "none" and keeps
// the picture.
class PP_Blur : public PostProcess {
public:
  ~PP_Blur() override;

  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Amount", 0.05 .. 1, default 0.5: more blur towards 1.
  PostProcessParameter* param_1() override;
  void set_type(int32_t type) override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  void process_ended() override;
  bool isOrderIndependent() const override { return true; }

  const float* gaussianMatrixForRadius(uint64_t radius) {
    return m_kernels.gaussianMatrixForRadius(radius);
  }

  // The box radius of the directional blurs: shorter side ÷ (inverted Amount × 120),
  // at least 1.
  static int32_t boxRadius(int width, int height, double invertedAmount);
  // The Gaussian radius of type 0 for a render width: width × Amount × 15 ÷ 1000, rounded,
  // at least 1.
  static int32_t gaussianRadius(int renderWidth, double amount);

private:
  void freeTexture();
  // The box blur by these radii at the pixels of the preview's grid.
  void prepareGridBlur(int32_t radiusY, int32_t radiusX);

  tex_t* texture = nullptr;
  // The directional blurs' picture shared with other renders of the photo, which
  // `texture` then views rather than owns.
  BlurredSourceCache::Picture m_sharedBlur;
  tex_t m_sharedView{};
  // The box blurs' thumbnails: the blur at the pixels of the run's grid only.
  BlurredPicture m_gridBlur;
  GaussianKernelCache m_kernels;

protected:
  void renderGridRow(const GridRow& row) override;
};
