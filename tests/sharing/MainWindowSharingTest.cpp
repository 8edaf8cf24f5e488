/*
 * Tests sharing from the application's main window: the popover of targets, the share dialog, the
 * SmugMug window, the File menu items and e-mail from an edited photo. Most tests open a photo,
 * pick a target through sharingItemClicked() and wait for the share window to get its panel. If an
 * effect or preset is being previewed, the window remembers the target, renders the picture at
 * full size and only then opens the share window. The fixture replaces process-wide services, such
 * as notices, reachability and screen height, and puts them back afterwards.
 */
#include "FakeMailTool.h"
#include "SharingTestSupport.h"
#include "app/AppTestSupport.h"

#include "sharing/QVMailViewController.h"
#include "sharing/ShareWindowRegistration.h"
#include "sharing/SharingWindowController.h"
#include "sharing/SmugMugUploadWindow.h"

#include "canvas/QVImageView.h"
#include "engine/CustomPreset.h"
#include "engine/CustomPresetStep.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "kit/QVButton.h"
#include "kit/QVLXPopoverView.h"
#include "platform/foundation/PrivateTempFolder.h"
#include "platform/imageio/ImageSource.h"
#include "platform/services/QVSPluginModeManager.h"
#include "web/ServiceEndpoints.h"

#include <QAction>
#include <QDir>
#include <QMenu>

#include <cstdlib>
#include <filesystem>

namespace {

using sharing::SharingService;
using sharing::SharingWindowController;

// The network is reported as reachable whatever the machine's state, and the screen as 1200 points
// high, which selects the full-size share layout.
class MainWindowSharingTest : public apptest::AppFixture {
protected:
  MainWindowSharingTest() {
    sharing::ShareWindowRegistration::install();
    services::VAZozuvadAzazi::setDropdownAlertPresenter(
        [this](const std::string& message) { notices.push_back(message); });
    services::VAZozuvadAzazi::setNetworkReachabilityOverride(true);
    services::VAZozuvadAzazi::setAvailableScreenHeightProvider([] { return 1200.0; });
  }
  // The alert presenter holds a pointer to this fixture, so it has to be removed before the
  // fixture goes. The file opener is cleared for the same reason: a test's handler refers to its
  // local variables.
  ~MainWindowSharingTest() override {
    services::VAZozuvadAzazi::setDropdownAlertPresenter(nullptr);
    services::VAZozuvadAzazi::setNetworkReachabilityOverride(std::nullopt);
    services::VAZozuvadAzazi::setAvailableScreenHeightProvider(nullptr);
    QuillframeViewController::setExportedFileOpener(nullptr);
  }

