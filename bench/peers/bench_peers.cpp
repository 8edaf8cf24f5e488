// Times our renders and OpenCV's nearest operations on the same 24-megapixel picture, in
// the same run, on one thread and on all, then prints each ratio (ours ÷ OpenCV):
//   Invert Image       bitwise_not
//   Sepia              transform (4 x 4 colour matrix)
//   Blur (Gaussian)    GaussianBlur with the taps "Blur" uses at its default Amount
//   Horizontal Blur    blur (box) of the same width
//   preview building   resize INTER_AREA to the preview size
// On a shared machine absolute times wander; the ratios of one run are what to compare.
#include "effects/PP_Blur.h"
#include "effects/RegisterEffects.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "kernels/WorkingImage.h"
#include "platform/foundation/ParallelRows.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/NSImage.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

std::vector<uint8_t> photoBytes() {
  std::vector<uint8_t> bytes(size_t(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = bytes.data() + (size_t(y) * kWidth + x) * 4;
      p[0] = 255;
      p[1] = uint8_t(x * 255 / kWidth);
      p[2] = uint8_t(y * 255 / kHeight);
      p[3] = uint8_t((x * 7 + y * 13) & 255);
    }
  return bytes;
}

PostProcess::ImagePtr photo() {
  auto image = graphics::Image::create(kWidth, kHeight, graphics::PixelLayout::XRGB8,
                                       size_t(kWidth) * 4, photoBytes());
  return graphics::NSImage::imageWithCGImage(image);
}

const cv::Mat& photoMat() {
  static const std::vector<uint8_t> bytes = photoBytes();
  static const cv::Mat mat(kHeight, kWidth, CV_8UC4, const_cast<uint8_t*>(bytes.data()));
  return mat;
}

int threadsOf(const benchmark::State& state) {
  return state.range(0) > 0 ? int(state.range(0))
                            : int(std::max(1u, std::thread::hardware_concurrency()));
}

void setOurThreads(int threads) {
  foundation::setParallelThreadCount(threads);
  foundation::setParallelThreadCount(threads);
}

// A full-size render of the catalogue entry, again and again on the working image.
void runOurs(benchmark::State& state, const char* name) {
  static bool registered = false;
  if (!registered) registerAllEffects();
  registered = true;
  setOurThreads(threadsOf(state));
  PostProcess* look = PostProcessesManager::sharedPostProcessesManager().postProcessWithName(name);
  if (!look) {
    state.SkipWithError("no such entry");
    return;
  }
  look->global_clean();
  look->prepare(photo());
  look->set_silent_mode(true);
  look->setIsSmallPreview(false);
  if (!look->pre_init()) {
    state.SkipWithError("no working image");
    return;
  }
  for (auto _ : state) {
    look->set_preview_mode(false);
    look->process();
  }
  look->global_clean();
  setOurThreads(0);
}

void runOpenCV(benchmark::State& state, void (*operation)(const cv::Mat&, cv::Mat&)) {
  cv::setNumThreads(threadsOf(state));
  const cv::Mat& source = photoMat();
  cv::Mat result;
  for (auto _ : state) {
    operation(source, result);
    benchmark::DoNotOptimize(result.data);
  }
  cv::setNumThreads(-1);
}

// The Gaussian radius and taps "Blur" uses at full size with its default Amount.
int defaultGaussianRadius() {
  return int(double(kWidth) * 12.0 / 1000.0);
}
// The box radius "Horizontal Blur" uses with its default Amount (0.5 inverted is 0.55).
int defaultBoxRadius() {
  return PP_Blur::boxRadius(kWidth, kHeight, 0.55);
}

void BM_Invert_Ours(benchmark::State& s) {
  runOurs(s, "Invert Image");
}
void BM_Invert_OpenCV(benchmark::State& s) {
  runOpenCV(s, [](const cv::Mat& in, cv::Mat& out) { cv::bitwise_not(in, out); });
}
void BM_Sepia_Ours(benchmark::State& s) {
  runOurs(s, "Sepia");
}
void BM_Sepia_OpenCV(benchmark::State& s) {
  runOpenCV(s, [](const cv::Mat& in, cv::Mat& out) {
    static const cv::Matx44f sepia(1, 0, 0, 0, 0, 0.393f, 0.769f, 0.189f, 0, 0.349f, 0.686f, 0.168f,
                                   0, 0.272f, 0.534f, 0.131f);
    cv::transform(in, out, sepia);
  });
}
void BM_GaussianBlur_Ours(benchmark::State& s) {
  runOurs(s, "Blur");
}
void BM_GaussianBlur_OpenCV(benchmark::State& s) {
  runOpenCV(s, [](const cv::Mat& in, cv::Mat& out) {
    // Our taps are exp(-k² c) normalised, c = 1 / (r² × 2.5066282746310002 × 0.25): the
    // Gaussian of sigma² = 1 / (2c), over the same 2r + 1 taps.
    const int r = defaultGaussianRadius();
    const double sigma = std::sqrt(double(r) * 2.5066282746310002 * double(r) * 0.25 / 2.0);
    cv::GaussianBlur(in, out, cv::Size(2 * r + 1, 2 * r + 1), sigma, sigma, cv::BORDER_REPLICATE);
  });
}
void BM_BoxBlur_Ours(benchmark::State& s) {
  runOurs(s, "Horizontal Blur");
}
void BM_BoxBlur_OpenCV(benchmark::State& s) {
  runOpenCV(s, [](const cv::Mat& in, cv::Mat& out) {
    const int r = defaultBoxRadius();
    cv::blur(in, out, cv::Size(2 * r + 1, 1));
  });
}
void BM_Preview_Ours(benchmark::State& s) {
  setOurThreads(threadsOf(s));
  const auto image = photo();
  WorkingImage working;
  for (auto _ : s) {
    working.clear();
    working.build(image);
  }
  working.clear();
  setOurThreads(0);
}
void BM_Preview_OpenCV(benchmark::State& s) {
  runOpenCV(s, [](const cv::Mat& in, cv::Mat& out) {
    const graphics::Size size = WorkingImage().previewSize();
    const double scale = std::min(size.width / kWidth, size.height / kHeight);
    cv::resize(in, out, cv::Size(int(kWidth * scale), int(kHeight * scale)), 0, 0, cv::INTER_AREA);
  });
}

#define PEER_PAIR(name)                                                                            \
  BENCHMARK(BM_##name##_Ours)                                                                      \
      ->ArgName("threads")                                                                         \
      ->Arg(1)                                                                                     \
      ->Arg(0)                                                                                     \
      ->Unit(benchmark::kMillisecond)                                                              \
      ->UseRealTime();                                                                             \
  BENCHMARK(BM_##name##_OpenCV)                                                                    \
      ->ArgName("threads")                                                                         \
      ->Arg(1)                                                                                     \
      ->Arg(0)                                                                                     \
      ->Unit(benchmark::kMillisecond)                                                              \
      ->UseRealTime()

PEER_PAIR(Invert);
PEER_PAIR(Sepia);
PEER_PAIR(GaussianBlur);
PEER_PAIR(BoxBlur);
PEER_PAIR(Preview);

// Shows every run as usual and remembers its time for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (!run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  void printRatios() const {
    std::printf("\nours / OpenCV (threads:0 = all cores)\n");
    for (const auto& [name, ours] : times_) {
      const size_t at = name.find("_Ours");
      if (at == std::string::npos) continue;
      std::string peer = name;
      peer.replace(at, 5, "_OpenCV");
      const auto found = times_.find(peer);
      if (found == times_.end() || found->second <= 0) continue;
      std::printf("  %-34s %7.2f x\n", name.c_str(), ours / found->second);
    }
  }

private:
  std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
