/*
 * Shows nine sample panels in one window, or renders that window to a PNG and exits when
 * --screenshot is given. The panel builders start animations at the current clock time, so the
 * stopped clock must be installed before the window is built and moved on only afterwards. Pending
 * main-thread work is then run before and after showing the window, so the picture is taken with
 * that work done.
 */
#include "GalleryPanels.h"

#include "platform/appkit/Window.h"
#include "platform/foundation/MainThread.h"

#include <QApplication>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace appkit;

namespace {

// The gallery runs on a clock of its own, stopped half way through every animation, so
// the picture is the same on every run.
double g_galleryTime = 0;

std::unique_ptr<Window> buildGalleryWindow() {
  const double panelWidth = 300, panelHeight = 220, gap = 12;
  const Size content{3 * panelWidth + 4 * gap, 3 * panelHeight + 4 * gap};
  auto window = std::make_unique<Window>(Rect(80, 80, content.width, content.height),
                                         Window::Titled | Window::Closable);
  window->setTitle("AppKit-like layer gallery");
  window->setBackgroundColor({0.86, 0.87, 0.9, 1});
  using Builder = View* (*)(const Rect&);
  const Builder rows[3][3] = {
      {gallery::geometryPanel, gallery::threePartPanel, gallery::ninePartPanel},
      {gallery::pathsPanel, gallery::fillsPanel, gallery::layersPanel},
      {gallery::cursorsPanel, gallery::imageViewsPanel, gallery::textPanel}};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      // Row 0 is the top row although y grows upward: with a content height of 708 it starts at
      // 708 - 232 = 476 and ends 12 below the top edge, while row 2 starts at 12.
      const Rect frame(gap + column * (panelWidth + gap),
                       content.height - (row + 1) * (panelHeight + gap), panelWidth, panelHeight);
      window->contentView()->addSubview(rows[row][column](frame));
    }
  }
  return window;
}

int usage() {
  std::fprintf(stderr, "usage: appkit-gallery [--screenshot FILE]\n");
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  std::string screenshot;
  for (int i = 1; i < argc; ++i) {
    // A --screenshot without a file name after it falls through to the usage message.
    if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc)
      screenshot = argv[++i];
    else
      return usage();
  }
  // A screenshot needs no display.
  if (!screenshot.empty() && !std::getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt picks its platform plug-in while this is constructed, so the variable above has to be set
  // first; a value already in the environment wins.
  QApplication app(argc, argv);
  foundation::MainThread::setClockForTesting([] { return g_galleryTime; });

  std::unique_ptr<Window> window = buildGalleryWindow();
  g_galleryTime = 0.5;
  foundation::MainThread::processPending();
  window->show();
  QApplication::processEvents();
  foundation::MainThread::processPending();

  if (screenshot.empty()) return app.exec();
  const QPixmap picture = window->grab();
  if (!picture.save(QString::fromStdString(screenshot), "PNG")) {
    std::fprintf(stderr, "appkit-gallery: cannot write %s\n", screenshot.c_str());
    return 1;
  }
  std::printf("wrote %s (%d × %d)\n", screenshot.c_str(), picture.width(), picture.height());
  return 0;
}
