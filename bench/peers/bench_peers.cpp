// Times our renders and OpenCV's nearest operations on the same 24-megapixel picture, in
// the same run, on one thread and on all, then prints each ratio (ours ÷ OpenCV). Every row
// is named by what it runs. Both sides run once before timing starts: OpenCV then writes
// into a matrix already allocated and touched, as a caller reusing its output would; our
// renders run as every render does, making their result picture each time.
// On a shared machine absolute times wander: pin the process (taskset -c N) for the
// one-thread rows, repeat (--benchmark_repetitions=N; the ratios use each row's median)
// and compare the ratios of one run.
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

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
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

// One thread, or every thread each side uses by default.
struct Threads {
  bool one;
  const char* name;
};
constexpr Threads kThreadSettings[] = {{true, "1 thread"}, {false, "all threads"}};

// Our own thread setting for the run, restored to the default when it ends.
class OurThreads {
public:
  explicit OurThreads(Threads threads) { foundation::setParallelThreadCount(threads.one ? 1 : 0); }
  ~OurThreads() { foundation::setParallelThreadCount(0); }
};

// OpenCV's the same way: 1, or its default (a negative count restores it).
class OpenCVThreads {
public:
  explicit OpenCVThreads(Threads threads) { cv::setNumThreads(threads.one ? 1 : -1); }
  ~OpenCVThreads() { cv::setNumThreads(-1); }
};

// A full-size render of the catalogue entry, again and again on the working image, with
// its first parameter at `amount` when given.
void runOurs(benchmark::State& state, const std::string& name, std::optional<double> amount,
             Threads threads) {
  static const bool registered = (registerAllEffects(), true);
  (void)registered;
  const OurThreads setting(threads);
  PostProcess* look = PostProcessesManager::sharedPostProcessesManager().postProcessWithName(name);
  if (!look) {
    state.SkipWithError("no such entry");
    return;
  }
  PostProcessParameter* parameter = look->param_1();
  if (amount && parameter) parameter->setValue(*amount);
  look->global_clean();
  look->prepare(photo());
  look->set_silent_mode(true);
  look->setIsSmallPreview(false);
  if (!look->pre_init()) {
    state.SkipWithError("no working image");
    return;
  }
  look->set_preview_mode(false);
  look->process();
  for (auto _ : state) {
    look->set_preview_mode(false);
    look->process();
  }
  look->global_clean();
  if (parameter) parameter->setValue(parameter->default_value());
}

void runOursPreview(benchmark::State& state, Threads threads) {
  const OurThreads setting(threads);
  const auto image = photo();
  WorkingImage working;
  working.build(image);
  for (auto _ : state) {
    working.clear();
    working.build(image);
  }
  working.clear();
}

using PeerOperation = std::function<void(const cv::Mat&, cv::Mat&)>;

void runOpenCV(benchmark::State& state, const PeerOperation& operation, Threads threads) {
  const OpenCVThreads setting(threads);
  const cv::Mat& source = photoMat();
  cv::Mat result;
  operation(source, result);
  for (auto _ : state) {
    operation(source, result);
    benchmark::DoNotOptimize(result.data);
  }
}

// The Gaussian of our "Blur": radius trunc(width × Amount / 1000), taps exp(-k² c)
// normalised with c = 1 / (r² × 2.5066282746310002 × 0.25): sigma² = 1 / (2c).
int gaussianRadius(double amount) {
  return int(double(kWidth) * amount / 1000.0);
}
double gaussianSigma(int radius) {
  return std::sqrt(double(radius) * 2.5066282746310002 * double(radius) * 0.25 / 2.0);
}
// The box radius "Horizontal Blur" uses with its default Amount (0.5 inverted is 0.55).
int defaultBoxRadius() {
  return PP_Blur::boxRadius(kWidth, kHeight, 0.55);
}

