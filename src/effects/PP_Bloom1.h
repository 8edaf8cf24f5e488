#pragma once

#include "effects/GlowMixer.h"
#include "effects/SourceEdgeBytes.h"
#include "effects/caches/BlurredSourceCache.h"
#include "effects/caches/GlowBlurCache.h"
#include "effects/caches/GlowBlurRecording.h"
#include "effects/lanes/GaussianRowBlocks.h"
#include "engine/PostProcess.h"
#include "kernels/Texture.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Glows: a base made from the source pixel plus a glow made from a blurred copy, added.
// Types:
//   0 "Glow Vivid Color"  contrasty, saturated colour plus its Gaussian blur
//   1 "Glow Grayscale"    grey plus the grey of the blur
//   2 "Glowing Edges"     the colour plus bright edges of a blurred-edges image (one pass)
//   3 "Sepia Glow", 4 "Yellow Glow", 5 "Pink Glow"
//                         a grey base plus the grey of the blur tinted
// Types other than 2 run two passes: pass 0 blurs vertically into a texture, pass 1
// horizontally out of it and mixes; the row path runs both for blocks of rows in pass 0
// (GaussianRowBlocks), with the same bytes. Any type above 5 is "none", without parameters.
class PP_Bloom1 : public PostProcess {
public:
  ~PP_Bloom1() override;

  std::string get_name() const override;
  std::string get_categorie() const override;
  // "Brightness", 0.1 .. 1: the base's strength.
  PostProcessParameter* param_1() override;
  // "Glow Amount", 0.1 .. 1: the glow's strength.
  PostProcessParameter* param_2() override;
  uint64_t passes() const override { return m_type == 2 ? 1 : 2; }
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  void process_ended() override;
  // Pass 0 writes only its own texture pixel, pass 1 only reads: visit order is free.
  bool isOrderIndependent() const override { return true; }

  // The Gaussian radius of the glow for a render width: width ÷ 100, within 1 .. 100.
  static uint64_t glowRadius(int64_t renderWidth);
  uint64_t currentRadius() const { return _currentRadius; }

private:
  bool hasParameters() const { return m_type >= 0 && m_type <= 5; }
  void freeTexture();
  // Type 2's blurred-edges image for this run.
  void prepareEdges();
  bool edgesCoverTheImage() const;
  pixel_t edgeGlow(int x, int y) const;
  // The edge glow of a source colour over an edges colour.
  pixel_t edgeGlowOf(pixel_t source, pixel_t edges) const;
  // Type 2's stored bytes of every source and edges byte pair, for the run's parameters.
  void prepareEdgeGlowBytes();
  pixel_t mixGlow(pixel_t glow, int x, int y) const;
  void storeGlowRow(const GridRow& row, const uint8_t* sums) const;
  // A full-size run finds the photo's blur at its radius in the cache, or records it there.
  void shareFullSizeBlur();

  double m_float_param1 = 0.0;
  double m_float_param2 = 0.0;
  // The Gaussian glows' pass texture.
  tex_t* texture = nullptr;
  // Type 2's blurred-edges image at the pixels of the run's grid; shared with other
  // renders of the photo when it comes from the cache.
  BlurredPicture m_edges;
  uint64_t _currentRadius = 1;
  SourceEdgeBytes m_edgeGlowBytes;
  GaussianRowBlocks m_rowBlocks;
  // The run's mix of source and blur for the row path.
  GlowMixer m_mixer;
  // A full-size run's blur from the cache (the row path then only mixes), or the blur it is
  // making for the cache.
  GlowBlurCache::Pixels m_cachedBlur;
  GlowBlurRecording m_recording;

protected:
  void prepareGridRows(int pass) override;
  void renderGridRow(const GridRow& row) override;
};