  // Waits for the splash view before opening the photo and for its disappearance after, so that
  // the returned window has its picture and has settled. A test can use a larger size where it
  // needs one.
  QuillframeViewController& openPhoto(int width = 320, int height = 240) {
    controller().openUntitledDocumentAndDisplay(true);
    runUntil([&] { return window()->isSplashViewShown(); });
    window()->openImageURL(apptest::writePhoto(dir, "Harbour.jpg", width, height));
    runUntil([&] { return window()->image() && !window()->isSplashViewShown(); });
    settle();
    return *window();
  }
  // Gives null both when nothing is being shared and when the sharing controller is of another
  // type.
  SharingWindowController* shareWindow() {
    return dynamic_cast<SharingWindowController*>(window()->sharingController());
  }
  // An unknown title is recorded as a failure, yet the first entry is returned so that the caller
  // has something valid to refer to.
  const QuillframeViewController::ShareEntry& entry(const std::string& title) {
    for (const auto& candidate : window()->shareEntries())
      if (candidate.title == title) return candidate;
    ADD_FAILURE() << title;
    return window()->shareEntries().front();
  }
  // Returns null when no item has the tag, which is how the plugin mode test sees that the share
  // item is absent.
  static QAction* fileItemWithTag(int tag) {
    for (QAction* item : QuillframeViewController::fileMenu()->actions())
      if (item->property("lumiTag").toInt() == tag) return item;
    return nullptr;
  }
  // Brings a picture into one four-byte layout, so that pictures from different sources can be
  // compared. Each row is copied without its padding, because bytesPerRow may exceed width * 4; a
  // 90 by 60 picture gives 21600 bytes.
  static std::vector<uint8_t> pixels(const QuillframeViewController::ImagePtr& image) {
    graphics::ImageRef bitmap = image->CGImage()->converted(graphics::PixelLayout::RGBX8);
    std::vector<uint8_t> bytes;
    for (int y = 0; y < bitmap->height(); ++y) {
      const uint8_t* row = bitmap->data() + size_t(y) * bitmap->bytesPerRow();
      bytes.insert(bytes.end(), row, row + size_t(bitmap->width()) * 4);
    }
    return bytes;
  }
  // Does nothing unless the folder variable is set, so ordinary runs write no files. Animations
  // must end first, or the picture would show a half-open dialog.
  void screenshot(const std::string& name) {
    const char* folder = std::getenv("LUMI_APP_SCREENSHOT_DIR");
    if (!folder) return;
    waitForAnimations();
    QDir().mkpath(folder);
    window()->window()->grab().save(
        QString::fromStdString(std::string(folder) + "/" + name + ".png"));
  }

  void expectRenderedPictureShared(bool withPreset);

