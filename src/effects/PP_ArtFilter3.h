#pragma once

#include "effects/SourceEdgeBytes.h"
#include "effects/caches/BlurredSourceCache.h"
#include "engine/PostProcess.h"

#include <string>

// "Neon Light": the picture darkened away from the edges of a blurred-edges image and
// brightened along them.
class PP_ArtFilter3 : public PostProcess {
public:
  ~PP_ArtFilter3() override;

  std::string get_name() const override;      // plain
  std::string get_categorie() const override; // plain
  // "Brightness" (plain), 1 .. 5, default 3.4.
  PostProcessParameter* param_1() override;
  // "Blur" (plain), 0.5 .. 1, default 0.7: a smaller value blurs the edges wider.
  PostProcessParameter* param_2() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  void process_ended() override;
  bool isOrderIndependent() const override { return true; }

  // The edge blur radius for an image of width × height: shorter side ÷ (Blur × 200),
  // at least 1.
  static int32_t edgeBlurRadius(int width, int height, double blurValue);

private:
  void freeTexture();
  bool edgesCoverTheImage() const;

  double m_scale = 0.0;
  double m_scale2 = 0.0;
  // The blurred-edges image at the pixels of the run's grid; shared with other renders
  // of the photo when it comes from the cache.
  BlurredPicture m_edges;
  // Each channel's stored byte for every source and edges byte pair, for the run's Brightness.
  SourceEdgeBytes m_neonBytes;

protected:
  void prepareGridRows(int pass) override;
  void renderGridRow(const GridRow& row) override;
};
