#pragma once

// Asks a look's pixel function directly, before a run clamps its result, and small
// fixtures for such tests. Header-only: only the effect tests, which link the engine and
// the looks, include it.
//
//   auto look = looktest::makeLook<PP_Sepia>();
//   looktest::PixelProbe probe(*look, harness::patch(4, 4, 255, 255, 255));
//   looktest::expectPixelNear(probe.at(0, 0), expected);

#include "engine/PostProcess.h"
#include "kernels/WorkingImage.h"
#include "support/EffectHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace looktest {

// The working image the looks made here read, which useWorkingImage fills.
inline WorkingImage& sharedTestImage() {
  static WorkingImage image;
  return image;
}

// Frees the working images the tests' looks share.
inline void cleanWorkingImages() {
  sharedTestImage().clear();
  harness::editorImage().clear();
}

template <class Look> std::unique_ptr<Look> makeLook(int type = 0) {
  auto look = std::make_unique<Look>();
  look->useWorkingImage(sharedTestImage());
  look->init(0);
  look->set_type(type);
  return look;
}

// Makes `image` the working image of the looks made by makeLook so that their pixel
// functions can be asked directly.
inline void useWorkingImage(const PostProcess::ImagePtr& image) {
  sharedTestImage().clear();
  sharedTestImage().setPreviewQuality(harness::previewQualityOfTests());
  ASSERT_TRUE(sharedTestImage().build(image));
}

enum class PreInit { Unchecked, ExpectSuccess };

// Sets `look` up over `image` as a full-size run would (working image, sizes, overlays,
// textures, prepared parameters) so that process_pixel_x can be asked pixel by pixel.
class PixelProbe {
public:
  PixelProbe(PostProcess& look, const PostProcess::ImagePtr& image,
             PreInit preInit = PreInit::Unchecked)
      : look_(look) {
    look.global_clean();
    look.workingImage().setPreviewQuality(harness::previewQualityOfTests());
    look.freeMemory();
    look.prepare(image);
    look.set_preview_mode(false);
    const bool prepared = look.pre_init();
    if (preInit == PreInit::ExpectSuccess) {
      EXPECT_TRUE(prepared);
    }
    look.prepare_for_process();
  }
  ~PixelProbe() {
    look_.process_ended();
    look_.post_clean();
  }
  PixelProbe(const PixelProbe&) = delete;
  PixelProbe& operator=(const PixelProbe&) = delete;

  bool ready() const { return look_.workingImage().data != nullptr; }
  // After a parameter change.
  void reprepare() { look_.prepare_for_process(); }
  pixel_t at(int x, int y, int pass = 0) { return look_.process_pixel_x(x, y, pass); }

private:
  PostProcess& look_;
};

// A probe whose look must report a successful preparation.
class CheckedPixelProbe : public PixelProbe {
public:
  CheckedPixelProbe(PostProcess& look, const PostProcess::ImagePtr& image)
      : PixelProbe(look, image, PreInit::ExpectSuccess) {}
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

// Black on the left half, white on the right.
inline PostProcess::ImagePtr verticalStep(int width, int height) {
  return harness::picture(width, height, [=](int x, int) {
    const uint8_t v = x < width / 2 ? 0 : 255;
    return harness::Bytes{255, v, v, v};
  });
}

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

} // namespace looktest