  std::vector<std::string> notices;
};

// Goes from the share button through the popover to the e-mail panel. The button's state follows
// the popover: 1 while it is shown, 0 after its release.
TEST_F(MainWindowSharingTest, TheShareButtonOpensThePopoverOfTargets) {
  QuillframeViewController& main = openPhoto(2400, 1200);
  main.outlets().shareButton->performClick();
  app::QVShareViewController& popover = main.shareViewController();
  ASSERT_TRUE(popover.isShown());
  screenshot("share-popover");
  // The order matters, because a cell is chosen by its index and index 0 below has to be E-mail.
  EXPECT_EQ(popover.targets(), (std::vector<std::string>{"E-mail", "Twitter", "Facebook", "Tumblr",
                                                         "Flickr", "SmugMug"}));
  EXPECT_EQ(main.outlets().shareButton->state(), 1);
  EXPECT_TRUE(popover.popover()->isDescendantOf(main.contentView()));

  // E-mail opens the share window and then its e-mail panel.
  popover.qvPopoverViewDidSelectCellAtIndex(*popover.popover(), 0);
  popover.qvPopoverViewWantsRelease(*popover.popover(), true);
  EXPECT_FALSE(popover.isShown());
  EXPECT_EQ(main.outlets().shareButton->state(), 0);
  ASSERT_NE(shareWindow(), nullptr);
  // The share window exists before its panel does, so the panel needs a wait.
  ASSERT_TRUE(runUntil([&] { return shareWindow()->currentViewController() != nullptr; }));
  EXPECT_NE(dynamic_cast<sharing::QVMailViewController*>(shareWindow()->currentViewController()),
            nullptr);
  EXPECT_EQ(shareWindow()->sharingImage(), main.image());
  EXPECT_TRUE(main.sharingDialog()->isShown());
  EXPECT_EQ(main.sharingDialog()->dialogSize().height, 800);
  screenshot("share-window-mail");
  // The sizes drop from the size button.
  shareWindow()->buttonResolutionClick();
  ASSERT_NE(shareWindow()->resolutionPopoverView(), nullptr);
  screenshot("share-window-sizes");
  // The dialog's close button is clickable above the share view.
  appkit::Control* close = main.sharingDialog()->closeButton();
  // The last subview lies on top, so the close button has to be at the end of the list to receive
  // clicks.
  EXPECT_EQ(close->superview()->subviews().back(), close);
}

// SmugMug has a window of its own: the upload window appears inside the main window's content and
// no share window is made. Its title field starts as the photo's file name without the extension,
// "Harbour".
TEST_F(MainWindowSharingTest, SmugMugOpensItsUploadWindowOverTheMainWindow) {
  // No sign-in page answers: the window only says so.
  for (auto name : {web::ServiceEndpoints::SmugMugApi, web::ServiceEndpoints::SmugMugSite,
                    web::ServiceEndpoints::SmugMugUpload})
    web::ServiceEndpoints::setOverride(name, "http://127.0.0.1:9/");
  QuillframeViewController& main = openPhoto();
  main.sharingItemClicked(entry("SmugMug"));
  ASSERT_TRUE(runUntil([] { return sharing::SmugMugUploadWindow::current() != nullptr; }));
  sharing::SmugMugUploadWindow& upload = *sharing::SmugMugUploadWindow::current();
  EXPECT_TRUE(upload.dialog().view()->isDescendantOf(main.contentView()));
  EXPECT_EQ(upload.controller().titleTextField()->string(), "Harbour");
  EXPECT_EQ(shareWindow(), nullptr);
  screenshot("smugmug-window");
  sharing::SmugMugUploadWindow::closeCurrent();
  settle();
  EXPECT_EQ(sharing::SmugMugUploadWindow::current(), nullptr);
  // Overrides hold for the whole process, so the next test would inherit them if they stayed.
  for (auto name : {web::ServiceEndpoints::SmugMugApi, web::ServiceEndpoints::SmugMugSite,
                    web::ServiceEndpoints::SmugMugUpload})
    web::ServiceEndpoints::setOverride(name, std::nullopt);
}

TEST_F(MainWindowSharingTest, TheShareDialogClosesAndTheWindowResizesAgain) {
  QuillframeViewController& main = openPhoto();
  // Noted before sharing, since the dialog changes the limit and closing it must restore exactly
  // this value.
  const QSize maximum = main.window()->maximumSize();
  main.sharingItemClicked(entry("Tumblr"));
  ASSERT_TRUE(runUntil([&] { return shareWindow() && shareWindow()->currentViewController(); }));
  EXPECT_EQ(shareWindow()->currentViewController()->service(), SharingService::Tumblr);
  // A maximum equal to the current size keeps the window from being enlarged while the dialog is
  // open.
  EXPECT_EQ(main.window()->maximumSize(), main.window()->size());
  main.sharingDialog()->destructiveButtonClick();
  EXPECT_EQ(main.sharingController(), nullptr);
  EXPECT_EQ(main.sharingDialog(), nullptr);
  EXPECT_EQ(main.window()->maximumSize(), maximum);
  settle();
}

// A share window shows the photo it was opened for, so opening another photo has to close it,
// restore the size limit and enable the window again. The second share proves that the new picture
// is used.
TEST_F(MainWindowSharingTest, OpeningAnotherPhotoDismissesTheShareWindowOfThePreviousOne) {
  QuillframeViewController& main = openPhoto(320, 240);
  const QSize maximum = main.window()->maximumSize();
  main.sharingItemClicked(entry("E-mail"));
  ASSERT_NE(shareWindow(), nullptr);
  const std::string other = apptest::writePhoto(dir, "Other.jpg", 200, 150);
  // The File menu's Open ends in the same road.
  main.openWithSavingCurrentImageURL(other);
  ASSERT_TRUE(runUntil([&] { return main.representedFilename() == other; }));
  settle();
  EXPECT_EQ(main.sharingController(), nullptr);
  EXPECT_EQ(main.sharingDialog(), nullptr);
  EXPECT_FALSE(main.isDisabledInteraction());
  EXPECT_EQ(main.window()->maximumSize(), maximum);
  // Shared now, it is the new photo that goes.
  main.sharingItemClicked(entry("E-mail"));
  ASSERT_NE(shareWindow(), nullptr);
  EXPECT_EQ(shareWindow()->sharingImage(), main.image());
  // The first photo is 320 wide and the second 200, so the width tells which of them is being
  // shared.
  EXPECT_EQ(shareWindow()->sharingImage()->size().width, 200);
  main.sharingDialog()->destructiveButtonClick();
  settle();
}

TEST_F(MainWindowSharingTest, TheSmallerLayoutMakesTheDialogAndTheShareViewLower) {
  // Has to be set before the share window opens; 768 points replaces the fixture's 1200 and leads
  // to the lower layout.
  services::VAZozuvadAzazi::setAvailableScreenHeightProvider([] { return 768.0; });
  QuillframeViewController& main = openPhoto(2400, 1200);
  main.showSharingWindow();
  ASSERT_NE(shareWindow(), nullptr);
  // The dialog shrinks from 800 to 650 points, which is 150 less. The info text below is therefore
  // expected at 330 - 150 + 75 = 255.
  EXPECT_EQ(main.sharingDialog()->dialogSize().height, 650);
  EXPECT_EQ(shareWindow()->view()->frame().size.height, 650);
  // The info text keeps its place under the buttons, lifted by 75 points.
  EXPECT_EQ(shareWindow()->infoTextField()->frame().origin.y, 330 - 150 + 75);
  screenshot("share-window-smaller");
}

// A share picked while an effect or preset is previewed renders it first, then shares what
// was rendered.
void MainWindowSharingTest::expectRenderedPictureShared(bool withPreset) {
  // The effect comes from the shared manager and is used directly or as the only step of a preset,
  // so both ways render with the same effect.
  PostProcess* sepia =
      PostProcessesManager::sharedPostProcessesManager().postProcessWithName("Sepia");
  QuillframeViewController& main = openPhoto();
  // Keeps the unedited picture alive for the comparison after the render has replaced it.
  const auto photo = main.image();
  if (withPreset) {
    main.selectPreset(std::make_shared<CustomPreset>(
        foundation::Array{CustomPresetStep::recordForEffect(*sepia)}, "Warm"));
  } else {
    main.selectPostProcess(sepia);
  }
  // Without a finished preview, picking a target might find nothing to apply and share the photo
  // as it is.
  ASSERT_TRUE(runUntil([&] { return main.imageView()->previewImage() != nullptr; }));

  main.sharingItemClicked(entry("Flickr"));
  // The chosen target is held here while the render runs; the sharing controller may not exist
  // until the result is ready.
  EXPECT_NE(main.serviceToRunAfterProcess(), nullptr);
  EXPECT_NE(main.progressViewController(), nullptr) << "the full-size render runs first";
  EXPECT_EQ(main.sharingController(), nullptr);

  ASSERT_TRUE(runUntil([&] { return shareWindow() && shareWindow()->currentViewController(); }));
  EXPECT_EQ(main.serviceToRunAfterProcess(), nullptr);
  EXPECT_NE(main.image(), photo);
  // Checks both sides: what is shared equals the window's new picture and differs from the
  // original photo.
  EXPECT_EQ(pixels(shareWindow()->sharingImage()), pixels(main.image()));
  EXPECT_NE(pixels(shareWindow()->sharingImage()), pixels(photo));
  EXPECT_EQ(shareWindow()->currentViewController()->service(), SharingService::Flickr);
}

TEST_F(MainWindowSharingTest, ASharePickedWhilePreviewingAnEffectSharesTheRenderedPicture) {
  expectRenderedPictureShared(false);
}

TEST_F(MainWindowSharingTest, ASharePickedWhilePreviewingAPresetSharesTheRenderedPicture) {
  expectRenderedPictureShared(true);
}

// Cancelling must clear the remembered target as well as the render; otherwise a share window
// could open later for an edit the user gave up.
TEST_F(MainWindowSharingTest, CancellingTheRenderDropsThePendingShare) {
  QuillframeViewController& main = openPhoto(1200, 900);
  main.selectPostProcess(
      PostProcessesManager::sharedPostProcessesManager().postProcessWithName("Sepia"));
  ASSERT_TRUE(runUntil([&] { return main.imageView()->previewImage() != nullptr; }));
  main.sharingItemClicked(entry("Twitter"));
  ASSERT_NE(main.progressViewController(), nullptr);
  main.progressViewController()->cancelButtonClick();
  EXPECT_EQ(main.serviceToRunAfterProcess(), nullptr);
  runUntil([&] { return main.sharingController() == nullptr; }, 30);
  EXPECT_EQ(main.sharingController(), nullptr);
}

// The other branch of a share: no preview means no render and no progress view, and the share
// window gets the very same picture object.
TEST_F(MainWindowSharingTest, WithNothingToApplyTheCurrentPhotoIsSharedAtOnce) {
  QuillframeViewController& main = openPhoto();
  main.sharingItemClicked(entry("Facebook"));
  EXPECT_EQ(main.progressViewController(), nullptr);
  ASSERT_TRUE(runUntil([&] { return shareWindow() && shareWindow()->currentViewController(); }));
  EXPECT_EQ(shareWindow()->sharingImage(), main.image());
  EXPECT_EQ(shareWindow()->currentViewController()->service(), SharingService::Facebook);
}

TEST_F(MainWindowSharingTest, TheFileMenuHasExportAndShareItemsButNoShareItemInPluginMode) {
  openPhoto();
  ASSERT_NE(fileItemWithTag(QuillframeViewController::kExportMenuItemTag), nullptr);
  QAction* share = fileItemWithTag(QuillframeViewController::kShareMenuItemTag);
  ASSERT_NE(share, nullptr);
  ASSERT_NE(share->menu(), nullptr);
  // One item for each of the six targets in the popover.
  EXPECT_EQ(share->menu()->actions().size(), 6);
  // The normal window has to be gone before the mode changes, because the menu is built again for
  // the next one.
  controller().resetForTesting();
  settle();

  auto& plugin = services::QVSPluginModeManager::sharedManager();
  std::string host = apptest::writePhoto(dir, "host.tif", 40, 30, "public.tiff");
  // Plugin mode is set before the document opens; the file to edit comes from the arguments and
  // not from openPhoto().
  plugin.configureWithArguments({host, "-QVPluginMode"});
  controller().openUntitledDocumentAndDisplay(true);
  runUntil([&] { return window() && window()->image(); });
  EXPECT_NE(fileItemWithTag(QuillframeViewController::kExportMenuItemTag), nullptr);
  EXPECT_EQ(fileItemWithTag(QuillframeViewController::kShareMenuItemTag), nullptr);
  controller().resetForTesting();
  settle();
  // The manager is shared by the whole process, so later tests would otherwise run in plugin mode.
  plugin.resetForTesting();
}

// The file name is derived from the photo, Harbour.jpg giving Harbour_edit.tiff. Each export gets
// a folder of its own inside the private one, so the name can stay the same while the paths
// differ.
TEST_F(MainWindowSharingTest, TheExportItemHandsAPrivateTiffNamedAfterThePhoto) {
  QuillframeViewController& main = openPhoto(60, 40);
  std::vector<std::string> opened;
  // Takes the place of opening the file in another application; returning true reports that it was
  // opened.
  QuillframeViewController::setExportedFileOpener([&](const std::string& path) {
    opened.push_back(path);
    return true;
  });
  fileItemWithTag(QuillframeViewController::kExportMenuItemTag)->trigger();
  ASSERT_EQ(opened.size(), 1u);
  std::filesystem::path path(opened[0]);
  EXPECT_EQ(path.filename(), "Harbour_edit.tiff");
  EXPECT_EQ(path.parent_path().parent_path(), foundation::PrivateTempFolder::path());
  auto source = imageio::ImageSource::createWithPath(opened[0]);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->type(), "public.tiff");
  // The exported pixels must match exactly, unlike the e-mail test, where JPEG allows small
  // differences.
  EXPECT_EQ(pixels(main.image()), [&] {
    auto bitmap = source->imageAtIndex(0);
    return pixels(graphics::NSImage::imageWithCGImage(bitmap));
  }());
  // A second export never reuses the first one's file.
  main.exportMenuItemClick();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_NE(opened[0], opened[1]);
}

