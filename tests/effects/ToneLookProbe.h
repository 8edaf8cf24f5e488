#pragma once

// Helpers for the tone, noise, grain and mirror look tests: the catalogue rows those looks
// occupy, and a probe that asks a look's pixel function directly, before a run clamps it.

#include "effects/RegisterEffects.h"
#include "engine/CatalogueTable.h"
#include "kernels/RandomStreams.h"
#include "support/EffectHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tonelooks {

inline const std::set<std::string>& lookClasses() {
  static const std::set<std::string> classes = {
      "PP_Aged",         "PP_XRay",          "PP_Effects_Bundle2",  "PP_Invert",
      "PP_ArtFilter4",   "PP_BlackAndWhite", "PP_BurntColors",      "PP_BW",
      "PP_Solarization", "PP_Tritone",       "PP_Tritone2",         "PP_BWGrained",
      "PP_ArtNoise",     "PP_FalseMirror",   "PP_SimmetryVertical", "PP_SimmetryHorizontal",
      "PP_SimmetryQuad", "PP_Explosion"};
  return classes;
}

inline std::vector<CatalogueRow> lookRows() {
  registerAllEffects(); // before the catalogue is first built
  std::vector<CatalogueRow> rows;
  for (const CatalogueRow& row : CatalogueTable::rows())
    if (lookClasses().count(row.className)) rows.push_back(row);
  return rows;
}

inline std::string describe(const CatalogueRow& row) {
  return std::to_string(row.index) + " " + row.className + " type " +
         std::to_string(row.type.value_or(0)) + " \"" + row.displayName + "\"";
}

template <class Look> std::unique_ptr<Look> makeLook(int type = 0) {
  auto look = std::make_unique<Look>();
  look->init(0);
  look->set_type(type);
  return look;
}

// Sets `look` up over `image` as a full-size run would (working image, sizes, prepared
// parameters) so that process_pixel_x can be asked pixel by pixel.
class PixelProbe {
public:
  PixelProbe(PostProcess& look, const PostProcess::ImagePtr& image) : look_(look) {
    PostProcess::global_clean();
    look.freeMemory();
    look.prepare(image);
    look.set_preview_mode(false);
    look.pre_init();
    look.prepare_for_process();
  }
  ~PixelProbe() {
    look_.process_ended();
    look_.post_clean();
  }
  PixelProbe(const PixelProbe&) = delete;
  PixelProbe& operator=(const PixelProbe&) = delete;

  bool ready() const { return gp_data != nullptr; }
  // After a parameter change.
  void reprepare() { look_.prepare_for_process(); }
  pixel_t at(int x, int y) { return look_.process_pixel_x(x, y, 0); }

private:
  PostProcess& look_;
};

inline void expectPixelNear(pixel_t actual, pixel_t expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.r, expected.r, tolerance);
  EXPECT_NEAR(actual.g, expected.g, tolerance);
  EXPECT_NEAR(actual.b, expected.b, tolerance);
}

// The bytes of a source picture, read as a render.
inline harness::Render bytesOf(const PostProcess::ImagePtr& image) {
  harness::Render r;
  r.ended = true;
  return harness::readImage(image, r);
}

class RenderThreads {
public:
  explicit RenderThreads(int count) { PostProcess::setRenderThreadCount(count); }
  ~RenderThreads() { PostProcess::setRenderThreadCount(0); }
  RenderThreads(const RenderThreads&) = delete;
  RenderThreads& operator=(const RenderThreads&) = delete;
};

// Restores a catalogue entry's parameters to their defaults when the test leaves.
class DefaultParameters {
public:
  explicit DefaultParameters(PostProcess& look) : look_(look) {}
  ~DefaultParameters() {
    for (PostProcessParameter* p : {look_.param_1(), look_.param_2()})
      if (p) p->setValue(p->default_value());
  }
  DefaultParameters(const DefaultParameters&) = delete;
  DefaultParameters& operator=(const DefaultParameters&) = delete;

private:
  PostProcess& look_;
};

} // namespace tonelooks
