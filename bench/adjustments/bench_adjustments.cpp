// Render times of the adjustments effect on a 24-megapixel photo (6000 x 4000): as the
// 800 x 600 preview a moving slider asks for, and at full size; on one core and on all
// cores. Settings: all at their defaults, a typical set of changes, the same with noise
// reduction (its denoised preview is kept while other sliders move), and the noise
// slider itself moving (every preview denoises again).
//   bench_adjustments --benchmark_filter=Preview
#include "effects/PP_SuperFilter.h"
#include "kernels/WorkingImage.h"
#include "platform/foundation/ParallelRows.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/NSImage.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

enum Settings { kDefaults, kTypical, kWithNoiseReduction, kMovingNoiseSlider };
const char* const kSettingsNames[] = {"defaults", "typical changes", "with noise reduction",
                                      "noise slider moving"};

// A soft gradient with noise in every channel.
PostProcess::ImagePtr photo() {
  std::vector<uint8_t> bytes(size_t(kWidth) * kHeight * 4);
  std::mt19937 random(1);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &bytes[(size_t(y) * kWidth + x) * 4];
      const uint32_t noise = random();
      p[0] = 255;
      p[1] = uint8_t(40 + x * 170 / kWidth + int(noise & 15) - 8);
      p[2] = uint8_t(60 + y * 150 / kHeight + int((noise >> 8) & 15) - 8);
      p[3] = uint8_t(120 + int((noise >> 16) & 15) - 8);
    }
  auto image = graphics::Image::create(kWidth, kHeight, graphics::PixelLayout::XRGB8,
                                       size_t(kWidth) * 4, std::move(bytes));
  return graphics::NSImage::imageWithCGImage(image);
}

void apply(PP_SuperFilter& effect, Settings settings) {
  for (const auto& parameter : effect.params())
    parameter->setValue(parameter->default_value());
  if (settings == kDefaults) return;
  const std::pair<int, double> typical[] = {
      {PP_SuperFilter::kContrast, 1.15},        {PP_SuperFilter::kSaturation, 1.2},
      {PP_SuperFilter::kColorTemperature, 5.9}, {PP_SuperFilter::kShadowAmount, 0.4},
      {PP_SuperFilter::kHighlightAmount, 0.3},  {PP_SuperFilter::kSharpenAmount, 2.0},
      {PP_SuperFilter::kExposure, 0.55}};
  for (const auto& [position, value] : typical)
    effect.params()[size_t(position)]->setValue(value);
  if (settings != kTypical) effect.params()[PP_SuperFilter::kNoiseAmount]->setValue(0.8);
}

// The working image is made once; full-size runs replace it with their result, which
// is still a 24-megapixel photo.
WorkingImage& benchImage() {
  static WorkingImage image;
  return image;
}

bool ensureWorkingImage() {
  static const bool made = [] {
    benchImage().setPreviewQuality(1); // 800 x 600
    return benchImage().build(photo());
  }();
  return made && benchImage().data != nullptr;
}

// Args: settings; 1 preview / 0 full size; threads (0 = all cores).
void BM_Adjustments(benchmark::State& state) {
  const auto settings = Settings(state.range(0));
  const bool preview = state.range(1) != 0;
  const int threads = int(state.range(2));
  if (!ensureWorkingImage()) {
    state.SkipWithError("no working image");
    return;
  }
  foundation::setParallelThreadCount(threads);
  foundation::setParallelThreadCount(threads);
  PP_SuperFilter effect;
  effect.useWorkingImage(benchImage());
  effect.init(213);
  apply(effect, settings);
  effect.set_silent_mode(true);

  if (preview) { // the caches a slider move finds: built by the previous preview
    effect.set_preview_mode(true);
    effect.process();
  }
  double noise = 0.8;
  for (auto _ : state) {
    if (settings == kMovingNoiseSlider)
      effect.params()[PP_SuperFilter::kNoiseAmount]->setValue(noise += 0.001);
    effect.set_preview_mode(preview);
    effect.process();
  }
  std::fflush(stdout);
  state.SetLabel(std::string(preview ? "preview " : "full size ") +
                 std::to_string(preview ? benchImage().preview.width : benchImage().width) + "x" +
                 std::to_string(preview ? benchImage().preview.height : benchImage().height) +
                 ", " + kSettingsNames[settings] + ", " +
                 std::to_string(threads ? threads : int(std::thread::hardware_concurrency())) +
                 " thread(s)");
  foundation::setParallelThreadCount(0);
  foundation::setParallelThreadCount(0);
}

void previews(benchmark::internal::Benchmark* b) {
  for (int threads : {1, 0})
    for (int settings : {kDefaults, kTypical, kWithNoiseReduction, kMovingNoiseSlider})
      b->Args({settings, 1, threads});
}

void fullSize(benchmark::internal::Benchmark* b) {
  for (int threads : {1, 0})
    for (int settings : {kDefaults, kTypical, kWithNoiseReduction})
      b->Args({settings, 0, threads});
}

} // namespace

BENCHMARK(BM_Adjustments)
    ->Name("Preview")
    ->ArgNames({"settings", "preview", "threads"})
    ->Apply(previews)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);
BENCHMARK(BM_Adjustments)
    ->Name("FullSize")
    ->ArgNames({"settings", "preview", "threads"})
    ->Apply(fullSize)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

BENCHMARK_MAIN();
