#pragma once

// Runs effects on synthetic pictures and reads the result bytes. Header-only, so the
// engine and effect test executables get it without another library.
//
//   auto source = harness::ramp(37, 23);
//   harness::Render full = harness::renderFullSize(effect, source);
//   harness::Render preview = harness::renderPreview(effect, source);
//   EXPECT_EQ(full.at(3, 4), (harness::Bytes{255, 10, 20, 30}));

#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "kernels/WorkingImage.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/NSImage.h"
#include "platform/imageio/ImageSource.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace harness {

using Bytes = std::array<uint8_t, 4>; // X (alpha/skip), R, G, B

// ---- fixtures ------------------------------------------------------------------------------

// A picture whose X,R,G,B pixels come from `pixel(x, y)` (x from the left, y from the top).
inline PostProcess::ImagePtr picture(int width, int height,
                                     const std::function<Bytes(int x, int y)>& pixel) {
  std::vector<uint8_t> bytes(size_t(width) * size_t(height) * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Bytes p = pixel(x, y);
      std::copy(p.begin(), p.end(), bytes.begin() + (size_t(y) * width + x) * 4);
    }
  auto image = graphics::Image::create(width, height, graphics::PixelLayout::XRGB8,
                                       size_t(width) * 4, std::move(bytes));
  return graphics::NSImage::imageWithCGImage(image);
}

// A single colour.
inline PostProcess::ImagePtr patch(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  return picture(width, height, [=](int, int) { return Bytes{255, r, g, b}; });
}

// Grey rising from left to right, 0 in the first column and 255 in the last.
inline PostProcess::ImagePtr greyRamp(int width, int height) {
  return picture(width, height, [=](int x, int) {
    const auto v = uint8_t(width > 1 ? x * 255 / (width - 1) : 0);
    return Bytes{255, v, v, v};
  });
}

// Red rising left to right, green top to bottom, blue along the diagonal: every pixel of
// a small picture differs from its neighbours.
inline PostProcess::ImagePtr ramp(int width, int height) {
  return picture(width, height, [=](int x, int y) {
    return Bytes{255, uint8_t(x * 255 / std::max(1, width - 1)),
                 uint8_t(y * 255 / std::max(1, height - 1)), uint8_t((x * 7 + y * 13) & 255)};
  });
}

// Squares of `cell` pixels, alternately `dark` and `light` grey, dark at the top left.
inline PostProcess::ImagePtr checkerboard(int width, int height, int cell, uint8_t dark = 0,
                                          uint8_t light = 255) {
  return picture(width, height, [=](int x, int y) {
    const uint8_t v = ((x / cell + y / cell) % 2) ? light : dark;
    return Bytes{255, v, v, v};
  });
}

// A photo-like picture: gradients with hashed grain and blocks of texture, so tables,
// blurs and edge looks all meet every byte value and sharp edges.
inline PostProcess::ImagePtr grainyPhoto(int width, int height) {
  return picture(width, height, [=](int x, int y) {
    uint32_t s = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
    s ^= s >> 13;
    s *= 0x5bd1e995u;
    s ^= s >> 15;
    const int grain = int(s & 31) - 16;
    auto channel = [&](int64_t v) { return uint8_t(std::clamp<int64_t>(v + grain, 0, 255)); };
    const bool block = ((x / 97) + (y / 71)) % 3 == 0;
    return Bytes{255, channel(int64_t(x) * 255 / width), channel(int64_t(y) * 255 / height),
                 channel(block ? 230 - (x + y) % 60 : 40 + (int64_t(x) * y) % 90)};
  });
}

// FNV-1a over every byte of a render, from `basis`.
inline uint64_t digest(const std::vector<uint8_t>& bytes, uint64_t basis = 1469598103934665603ull) {
  uint64_t hash = basis;
  for (uint8_t byte : bytes) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  return hash;
}

// ---- catalogue entries ----------------------------------------------------------------------

// The shared catalogue's entry of that name or position (null when there is none). Test
// executables that link the effects get the real classes; the others see placeholders.
inline PostProcess* entry(const std::string& name) {
  return PostProcessesManager::sharedPostProcessesManager().postProcessWithName(name);
}
inline PostProcess* entry(size_t index) {
  const auto& all = PostProcessesManager::sharedPostProcessesManager().postProcesses();
  return index < all.size() ? all[index] : nullptr;
}

// The editor's working image, which every catalogue entry reads.
inline WorkingImage& editorImage() {
  return PostProcessesManager::sharedPostProcessesManager().workingImage();
}

// ---- runs ------------------------------------------------------------------------------------

enum class Mode { FullSize, Preview, SmallPreview };

