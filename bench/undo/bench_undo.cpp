// usage: bench_undo [PHOTO] [STEPS]   (PHOTO "" makes one)
// Opens PHOTO (else a 6000 × 4000 JPEG made here) in the editor, applies STEPS looks
// (20 by default) one after another as a user would, then undoes and redoes them all.
// Prints the process's resident memory after the first and the last step and the slowest
// undo and redo.
#include "../common/WindowBench.h"
#include "app/LXDocumentController.h"
#include "app/QuillframeViewController.h"
#include "canvas/QVImageView.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UndoManager.h"
#include "platform/imageio/ImageDestination.h"

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double residentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGE_SIZE)) / 1e6;
}

void settle(int milliseconds) {
  const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (Clock::now() < until) {
    foundation::MainThread::processPending();
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool runUntil(const std::function<bool()>& done, double seconds = 120) {
  return foundation::MainThread::runUntil(done, seconds);
}

std::string makePhoto(const std::string& folder) {
  const std::string path = folder + "/photo.jpg";
  writeGrainyPhoto(path, 6000, 4000);
  return path;
}

// Runs `step` and returns the seconds until the photo shown changed.
double timed(QuillframeViewController& main, const std::function<void()>& step) {
  const graphics::NSImage* before = main.image().get();
  const auto start = Clock::now();
  step();
  runUntil([&] { return main.image().get() != before; });
  return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  // A cache folder that cannot be made keeps the history's swap in memory, to compare with.
  usePrivateFolders(home, true);
  QApplication app(argc, argv);
  const std::string photo = argc > 1 && argv[1][0] ? argv[1] : makePhoto(home.path().toStdString());
  const int steps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;

  auto& controller = LXDocumentController::sharedDocumentController();
  controller.openUntitledDocumentAndDisplay(true);
  runUntil([&] { return controller.currentDocumentController()->isSplashViewShown(); });
  QuillframeViewController& main = *controller.currentDocumentController();
  main.openImageURL(photo);
  runUntil([&] { return main.image() && !main.isSplashViewShown(); });
  settle(500);
  const double opened = residentMegabytes();

  auto& engine = PostProcessesManager::sharedPostProcessesManager();
  const char* looks[] = {"Sepia", "Invert Image", "Black and White"};
  double afterFirst = 0, applySeconds = 0;
  for (int i = 0; i < steps; ++i) {
    PostProcess* look = engine.postProcessWithName(looks[i % 3]);
    main.selectPostProcess(look);
    runUntil([&] { return main.imageView()->previewImage() != nullptr; });
    applySeconds += timed(main, [&] { main.generateImageForSelectedPostProcessOrPreset(); });
    settle(300); // the replaced photo goes out of memory in the background
    if (i == 0) afterFirst = residentMegabytes();
  }
  settle(1000);
  const double afterLast = residentMegabytes();

  // The tool switches between the looks are steps of their own: every step is undone and
  // redone, and those that brought a photo back count. Sorted, slowest last.
  auto timesOf = [&](bool backwards) {
    foundation::UndoManager& history = *main.undoManager();
    std::vector<double> times;
    while (backwards ? history.canUndo() : history.canRedo()) {
      const graphics::NSImage* before = main.image().get();
      const auto start = Clock::now();
      backwards ? history.undo() : history.redo();
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      if (main.image().get() != before) times.push_back(seconds);
      settle(50);
    }
    std::sort(times.begin(), times.end());
    if (times.empty()) times.push_back(0);
    return times;
  };
  const std::vector<double> undos = timesOf(true);
  const std::vector<double> redos = timesOf(false);
  std::printf("resident after opening      %8.0f MB\n", opened);
  std::printf("resident after 1 step       %8.0f MB\n", afterFirst);
  std::printf("resident after %2d steps     %8.0f MB   (%.2fx step 1)\n", steps, afterLast,
              afterLast / afterFirst);
  std::printf("resident after undo/redo    %8.0f MB\n", residentMegabytes());
  std::printf("mean apply                  %8.3f s\n", applySeconds / steps);
  std::printf("slowest undo                %8.3f s   (median %.3f s)\n", undos.back(),
              undos[undos.size() / 2]);
  std::printf("slowest redo                %8.3f s   (median %.3f s)\n", redos.back(),
              redos[redos.size() / 2]);
  controller.resetForTesting();
  settle(100);
  return 0;
}
