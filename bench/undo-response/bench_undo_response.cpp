// Undo and redo of an apply, from the click until the canvas shows the photo they bring back
// and the whole window has been painted again (the effect strip's cells too): on a 6000 by
// 4000 photo beside a control of 800 by 600, which the canvas shows at its own size. The
// canvas and the strip draw reduced copies, so the ratio stays far below the photos' 50 to 1
// in pixels. Then the histogram of a photo beside a copy of its bytes. Run by hand:
// bench_undo_response [--benchmark_filter=...]
#include "../common/WindowBench.h"
#include "app/HistogramTables.h"
#include "app/LXDocumentController.h"
#include "app/QuillframeViewController.h"
#include "canvas/QVImageView.h"
#include "engine/PostProcessesManager.h"
#include "platform/foundation/MainThread.h"
#include "platform/imageio/ImageDestination.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

QTemporaryDir* home = nullptr;

bool runUntil(const std::function<bool()>& done, double seconds = 120) {
  return foundation::MainThread::runUntil(done, seconds);
}

std::string makePhoto(int width, int height) {
  const std::string path = home->path().toStdString() + "/photo-" + std::to_string(width) + ".jpg";
  writeGrainyPhoto(path, width, height);
  return path;
}

QRgb shownMiddle(QuillframeViewController& main) {
  const QImage shot = main.imageView()->grab().toImage();
  return shot.pixel(shot.width() / 2, shot.height() / 2);
}

// The editor with `photo` open and "Invert Image" applied to it.
QuillframeViewController& openAndApply(const std::string& photo) {
  auto& controller = LXDocumentController::sharedDocumentController();
  controller.resetForTesting();
  controller.openUntitledDocumentAndDisplay(true);
  runUntil([&] { return controller.currentDocumentController()->isSplashViewShown(); });
  QuillframeViewController& main = *controller.currentDocumentController();
  main.openImageURL(photo);
  runUntil([&] { return main.image() && !main.isSplashViewShown(); });
  const graphics::NSImage* opened = main.image().get();
  main.selectPostProcess(
      PostProcessesManager::sharedPostProcessesManager().postProcessWithName("Invert Image"));
  runUntil([&] { return main.imageView()->previewImage() != nullptr; });
  main.generateImageForSelectedPostProcessOrPreset();
  runUntil([&] { return main.image().get() != opened; });
  return main;
}

// Seconds from `step` until the canvas shows `expected` and the window is painted.
double secondsUntilShown(QuillframeViewController& main, const std::function<void()>& step,
                         QRgb expected) {
  const auto start = Clock::now();
  step();
  runUntil([&] { return shownMiddle(main) == expected; });
  main.imageView()->window()->grab();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The mean seconds of an undo and of a redo on `photo`, over `rounds` of each.
double undoRedoSeconds(const std::string& photo, int rounds) {
  QuillframeViewController& main = openAndApply(photo);
  const QRgb inverted = shownMiddle(main);
  main.buttonUndoClick();
  runUntil([&] { return shownMiddle(main) != inverted; });
  const QRgb original = shownMiddle(main);
  main.buttonRedoClick();
  runUntil([&] { return shownMiddle(main) == inverted; });
  double seconds = 0;
  for (int round = 0; round < rounds; ++round) {
    seconds += secondsUntilShown(
        main, [&] { main.buttonUndoClick(); }, original);
    seconds += secondsUntilShown(
        main, [&] { main.buttonRedoClick(); }, inverted);
  }
  return seconds / (2 * rounds);
}

void BM_UndoRedoOfAnApply(benchmark::State& state) {
  const std::string large = makePhoto(6000, 4000), control = makePhoto(800, 600);
  double largeSeconds = 0, controlSeconds = 0;
  for (auto _ : state) {
    const double seconds = undoRedoSeconds(large, 3);
    largeSeconds += seconds;
    controlSeconds += undoRedoSeconds(control, 3);
    state.SetIterationTime(seconds);
  }
  const double runs = double(state.iterations());
  state.counters["large_s"] = largeSeconds / runs;
  state.counters["control_s"] = controlSeconds / runs;
  state.counters["ratio"] = largeSeconds / controlSeconds;
}
BENCHMARK(BM_UndoRedoOfAnApply)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// The histogram the window shows after each new photo, counted over a 24-megapixel photo,
// beside one plain copy of the same bytes.
void BM_HistogramOfAPhoto(benchmark::State& state) {
  constexpr int kWidth = 6000, kHeight = 4000;
  std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = uint8_t(i * 2654435761u >> 24);
  const auto image = graphics::Image::create(kWidth, kHeight, graphics::PixelLayout::XRGB8,
                                             size_t(kWidth) * 4, pixels);
  std::vector<uint8_t> copy(pixels.size());
  double counting = 0, copying = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    benchmark::DoNotOptimize(app::HistogramTables::build(*image));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    counting += seconds;
    start = Clock::now();
    std::memcpy(copy.data(), image->row(0), pixels.size());
    benchmark::ClobberMemory();
    copying += std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
  }
  state.counters["ratio_to_a_copy"] = counting / copying;
}
BENCHMARK(BM_HistogramOfAPhoto)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  QTemporaryDir folder;
  home = &folder;
  usePrivateFolders(folder, true);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  LXDocumentController::sharedDocumentController().resetForTesting();
  return 0;
}