// One run's result: the bytes of the rendered picture (X,R,G,B, rows top to bottom) and
// how the run ended.
struct Render {
  bool ended = false;     // the run ended, not cancelled
  bool failed = false;    // it reported a failure
  bool cancelled = false; // it was cancelled
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;

  bool ok() const { return ended && !failed && !cancelled && !bytes.empty(); }
  Bytes at(int x, int y) const {
    const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
    return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
  }
  // The colour bytes only.
  std::array<uint8_t, 3> rgb(int x, int y) const {
    const Bytes p = at(x, y);
    return {p[1], p[2], p[3]};
  }
};

inline Render readImage(const PostProcess::ImagePtr& image, Render render) {
  const graphics::ImageRef bitmap = image ? image->CGImage() : nullptr;
  if (!bitmap) return render;
  const auto xrgb = bitmap->converted(graphics::PixelLayout::XRGB8);
  render.width = xrgb->width();
  render.height = xrgb->height();
  render.bytes.resize(size_t(render.width) * size_t(render.height) * 4);
  for (int y = 0; y < render.height; ++y)
    std::copy_n(xrgb->row(y), size_t(render.width) * 4,
                render.bytes.begin() + size_t(y) * size_t(render.width) * 4);
  return render;
}

// A saved file's pixels as X,R,G,B rows; empty when the file cannot be read. Files of
// the same render can differ elsewhere: a save stamps the time into the metadata.
inline std::vector<uint8_t> pixelsOfFile(const std::string& path) {
  auto source = imageio::ImageSource::createWithPath(path);
  const graphics::ImageRef image = source ? source->imageAtIndex(0) : nullptr;
  if (!image) return {};
  const auto xrgb = image->converted(graphics::PixelLayout::XRGB8);
  std::vector<uint8_t> bytes;
  for (int y = 0; y < xrgb->height(); ++y)
    bytes.insert(bytes.end(), xrgb->row(y), xrgb->row(y) + size_t(xrgb->width()) * 4);
  return bytes;
}

// The preview quality test renders build their working images with (PreviewQuality).
inline int& previewQualityOfTests() {
  static int quality = 1;
  return quality;
}

// Renders `source` through `effect` synchronously on this thread, from a fresh working
// image (the effect's one is cleaned first), and reads the result. With `keepWorkingImage`
// the effect's working image is used as it stands (for chains of runs).
inline Render render(PostProcess& effect, const PostProcess::ImagePtr& source, Mode mode,
                     bool keepWorkingImage = false) {
  if (!keepWorkingImage) effect.global_clean();
  effect.workingImage().setPreviewQuality(previewQualityOfTests());
  Render result;
  effect.freeMemory();
  effect.prepare(source);
  effect.set_preview_mode(mode != Mode::FullSize);
  effect.set_silent_mode(true);
  effect.setIsSmallPreview(mode == Mode::SmallPreview);
  const RunResult run = effect.run();
  result.ended = !run.cancelled;
  result.failed = run.failed;
  result.cancelled = run.cancelled;
  if (!result.ended || result.failed) return result;
  if (run.image) return readImage(run.image, result);
  const int type = mode == Mode::FullSize ? 0 : mode == Mode::Preview ? 1 : 2;
  return readImage(effect.resultImageFromCurrentDataType(type), result);
}

inline Render renderFullSize(PostProcess& effect, const PostProcess::ImagePtr& source) {
  return render(effect, source, Mode::FullSize);
}
inline Render renderPreview(PostProcess& effect, const PostProcess::ImagePtr& source) {
  return render(effect, source, Mode::Preview);
}
inline Render renderSmallPreview(PostProcess& effect, const PostProcess::ImagePtr& source) {
  return render(effect, source, Mode::SmallPreview);
}

// The full render sampled every `step`-th column and row: what a preview at that step
// must equal for a look that reads only its own pixel.
inline Render subsample(const Render& full, int step) {
  Render out = full;
  out.width = (full.width + step - 1) / step;
  out.height = (full.height + step - 1) / step;
  out.bytes.assign(size_t(out.width) * size_t(out.height) * 4, 0);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const Bytes p = full.at(x * step, y * step);
      std::copy(p.begin(), p.end(), out.bytes.begin() + (size_t(y) * out.width + x) * 4);
    }
  return out;
}

// Sets the preview quality of the working images that test renders build, for a scope (the
// preview size depends on it).
class PreviewQuality {
public:
  explicit PreviewQuality(int quality) : saved_(previewQualityOfTests()) {
    previewQualityOfTests() = quality;
  }
  ~PreviewQuality() { previewQualityOfTests() = saved_; }
  PreviewQuality(const PreviewQuality&) = delete;
  PreviewQuality& operator=(const PreviewQuality&) = delete;

private:
  int saved_;
};

} // namespace harness