std::string printed(const char* format, double a, double b = 0, double c = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// One of our renders and the peer operation nearest to it.
struct PeerPair {
  std::string ours;
  std::function<void(benchmark::State&, Threads)> runOurs;
  std::string peer;
  PeerOperation peerOperation;
};

PeerPair lookPair(const std::string& look, std::optional<double> amount, std::string peer,
                  PeerOperation operation) {
  const std::string name = amount ? look + printed(", Amount %g", *amount) : look;
  return {"ours " + name,
          [look, amount](benchmark::State& s, Threads t) { runOurs(s, look, amount, t); },
          "OpenCV " + std::move(peer), std::move(operation)};
}

PeerPair gaussianPair(double amount) {
  const int r = gaussianRadius(amount);
  const double sigma = gaussianSigma(r);
  return lookPair("Blur", amount,
                  printed("GaussianBlur %gx%g sigma %.2f", 2 * r + 1, 2 * r + 1, sigma),
                  [r, sigma](const cv::Mat& in, cv::Mat& out) {
                    cv::GaussianBlur(in, out, cv::Size(2 * r + 1, 2 * r + 1), sigma, sigma,
                                     cv::BORDER_REPLICATE);
                  });
}

std::vector<PeerPair> peerPairs() {
  const int box = defaultBoxRadius();
  const graphics::Size preview = WorkingImage().previewSize();
  const double scale = std::min(preview.width / kWidth, preview.height / kHeight);
  const cv::Size previewSize(int(kWidth * scale), int(kHeight * scale));
  return {
      lookPair("Invert Image", std::nullopt, "bitwise_not",
               [](const cv::Mat& in, cv::Mat& out) { cv::bitwise_not(in, out); }),
      lookPair("Sepia", std::nullopt, "transform (4x4 colour matrix)",
               [](const cv::Mat& in, cv::Mat& out) {
                 static const cv::Matx44f sepia(1, 0, 0, 0, 0, 0.393f, 0.769f, 0.189f, 0, 0.349f,
                                                0.686f, 0.168f, 0, 0.272f, 0.534f, 0.131f);
                 cv::transform(in, out, sepia);
               }),
      gaussianPair(12.0),
      gaussianPair(3.0),
      lookPair(
          "Horizontal Blur", std::nullopt, printed("blur (box) %gx1", 2 * box + 1),
          [box](const cv::Mat& in, cv::Mat& out) { cv::blur(in, out, cv::Size(2 * box + 1, 1)); }),
      {"ours preview building", runOursPreview,
       printed("OpenCV resize INTER_AREA to %gx%g", previewSize.width, previewSize.height),
       [previewSize](const cv::Mat& in, cv::Mat& out) {
         cv::resize(in, out, previewSize, 0, 0, cv::INTER_AREA);
       }},
  };
}

std::string rowName(const std::string& runs, Threads threads) {
  return runs + " / " + threads.name;
}

// Ours, then the peer, for each pair and thread setting; answers each ours row's peer row.
std::vector<std::pair<std::string, std::string>> registerPairs() {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const PeerPair& pair : peerPairs())
    for (const Threads threads : kThreadSettings) {
      const std::string ours = rowName(pair.ours, threads), peer = rowName(pair.peer, threads);
      benchmark::RegisterBenchmark(
          ours.c_str(), [run = pair.runOurs, threads](benchmark::State& s) { run(s, threads); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(peer.c_str(),
                                   [operation = pair.peerOperation, threads](benchmark::State& s) {
                                     runOpenCV(s, operation, threads);
                                   })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      rows.emplace_back(ours, peer);
    }
  return rows;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Shows every run as usual and remembers each repetition's time for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (!run.error_occurred && run.run_type == Run::RT_Iteration)
        times_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
  }
  void printRatios(const std::vector<std::pair<std::string, std::string>>& rows) const {
    std::printf("\nours / OpenCV (medians of each row's repetitions)\n");
    for (const auto& [ours, peer] : rows) {
      const auto ourTimes = times_.find(ours), peerTimes = times_.find(peer);
      if (ourTimes == times_.end() || peerTimes == times_.end()) continue;
      const double peerTime = median(peerTimes->second);
      if (peerTime <= 0) continue;
      std::printf("  %-58s %7.2f x  %s\n", ours.c_str(), median(ourTimes->second) / peerTime,
                  peer.c_str());
    }
  }

private:
  std::map<std::string, std::vector<double>> times_;
};

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const auto rows = registerPairs();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios(rows);
  benchmark::Shutdown();
  return 0;
}
