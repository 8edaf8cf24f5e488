#pragma once

// Helpers for the detail look tests (colour-modify, blur, edge, comic, pencil, mosaic, 3D,
// scanner and four-panel looks): a probe that asks a look's pixel function directly,
// before a run clamps it, and small fixtures.

#include "engine/PostProcess.h"
#include "kernels/WorkingImage.h"
#include "support/EffectHarness.h"

#include <gtest/gtest.h>

#include <memory>

namespace detaillooks {

template <class Look> std::unique_ptr<Look> makeLook(int type = 0) {
  auto look = std::make_unique<Look>();
  look->init(0);
  look->set_type(type);
  return look;
}

// Sets `look` up over `image` as a full-size run would (working image, sizes, prepared
// fields) so that process_pixel_x can be asked pixel by pixel.
class Probe {
public:
  Probe(PostProcess& look, const PostProcess::ImagePtr& image) : look_(look) {
    PostProcess::global_clean();
    look.freeMemory();
    look.prepare(image);
    look.set_preview_mode(false);
    EXPECT_TRUE(look.pre_init());
    look.prepare_for_process();
  }
  ~Probe() {
    look_.process_ended();
    look_.post_clean();
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // After a parameter change.
  void reprepare() { look_.prepare_for_process(); }
  pixel_t at(int x, int y, int pass = 0) { return look_.process_pixel_x(x, y, pass); }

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

// Black on the left half, white on the right.
inline PostProcess::ImagePtr verticalStep(int width, int height) {
  return harness::picture(width, height, [=](int x, int) {
    const uint8_t v = x < width / 2 ? 0 : 255;
    return harness::Bytes{255, v, v, v};
  });
}

class RenderThreads {
public:
  explicit RenderThreads(int count) { PostProcess::setRenderThreadCount(count); }
  ~RenderThreads() { PostProcess::setRenderThreadCount(0); }
  RenderThreads(const RenderThreads&) = delete;
  RenderThreads& operator=(const RenderThreads&) = delete;
};

} // namespace detaillooks
