/*
 * Draws the effect browser offscreen with the real effects catalogue and saves three pictures of
 * it: the effects strip, the presets tab with a dialog, and the strip slid away. One browser goes
 * through the three states in turn, so each picture builds on the state the last one left.
 * Thumbnails and slides finish over time, so the test runs the main loop before it grabs the
 * window. Without the folder variable the test is skipped.
 */
#include "appkit/AppKitTestSupport.h"
#include "support/TempDir.h"

#include "app/SelectPostProcessViewController.h"
#include "app/SelectPostProcessViewControllerOwner.h"
#include "engine/CustomPreset.h"
#include "engine/CustomPresetsManager.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "kit/QVTableView.h"
#include "kit/QVTableViewCell.h"
#include "platform/appkit/AnimationDriver.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/MainThread.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using appkit::Rect;

// The slides and fades the last steps started have ended.
void waitForAnimations() {
  // Events already posted are delivered first, so that an animation they start is running by the
  // time the driver is asked.
  QCoreApplication::processEvents();
  foundation::MainThread::runUntil([] { return !appkit::AnimationDriver::shared().isRunning(); },
                                   30);
}

// The browser asks its owner for the photo and the content view, and those two are real here. The
// other answers are null or do nothing, as in a host without canvas, spinner or frame.
class Owner : public SelectPostProcessViewControllerOwner {
public:
  ImagePtr image() override { return photo; }
  QVImageView* imageView() override { return nullptr; }
  appkit::View* contentView() override { return content; }
  void selectPostProcess(PostProcess*) override {}
  void selectPreset(std::shared_ptr<CustomPreset>) override {}
  void setTool(int) override {}
  void validateUndoRedoButtonsState() override {}
  void newTabSelected(unsigned) override {}
  PostProcess* currentFrameEffect() override { return nullptr; }
  void frameButtonClick() override {}
  void showEffectsSidebar() override {}
  void slidersDidChange() override {}
  appkit::View* effectCenterProgress() override { return nullptr; }
  appkit::View* spinnerBackground() override { return nullptr; }
  void setEffectCenterProgressSpinning(bool) override {}

  ImagePtr photo;
  appkit::View* content = nullptr;
};

// A small landscape: sky, hills and a sun, so that looks have something to work on.
std::shared_ptr<graphics::NSImage> landscape() {
  return appkit::imageWithSize({480, 360}, false, [](appkit::GraphicsContext& context) {
    for (int band = 0; band < 36; ++band) {
      // Dividing by 35 rather than 36 lets t reach exactly 1 in the last band, so the colour runs
      // its full range.
      const double t = band / 35.0;
      context.setFillColor({0.35 + 0.45 * t, 0.55 + 0.3 * t, 0.85, 1});
      // Bands start 10 apart but are 11 high; the overlap of one leaves no seam between them.
      context.fillRect(Rect(0, 360 * band / 36.0, 480, 11));
    }
    context.setFillColor({0.98, 0.85, 0.3, 1});
    context.fillRect(Rect(330, 250, 60, 60));
    for (int x = 0; x < 480; x += 4) {
      // The height stays between 50 and 190, below the sun, which starts at 250.
      const double h = 120 + 50 * std::sin(x / 60.0) + 20 * std::cos(x / 23.0);
      context.setFillColor({0.2, 0.45 + 0.1 * std::sin(x / 40.0), 0.2, 1});
      context.fillRect(Rect(x, 0, 4, h));
    }
  });
}

// The browser with live thumbnails of the real catalogue, written as "browser.png" into
// LUMI_APP_SCREENSHOT_DIR for a person to look at.
TEST(BrowserScreenshot, StripWithThumbnails) {
  const char* folder = std::getenv("LUMI_APP_SCREENSHOT_DIR");
  // The skip leaves the test here, so the folder is not null further down.
  if (!folder) GTEST_SKIP() << "set LUMI_APP_SCREENSHOT_DIR to write the picture";
  testsupport::TempDir data;
  CustomPresetsManager presets(data.path().string());
  PostProcessesManager manager;
  appkit::Window window(Rect(0, 0, 1100, 520), appkit::Window::Borderless);
  window.setBackgroundColor({0.12, 0.12, 0.12, 1});
  Owner owner;
  owner.photo = landscape();
  owner.content = window.contentView();
  // The manager needs the photo before the browser asks it for thumbnails.
  manager.setOriginalImage(owner.photo);
  {
    // The inner block ends the browser before the manager is told to cancel, and before the owner
    // and presets it refers to are gone.
    SelectPostProcessViewController browser(manager, presets);
    browser.setOwner(&owner);
    browser.view()->setFrame(Rect(0, 0, 1100, browser.view()->frame().size.height));
    window.contentView()->addSubview(browser.view());
    browser.reloadEffectsTableView();
    window.orderFront();
    // With fewer than four effects the wait asks for just those; for an empty strip it ends at
    // once.
    const int64_t wanted = std::min<int64_t>(4, browser.numberOfColumns());
    const bool rendered = foundation::MainThread::runUntil(
        [&] {
          for (int64_t i = 0; i < wanted; ++i)
            if (!browser.currentList()[size_t(i)]->previewImage()) return false;
          return true;
        },
        120);
    EXPECT_TRUE(rendered);
    browser.qvTableView(*browser.postProcessesTableView(), 1);
    waitForAnimations();
    const QImage shot = window.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QString::fromStdString(std::string(folder) + "/browser.png")));

    // The presets tab with the rename dialog over the window.
    for (const char* name : {"Warm evening", "Faded film", "Crisp"}) {
      // A preset with an empty array is enough, since only its name and picture are shown.
      auto preset = std::make_shared<CustomPreset>(foundation::Array{}, name);
      preset->setPreviewImage(appkit::imageWithColor({176, 132}, {0.5, 0.3, 0.2, 1}));
      presets.addPreset(preset);
    }
    browser.selectTab(SelectPostProcessViewController::PresetsTab);
    browser.qvTableView(*browser.postProcessesTableView(), 0);
    auto* cell = static_cast<kit::QVTableViewCell*>(browser.cellForColumnAtIndex(1));
    browser.editButtonClickInTableViewCell(*cell);
    // Another preset is already called this, so the OK click is refused and the dialog stays up
    // with its message for the picture.
    browser.presetNameTextField()->setString("Crisp");
    browser.currentDialog()->okButtonClick();
    waitForAnimations();
    const QImage dialogShot = window.grab().toImage();
    EXPECT_TRUE(
        dialogShot.save(QString::fromStdString(std::string(folder) + "/browser-presets.png")));
    // The dialog would otherwise cover the next picture too.
    browser.closeCurrentDialog();

    // The strip slid away: the controls band stays in sight.
    browser.hidePostProcessesButtonClick();
    waitForAnimations();
    const QImage hiddenShot = window.grab().toImage();
    EXPECT_TRUE(
        hiddenShot.save(QString::fromStdString(std::string(folder) + "/browser-hidden.png")));
  }
  // Effects beyond the first four may still be waiting for thumbnails, so the rest is cancelled
  // while the manager is alive.
  manager.cancelGeneratingPreview();
}

} // namespace
