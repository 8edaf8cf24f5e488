#pragma once

#include "app/LXDocumentController.h"
#include "app/MyDocument.h"
#include "app/QuillframeViewController.h"
#include "engine/PostProcessesManager.h"
#include "kernels/WorkingImage.h"
#include "platform/appkit/AnimationDriver.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/SizeLimits.h"
#include "platform/services/QVSPluginModeManager.h"
#include "support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace apptest {

// A photo of `width` by `height` pixels: a horizontal ramp, so orientation shows.
inline graphics::ImageRef rampBitmap(int width, int height) {
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
      p[0] = uint8_t(x * 255 / std::max(1, width - 1));
      p[1] = 90;
      p[2] = uint8_t(y * 255 / std::max(1, height - 1));
      p[3] = 255;
    }
  return graphics::Image::create(width, height, graphics::PixelLayout::RGBX8, size_t(width) * 4,
                                 std::move(pixels));
}

inline std::string writePhoto(const testsupport::TempDir& dir, const std::string& name, int width,
                              int height, const std::string& type = "public.jpeg",
                              const foundation::Value& properties = {}) {
  std::string path = dir.file(name);
  auto destination = imageio::ImageDestination::createWithPath(path, type);
  destination->addImage(rampBitmap(width, height), properties);
  EXPECT_TRUE(destination->finalize());
  return path;
}

inline std::string writeText(const testsupport::TempDir& dir, const std::string& name,
                             const std::string& text) {
  std::string path = dir.file(name);
  std::ofstream(path) << text;
  return path;
}

// The File menu's item with this title, as the user finds it; null when there is none.
// The alpha of each pixel of the file at `path`, in rows.
inline std::vector<uint8_t> alphasOf(const std::string& path) {
  auto source = imageio::ImageSource::createWithPath(path);
  graphics::ImageRef image = source ? source->imageAtIndex(0) : nullptr;
  graphics::ImageRef rgba = image ? image->converted(graphics::PixelLayout::RGBA8) : nullptr;
  std::vector<uint8_t> alphas;
  for (int y = 0; rgba && y < rgba->height(); ++y)
    for (int x = 0; x < rgba->width(); ++x)
      alphas.push_back(rgba->row(y)[x * 4 + 3]);
  return alphas;
}

inline QAction* fileMenuItem(const QString& title) {
  for (QAction* item : QuillframeViewController::fileMenu()->actions())
    if (item->text() == title) return item;
  return nullptr;
}

// The application as it runs after launch, with a fresh document controller state, user
// defaults in the test's folder, and the process end recorded instead of happening.
class AppFixture : public ::testing::Test {
protected:
  AppFixture() {
    foundation::UserDefaults::standardUserDefaults().resetForTesting();
    services::QVSPluginModeManager::sharedManager().resetForTesting();
    QuillframeViewController::setProcessExitHandler(
        [this](int status) { exits.push_back(status); });
    LXDocumentController::setTerminationHandler([this] { ++terminations; });
    // Leaving the crop tool with changes asks modally: tests answer "No" unless they say.
    QuillframeViewController::setTransformChangesPrompt([] { return 0; });
    QuillframeViewController::setAdjustmentChangesPrompt([] { return 0; });
  }
  ~AppFixture() override {
    controller().resetForTesting();
    settle();
    QuillframeViewController::setProcessExitHandler(nullptr);
    LXDocumentController::setTerminationHandler(nullptr);
    QuillframeViewController::setTransformChangesPrompt(nullptr);
    QuillframeViewController::setAdjustmentChangesPrompt(nullptr);
    imageio::setWorkingImagePixelsForTesting(0);
    PostProcessesManager::sharedPostProcessesManager().workingImage().setPreviewQuality(
        previewQuality_);
  }

  static LXDocumentController& controller() {
    return LXDocumentController::sharedDocumentController();
  }
  QuillframeViewController* window() { return controller().currentDocumentController(); }

  // Runs queued calls and Qt events until `done` holds. The time limit only guards against a
  // hang: a busy machine may take many times as long as an idle one to get there.
  static bool runUntil(const std::function<bool()>& done, double seconds = 30) {
    return foundation::MainThread::runUntil(done, seconds);
  }
  // Runs the event loop until the animations the last steps started (panels sliding in or
  // out, the photo fitting, fades) have ended: where things come to rest is what a test
  // checks, however slowly a busy machine gets there.
  static bool waitForAnimations(double seconds = 30) {
    // Events already posted (a resize, a layout) start their animations first.
    foundation::MainThread::processPending();
    QApplication::processEvents();
    return runUntil([] { return !appkit::AnimationDriver::shared().isRunning(); }, seconds);
  }
  // Lets the deferred steps of the last action run.
  static void settle() {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(60);
    while (std::chrono::steady_clock::now() < until) {
      foundation::MainThread::processPending();
      QApplication::processEvents();
    }
  }

  // Answers the window's alert with the button titled `title`; false without one.
  bool answerAlert(const std::string& title) {
    QMessageBox* alert = window() ? window()->currentAlert() : nullptr;
    if (!alert) return false;
    for (QAbstractButton* button : alert->buttons()) {
      if (button->text().toStdString() != title) continue;
      button->click();
      settle();
      return true;
    }
    return false;
  }
  std::string alertText() {
    QMessageBox* alert = window() ? window()->currentAlert() : nullptr;
    return alert && alert->isVisible() ? alert->text().toStdString() : "";
  }

  testsupport::TempDir dir;
  int32_t previewQuality_ =
      PostProcessesManager::sharedPostProcessesManager().workingImage().previewQuality();
  std::vector<int> exits;
  int terminations = 0;
};

} // namespace apptest
