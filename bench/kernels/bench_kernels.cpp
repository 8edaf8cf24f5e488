// Megapixels per second of the blur kernels at a 24-megapixel photo (6000 x 4000) and
// at an 800 x 600 preview, on one core and on all cores.
//   bench_kernels --benchmark_filter=FastBlur
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kernels/FastBlur.h"
#include "kernels/GaussianBlur.h"
#include "kernels/Halftone.h"
#include "kernels/Texture.h"
#include "platform/foundation/ParallelRows.h"

namespace {

struct Size {
  int width, height;
};
// The benchmarks' first argument indexes this table, and blurArguments lists the indices 0 and 1
// by hand, so a new size has to be added there too.
constexpr Size kSizes[] = {{6000, 4000}, {800, 600}};

// The fixed seed gives the same bytes on each call, so runs and kernels are compared on equal
// input. At four bytes per pixel the large size takes 96,000,000 bytes.
std::vector<uint8_t> noiseImage(const Size& size) {
  std::vector<uint8_t> bytes(size_t(size.width) * size.height * 4);
  std::mt19937 generator(1);
  for (auto& b : bytes)
    b = uint8_t(generator());
  return bytes;
}

// Argument 0: size index, 1: radius, 2: 1 for one core, 0 for all cores.
Size configure(benchmark::State& state) {
  const Size size = kSizes[state.range(0)];
  // This setting outlasts the benchmark that makes it. Each benchmark therefore ends with
  // reportMegapixels, which puts it back to 0, all cores.
  foundation::setParallelThreadCount(state.range(2) == 1 ? 1 : 0);
  state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height) + " r" +
                 std::to_string(state.range(1)) + (state.range(2) == 1 ? " 1 core" : " all cores"));
  return size;
}

void reportMegapixels(benchmark::State& state, const Size& size) {
  // An iteration-invariant rate is multiplied by the iteration count and divided by the elapsed
  // time. The large size counts 24 per iteration, so iterations of 50 ms show as 480 MP/s.
  state.counters["MP/s"] = benchmark::Counter(double(size.width) * size.height / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  foundation::setParallelThreadCount(0);
}

void BM_FastBlurARGB(benchmark::State& state) {
  const Size size = configure(state);
  const std::vector<uint8_t> src = noiseImage(size);
  std::vector<uint8_t> dst(src.size());
  const int radius = int(state.range(1));
  // Source and destination rows are packed without padding, so one stride serves both: 24,000
  // bytes at a width of 6000.
  const int row = size.width * 4;
  for (auto _ : state) {
    fast_blur_argb(src.data(), dst.data(), size.width, size.height, row, row, radius, radius);
    // Makes the output count as used, so the compiler cannot drop the blur as dead work.
    benchmark::DoNotOptimize(dst.data());
  }
  reportMegapixels(state, size);
}

void BM_GaussianBlurARGB(benchmark::State& state) {
  const Size size = configure(state);
  const std::vector<uint8_t> src = noiseImage(size);
  std::vector<uint8_t> dst(src.size());
  const int radius = int(state.range(1));
  // Fetched before the loop so that obtaining the weights is not timed. The length passed with it
  // is 2 * radius + 1: 11 for radius 5 and 61 for radius 30.
  const float* kernel = GaussianBlur::sharedGaussianBlur().gaussianMatrixForRadius(radius);
  for (auto _ : state) {
    gaussianBlurARGB(src.data(), dst.data(), size.width, size.height, kernel, 2 * radius + 1, 1);
    benchmark::DoNotOptimize(dst.data());
  }
  reportMegapixels(state, size);
}

// The per-pixel passes as an effect run drives them: pass 0 over every pixel, then
// pass 1; on all cores each pass is split into row bands with a barrier between.
void BM_GaussianPasses(benchmark::State& state) {
  const Size size = configure(state);
  const std::vector<uint8_t> image = noiseImage(size);
  // Carries the first pass's result to the second. It is allocated once, outside the timed loop,
  // overwritten in each iteration, and must be released with tex_free after the last one.
  tex_t* texture = tex_create_empty(size.width, size.height, 4);
  const uint64_t radius = uint64_t(state.range(1));
  GaussianBlur& blur = GaussianBlur::sharedGaussianBlur();
  std::vector<pixel_t> out(size_t(size.width) * size.height);
  for (auto _ : state) {
    foundation::runInRowBands(size.height, 16, size.width, [&](int first, int end) {
      for (int y = first; y < end; ++y)
        for (int x = 0; x < size.width; ++x)
          blur.gaussianBlurFirstPassForData(image.data(), texture, radius, 1, x, y);
    });
    foundation::runInRowBands(size.height, 16, size.width, [&](int first, int end) {
      for (int y = first; y < end; ++y)
        for (int x = 0; x < size.width; ++x)
          out[size_t(y) * size.width + x] =
              blur.gaussianBlurSecondPassForTexture(texture, radius, 1, x, y);
    });
    benchmark::DoNotOptimize(out.data());
  }
  tex_free(texture);
  reportMegapixels(state, size);
}

// The three-screen dot halftone; the radius argument is in tenths of a pixel.
void BM_ColorHalftone(benchmark::State& state) {
  const Size size = configure(state);
  const std::vector<uint8_t> src = noiseImage(size);
  std::vector<uint8_t> dst(src.size());
  // Benchmark arguments are integers, hence the tenths: 15 gives a radius of 1.5 and 20 gives 2.0,
  // though the label shows r15 and r20.
  const float radius = float(state.range(1)) / 10.0f;
  for (auto _ : state) {
    color_halftone(src.data(), dst.data(), size.width, size.height, radius);
    benchmark::DoNotOptimize(dst.data());
  }
  reportMegapixels(state, size);
}

// Registers every combination of size, radius and core setting: three radii make 12 runs, one
// makes 4. The order within Args must match the state.range indices that configure reads.
void blurArguments(benchmark::internal::Benchmark* b, std::initializer_list<int64_t> radii) {
  for (int64_t sizeIndex : {0, 1})
    for (int64_t radius : radii)
      for (int64_t oneCore : {1, 0})
        b->Args({sizeIndex, radius, oneCore});
  // Real time is what matters here, since CPU time is by default that of the main thread and would
  // leave out work done on other threads. The MP/s rate follows the same clock.
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_FastBlurARGB)->Apply([](auto* b) { blurArguments(b, {1, 10, 100}); });
BENCHMARK(BM_GaussianBlurARGB)->Apply([](auto* b) { blurArguments(b, {5, 30}); });
BENCHMARK(BM_ColorHalftone)->Apply([](auto* b) { blurArguments(b, {15, 20}); });
BENCHMARK(BM_GaussianPasses)->Apply([](auto* b) { blurArguments(b, {10}); });

} // namespace

BENCHMARK_MAIN();
