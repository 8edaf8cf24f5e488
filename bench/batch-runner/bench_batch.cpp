// usage: bench_batch [--files-in-flight N] LOOK OUTPUT-FOLDER PHOTO...
// Runs the batch processor over the photos with the catalogue entry LOOK, writing JPEGs
// into OUTPUT-FOLDER, the way the batch window does; prints the seconds it took.
#include "../common/WindowBench.h"
#include "app/BatchProcessor.h"
#include "app/QuillframeViewController.h"
#include "engine/DetachedRender.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "platform/foundation/MainThread.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <QApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

// Standard output gets the elapsed seconds on success, while complaints go to standard error. The
// exit code is 2 for wrong arguments or an unknown look, 1 when a photo failed or no summary
// arrived, and 0 otherwise.
int main(int argc, char** argv) {
  QTemporaryDir home;
  // This has to come before QApplication is constructed, because Qt picks its platform plugin from
  // QT_QPA_PLATFORM at that point.
  usePrivateFolders(home);
  QApplication app(argc, argv);

  std::vector<std::string> arguments(argv + 1, argv + argc);
  size_t filesInFlight = 0;
  // The option counts only in first place. Erasing it with its number leaves the look at 0, the
  // folder at 1 and the photos from 2 on, so "--files-in-flight 4 Sepia out a.jpg" shrinks from
  // five arguments to three.
  if (arguments.size() > 1 && arguments[0] == "--files-in-flight") {
    filesInFlight = size_t(std::atoi(arguments[1].c_str()));
    arguments.erase(arguments.begin(), arguments.begin() + 2);
  }
  if (arguments.size() < 3) {
    std::fprintf(stderr, "usage: bench_batch [--files-in-flight N] LOOK OUTPUT-FOLDER PHOTO...\n");
    return 2;
  }
  auto& engine = PostProcessesManager::sharedPostProcessesManager();
  PostProcess* look = engine.postProcessWithName(arguments[0]);
  if (!look) {
    std::fprintf(stderr, "bench_batch: no look named %s\n", arguments[0].c_str());
    return 2;
  }
  engine.setGeneratingOn(false);
  // As the editor's own callback: each file renders with effect objects of its own.
  const DetachedRender render(*look);
  // Holds `render` by reference, as the file render below does, so `render` must outlive the
  // processor; being declared first, it is destroyed last. A photo that yields no image is passed
  // on as null without rendering.
  app::BatchImageProcessBlock block = [&render](const app::BatchImageRequest& request) {
    auto image = QuillframeViewController::croppedImageFromUrl(request.url, request.size, false);
    return image ? render.render(image) : image;
  };
  app::BatchProcessor processor(block);
  processor.setFileRender([&render](StreamedPhoto& photo, const std::string& output,
                                    const std::string& type, const foundation::Value& properties,
                                    foundation::Error* error) {
    return render.renderInto(photo, output, type, properties, error);
  });
  processor.setFilesInFlight(filesInFlight);
  std::optional<app::BatchProcessor::Summary> summary;
  // The clock starts after the engine, the look and the processor are set up, so only the batch
  // itself is timed.
  const auto start = std::chrono::steady_clock::now();
  processor.start(std::vector<std::string>(arguments.begin() + 2, arguments.end()), arguments[1],
                  imageio::kTypeJPEG, nullptr,
                  [&](const app::BatchProcessor::Summary& done) { summary = done; });
  // The completion callback fills `summary`, which ends this wait. If the wait gives up first,
  // `summary` stays empty and counts as a failure below.
  foundation::MainThread::runUntil([&] { return summary.has_value(); }, 3600);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!summary || !summary->failed.empty()) {
    std::fprintf(stderr, "bench_batch: %zu files failed\n", summary ? summary->failed.size() : 0);
    return 1;
  }
  std::printf("%.3f\n", seconds);
  return 0;
}