TEST_F(MainWindowSharingTest, EmailHandsAJpegOfTheEditedPhotoAndStaysOpenOutsideFullScreen) {
  // Made before the message is sent and kept to the end of the test, since its destructor restores
  // PATH and its folder holds the record.
  sharingtest::FakeMailTool tool;
  QuillframeViewController& main = openPhoto(90, 60);
  const auto photo = main.image();
  main.selectPostProcess(
      PostProcessesManager::sharedPostProcessesManager().postProcessWithName("Sepia"));
  ASSERT_TRUE(runUntil([&] { return main.imageView()->previewImage() != nullptr; }));
  // The previewed effect is applied first: the message carries the edited photo.
  main.sharingItemClicked(entry("E-mail"));
  EXPECT_NE(main.progressViewController(), nullptr);
  ASSERT_TRUE(runUntil([&] { return shareWindow() && shareWindow()->currentViewController(); }));
  auto* mail = dynamic_cast<sharing::QVMailViewController*>(shareWindow()->currentViewController());
  ASSERT_NE(mail, nullptr);
  mail->sendMailButtonClick();
  ASSERT_TRUE(tool.waitForCalls(1));
  const std::vector<std::string> call = tool.calls()[0];
  // Seven arguments and the attachment marker; the path of the attached file is at index 6.
  ASSERT_EQ(call.size(), 8u);
  auto source = imageio::ImageSource::createWithPath(call[6]);
  ASSERT_TRUE(source);
  auto sent = graphics::NSImage::imageWithCGImage(source->imageAtIndex(0));
  EXPECT_NE(main.image(), photo);
  const std::vector<uint8_t> expected = pixels(main.image()), actual = pixels(sent);
  // Must hold before the loop, which uses one index for both arrays.
  ASSERT_EQ(actual.size(), expected.size());
  double difference = 0;
  // Averages the difference over the three colour bytes of each pixel and skips the fourth. For 90
  // by 60 that is 5400 pixels and 16200 values, and the mean has to stay under 3 of 255 levels.
  for (size_t i = 0; i < actual.size(); i += 4)
    for (size_t c = 0; c < 3; ++c)
      difference += std::abs(int(actual[i + c]) - int(expected[i + c]));
  EXPECT_LT(difference / (actual.size() / 4 * 3), 3.0) << "JPEG at full quality";
  settle();
  EXPECT_NE(main.sharingController(), nullptr) << "the share window stays";
}

// Sending from full screen leaves it and closes the share window, whereas in a normal window the
// share window stays open.
TEST_F(MainWindowSharingTest, EmailFromFullScreenLeavesItAndClosesTheShareWindow) {
  sharingtest::FakeMailTool tool;
  QuillframeViewController& main = openPhoto();
  // Taken before full screen, as the window has to return to this size.
  const QSize windowed = main.window()->size();
  main.enterFullScreenMode();
  ASSERT_TRUE(main.fullScreen());
  main.sharingItemClicked(entry("E-mail"));
  ASSERT_TRUE(runUntil([&] { return shareWindow() && shareWindow()->currentViewController(); }));
  shareWindow()->currentViewController()->performOperation();
  // The window closes on its own after the send, so nothing here presses the close button.
  ASSERT_TRUE(runUntil([&] { return main.sharingController() == nullptr; }));
  EXPECT_FALSE(main.fullScreen());
  EXPECT_EQ(main.sharingDialog(), nullptr);
  EXPECT_TRUE(runUntil([&] { return main.window()->size() == windowed; }));
  // The message must still reach the mail tool although the panel that composed it has already
  // been closed.
  EXPECT_TRUE(tool.waitForCalls(1));
}

} // namespace
