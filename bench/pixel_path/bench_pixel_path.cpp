// Megapixels per second through the per-pixel run loop for a trivial pure look on a
// 24-megapixel picture, at full size and as a preview, on one core and on all cores.
// "sequential" is the column-by-column loop every look gets; "bands" is the row-band path
// of looks that declare their result independent of the visit order.
#include "engine/PostProcess.h"
#include "kernels/WorkingImage.h"
#include "platform/foundation/ParallelRows.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/NSImage.h"

#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

class InvertLook : public PostProcess {
public:
  explicit InvertLook(bool orderIndependent) : orderIndependent_(orderIndependent) {}
  bool isOrderIndependent() const override { return orderIndependent_; }
  pixel_t process_pixel_x(int x, int y, int) override {
    const pixel_t s = sourcePixel(x, y);
    return {1.0f - s.r, 1.0f - s.g, 1.0f - s.b};
  }

private:
  bool orderIndependent_;
};

PostProcess::ImagePtr photo() {
  std::vector<uint8_t> bytes(size_t(kWidth) * kHeight * 4);
  for (size_t i = 0; i < bytes.size(); i += 4) {
    const size_t p = i / 4;
    bytes[i] = 255;
    bytes[i + 1] = uint8_t(p % kWidth);
    bytes[i + 2] = uint8_t(p / kWidth);
    bytes[i + 3] = uint8_t(p * 7);
  }
  auto image = graphics::Image::create(kWidth, kHeight, graphics::PixelLayout::XRGB8,
                                       size_t(kWidth) * 4, std::move(bytes));
  return graphics::NSImage::imageWithCGImage(image);
}

// Args: 0 sequential / 1 bands; threads (0 = all cores); 0 full size / 1 preview.
void BM_PixelPath(benchmark::State& state) {
  const bool bands = state.range(0) != 0;
  const int threads = int(state.range(1));
  const bool preview = state.range(2) != 0;
  foundation::setParallelThreadCount(threads);
  InvertLook look(bands);
  look.prepare(photo());
  look.set_silent_mode(true);
  if (!look.pre_init()) {
    state.SkipWithError("no working image");
    return;
  }
  const double pixels =
      preview
          ? double(look.workingImage().preview.width) * double(look.workingImage().preview.height)
          : double(look.workingImage().width) * double(look.workingImage().height);
  for (auto _ : state) {
    look.set_preview_mode(preview);
    look.process();
  }
  state.counters["Mpixels"] =
      benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(
      std::string(preview ? "preview " : "full size ") + (bands ? "bands" : "sequential") + ", " +
      std::to_string(threads ? threads : int(std::thread::hardware_concurrency())) + " thread(s)");
  foundation::setParallelThreadCount(0);
}

BENCHMARK(BM_PixelPath)
    ->ArgNames({"bands", "threads", "preview"})
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({1, 0, 0})
    ->Args({0, 1, 1})
    ->Args({1, 1, 1})
    ->Args({1, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
