/*
 * Drives the share window through its buttons and delegate calls and checks what it shows: the
 * list of sizes, the picture handed out, the service panels and the upload progress. The chosen
 * size travels as an index in the user defaults, which the window turns into a scaled picture when
 * asked for the image. Panels are opened by service buttons, one at a time; where a test must see
 * what a panel is told, SharingFixture puts a counting fake in its place. Released panels are
 * destroyed later, so tests run settle() before checking that they are gone.
 */
#include "SharingTestSupport.h"

#include "sharing/QVMailViewController.h"

#include "kernels/NSImageAdditional.h"
#include "kernels/WorkingImage.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/foundation/UserDefaults.h"

using sharing::SharingService;
using sharing::SharingWindowController;
using sharingtest::PanelLog;
using sharingtest::settle;
using sharingtest::SharingFixture;

namespace {

// The value stored under this key is an index into the window's list of sizes, where 0 is the
// picture's own size.
constexpr const char* kChoiceKey = SharingWindowController::kResolutionsPopoverSelectedCellKey;

// Turns sizes into text so that a failed comparison prints readable lists. std::to_string writes
// six decimals, so results of a division that differ by less than that normally still match.
std::vector<std::string> sizes(const std::vector<graphics::Size>& list) {
  std::vector<std::string> texts;
  for (const auto& size : list)
    texts.push_back(std::to_string(size.width) + "x" + std::to_string(size.height));
  return texts;
}

// Lets the expected lists be written as plain pairs; they go through the overload above, so both
// sides are formatted alike.
std::vector<std::string> sizes(std::initializer_list<std::pair<double, double>> list) {
  std::vector<graphics::Size> converted;
  for (const auto& [w, h] : list)
    converted.push_back({w, h});
  return sizes(converted);
}

// A screen of `ratio` pixels per point while it lives.
struct ScreenRatio {
  // The ratio is process-wide. Putting 1.0 back in the destructor also covers a test that leaves
  // early through a failed ASSERT.
  explicit ScreenRatio(double ratio) { services::VAZozuvadAzazi::setScreenPixelRatio(ratio); }
  ~ScreenRatio() { services::VAZozuvadAzazi::setScreenPixelRatio(1.0); }
};

class SharingWindowControllerTest : public SharingFixture {
protected:
  SharingWindowController& open(int width = 400, int height = 300) {
    // Clears a size chosen by an earlier test, which would otherwise still be in the shared
    // defaults.
    foundation::UserDefaults::standardUserDefaults().resetForTesting();
    window = std::make_unique<SharingWindowController>();
    // The picture has to be set before view() loads the window, because the list of sizes is made
    // from it during loading.
    window->setSharingImage(sharingtest::picture(width, height));
    window->view();
    return *window;
  }
  std::unique_ptr<SharingWindowController> window;
};

TEST(SharingResolutions, OfferTheOwnSizeThenSmallerOnesWithTheSameOrientation) {
  struct Case {
    double width, height;
    std::vector<std::string> expected;
  };
  // The steps 1600, 1280, 1024, 800 and 640 apply to the longer side and are offered when they are
  // below it. The shorter side is divided by the same factor: 4000 x 3000 at 1600 has the factor
  // 2.5 and gives 1200. A portrait picture has its height stepped instead, and one whose longer
  // side is 640 or less gets its own size alone.
  const Case cases[] = {
      {4000, 3000,
       sizes({{4000, 3000}, {1600, 1200}, {1280, 960}, {1024, 768}, {800, 600}, {640, 480}})},
      {3000, 4000,
       sizes({{3000, 4000}, {1200, 1600}, {960, 1280}, {768, 1024}, {600, 800}, {480, 640}})},
      // 1600 is not above 1600: only the smaller steps.
      {1600, 1200, sizes({{1600, 1200}, {1280, 960}, {1024, 768}, {800, 600}, {640, 480}})},
      {1601, 1000,
       sizes({{1601, 1000},
              {1600, 1000 / (1601.0 / 1600)},
              {1280, 1000 / (1601.0 / 1280)},
              {1024, 1000 / (1601.0 / 1024)},
              {800, 1000 / (1601.0 / 800)},
              {640, 1000 / (1601.0 / 640)}})},
      {640, 480, sizes({{640, 480}})},
      {500, 500, sizes({{500, 500}})},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sizes(SharingWindowController::resolutionsForPixelSize(c.width, c.height)),
              c.expected)
        << c.width << " x " << c.height;
}

TEST_F(SharingWindowControllerTest, LoadingListsTheSizesAndForgetsTheLastChoice) {
  foundation::UserDefaults::standardUserDefaults().setInteger(3, kChoiceKey);
  // Built by hand and not with open(), which would reset the defaults and with them the stored
  // choice that loading has to remove.
  window = std::make_unique<SharingWindowController>();
  window->setSharingImage(sharingtest::picture(1601, 1000));
  window->view();
  EXPECT_FALSE(foundation::UserDefaults::standardUserDefaults().hasKey(kChoiceKey));
  // The picture's own size and the five steps, all of them below 1601.
  ASSERT_EQ(window->possibleResolutions().size(), 6u);
  EXPECT_EQ(window->resolutionComboBox()->title(), "    1601 x 1000");
  // The second side is 1000 / (1601 / 1600) = 999.38, shown without its fraction.
  EXPECT_EQ(window->qvPopoverViewTableViewCellsArray()[1], "1600 x 999");
  // Nothing is open: no Upload, no Log Out, no Back.
  EXPECT_TRUE(window->buttonUpload()->isHidden());
  EXPECT_TRUE(window->buttonLogOut()->isHidden());
  EXPECT_TRUE(window->buttonBack()->isHidden());
}

TEST_F(SharingWindowControllerTest, TheImageForSharingFollowsTheChosenSize) {
  SharingWindowController& share = open(1601, 1000);
  auto& defaults = foundation::UserDefaults::standardUserDefaults();
  EXPECT_EQ(share.imageForSharing(), share.sharingImage()) << "no choice";
  // Index 0 hands back the very same picture object, as does having no choice: nothing is redrawn.
  defaults.setInteger(0, kChoiceKey);
  EXPECT_EQ(share.imageForSharing(), share.sharingImage()) << "its own size";
  // A choice stored for another picture's longer list falls back to the own size.
  defaults.setInteger(17, kChoiceKey);
  EXPECT_EQ(share.imageForSharing(), share.sharingImage());
  // A negative index is out of range as well and gives the picture's own size.
  defaults.setInteger(-2, kChoiceKey);
  EXPECT_EQ(share.imageForSharing(), share.sharingImage());

  // Chosen from the pop-over: stored, titled, and the picture drawn at that size.
  share.buttonResolutionClick();
  ASSERT_NE(share.resolutionPopoverView(), nullptr);
  // The defaults still hold -2 here, yet the pop-over opens with row 0 selected, in line with what
  // imageForSharing() returns.
  EXPECT_EQ(share.qvPopoverViewSelectedCellIndex(), 0);
  // The test plays the pop-over's part: first it reports the chosen row, then it asks to be
  // released. The window drops its pointer in the second call, so the pop-over must not be used
  // after it.
  share.qvPopoverViewDidSelectCellAtIndex(*share.resolutionPopoverView(), 4);
  share.qvPopoverViewWantsRelease(*share.resolutionPopoverView(), true);
  EXPECT_EQ(share.resolutionPopoverView(), nullptr);
  EXPECT_FALSE(share.isResolutionPopUpActive());
  EXPECT_EQ(defaults.integerForKey(kChoiceKey), 4);
  // Entry 4 is 800 x 499.69. The title cuts the fraction off and says 499, while the picture drawn
  // below is 500 pixels high.
  EXPECT_EQ(share.resolutionComboBox()->title(), "    800 x 499");
  auto scaled = share.imageForSharing();
  ASSERT_NE(scaled, share.sharingImage());
  graphics::Size pixels = NSImageAdditional::realSize(*scaled);
  EXPECT_EQ(pixels.width, 800);
  EXPECT_EQ(pixels.height, 500); // 499.69 rounds up to whole pixels
}

// The edited picture as the editor hands it over (a copy of its working image), shared at
// "1280 x 960": that many pixels go out, on a screen of one or two pixels per point.
TEST_F(SharingWindowControllerTest, TheChosenSizeIsInPixelsOnAnyScreen) {
  for (double ratio : {1.0, 2.0}) {
    SCOPED_TRACE(ratio);
    // Made anew in each pass, so the ratio is back at 1.0 before the next one is set.
    const ScreenRatio screen(ratio);
    WorkingImage edited;
    ASSERT_TRUE(edited.build(sharingtest::picture(1600, 1200)));
    foundation::UserDefaults::standardUserDefaults().resetForTesting();
    window = std::make_unique<SharingWindowController>();
    window->setSharingImage(edited.resultImage(0));
    window->view();
    EXPECT_EQ(window->resolutionComboBox()->title(), "    1600 x 1200");
    window->buttonResolutionClick();
    ASSERT_NE(window->resolutionPopoverView(), nullptr);
    window->qvPopoverViewDidSelectCellAtIndex(*window->resolutionPopoverView(), 1);
    EXPECT_EQ(window->resolutionComboBox()->title(), "    1280 x 960");
    const auto shared = window->imageForSharing();
    ASSERT_NE(shared, nullptr);
    // The pixel size and the nominal size are both checked. With two pixels per point they could
    // differ by a factor of two, for instance 2560 x 1920 pixels for a picture called 1280 x 960.
    EXPECT_EQ(NSImageAdditional::realSize(*shared), (graphics::Size{1280, 960}));
    EXPECT_EQ(shared->size(), (graphics::Size{1280, 960}));
    // The window goes while the ratio it was opened under still holds; `screen` is destroyed after
    // this line.
    window.reset();
  }
}

TEST_F(SharingWindowControllerTest, ServiceButtonsLightTheOpenPanelOnly) {
  SharingWindowController& share = open();
  for (auto service : {SharingService::Mail, SharingService::Twitter, SharingService::Flickr})
    EXPECT_EQ(share.serviceButtonImageName(service).substr(
                  share.serviceButtonImageName(service).size() - 4),
              "_off");
  // No fake is registered here, so the window makes its own panel for the service.
  share.buttonTwitterClick();
  EXPECT_EQ(share.serviceButtonImageName(SharingService::Twitter), "twitter_on");
  EXPECT_EQ(share.serviceButtonImageName(SharingService::Mail), "email_off");
  ASSERT_NE(share.currentViewController(), nullptr);
  EXPECT_EQ(share.currentViewController()->service(), SharingService::Twitter);
  EXPECT_TRUE(share.infoTextField()->isHidden());
  // Until its own panel arrives, the service says it is being set up.
  auto* pending =
      dynamic_cast<sharing::QVServicePendingViewController*>(share.currentViewController());
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(pending->message(), "Sharing to Twitter is being set up.");

  // The pointer is kept to show that a second press leaves the same panel in place and does not
  // build a new one.
  sharing::SharingServicePanel* twitter = share.currentViewController();
  share.buttonTwitterClick();
  EXPECT_EQ(share.currentViewController(), twitter) << "the open panel's button does nothing";

  // Opening another service lets go of the panel before it, so panelForService() has nothing for
  // Twitter afterwards.
  share.buttonEmailClick();
  EXPECT_EQ(share.serviceButtonImageName(SharingService::Mail), "email_on");
  EXPECT_EQ(share.serviceButtonImageName(SharingService::Twitter), "twitter_off");
  EXPECT_EQ(share.panelForService(SharingService::Twitter), nullptr);
  EXPECT_NE(dynamic_cast<sharing::QVMailViewController*>(share.currentViewController()), nullptr);
  // Every button image the window loads exists.
  for (auto service : {SharingService::Mail, SharingService::Twitter, SharingService::Facebook,
                       SharingService::Tumblr, SharingService::Flickr}) {
    std::string off = share.serviceButtonImageName(service);
    // Cuts at the last underscore, so it works for either ending: "twitter_off" gives "twitter",
    // and the Mail button, whose panel is open at this point, gives "email" from "email_on".
    std::string stem = off.substr(0, off.rfind('_'));
    EXPECT_NE(appkit::imageNamed(stem + "_on"), nullptr) << stem;
    EXPECT_NE(appkit::imageNamed(stem + "_off"), nullptr) << stem;
  }
}

TEST_F(SharingWindowControllerTest, WithoutANetworkOnlyTheEmailPanelOpens) {
  // Replaces the reachable network that the fixture's constructor has set.
  services::VAZozuvadAzazi::setNetworkReachabilityOverride(false);
  SharingWindowController& share = open();
  share.buttonFacebookClick();
  EXPECT_EQ(share.currentViewController(), nullptr);
  ASSERT_EQ(notices.size(), 1u);
  // The notice carries the name of the string, since the test expects the key and not a translated
  // text.
  EXPECT_EQ(notices[0], "kStringNoInternetConnectionAlertText");
  share.buttonEmailClick();
  EXPECT_NE(share.currentViewController(), nullptr);
}

TEST_F(SharingWindowControllerTest, PanelsSitAboveTheBottomRowAndLoseHeightInTheSmallerLayout) {
  SharingWindowController& share = open();
  share.buttonTumblrClick();
  appkit::Rect frame = share.currentViewController()->view()->frame();
  EXPECT_EQ(frame.origin.x, -7);
  EXPECT_EQ(frame.origin.y, SharingWindowController::kPanelBottom);
  EXPECT_EQ(frame.size.height, sharing::SharingServicePanel::kHeight);
  EXPECT_TRUE(share.currentViewController()->view()->isDescendantOf(share.view()));

  // The height is changed while the window is open, and the next panel already follows it: the
  // layout is decided when a panel is opened. 768 is below the limit of 900.
  services::VAZozuvadAzazi::setAvailableScreenHeightProvider([] { return 768.0; });
  EXPECT_TRUE(services::VAZozuvadAzazi::needsToShowSmallerSharings());
  share.buttonFlickrClick();
  frame = share.currentViewController()->view()->frame();
  EXPECT_EQ(frame.origin.x, 0);
  // The smaller layout takes its reduction from the panel's height and puts the panel at x = 0,
  // not at -7.
  EXPECT_EQ(frame.size.height, sharing::SharingServicePanel::kHeight -
                                   SharingWindowController::kSmallerLayoutReduction);
}

TEST_F(SharingWindowControllerTest, BackReleasesThePanelAfterStoppingItsRequest) {
  auto log = useFakePanel(SharingService::Flickr, true);
  SharingWindowController& share = open();
  share.buttonBackClick(); // nothing open: nothing happens
  share.buttonFlickrClick();
  // Kept to check below that the view has left the window. It may be used until settle() runs,
  // since the panel is destroyed by the end of that call.
  appkit::View* panelView = share.currentViewController()->view();
  EXPECT_FALSE(share.buttonUpload()->isHidden());

  share.buttonBackClick();
  EXPECT_EQ(share.currentViewController(), nullptr);
  EXPECT_EQ(share.panelForService(SharingService::Flickr), nullptr);
  EXPECT_FALSE(panelView->isDescendantOf(share.view()));
  // One request to stop, although nothing was being uploaded: Back sends it whenever it releases a
  // panel.
  EXPECT_EQ(log->cancelRequests, 1);
  EXPECT_FALSE(share.infoTextField()->isHidden());
  EXPECT_EQ(share.serviceButtonImageName(SharingService::Flickr), "flickr_off");
  EXPECT_TRUE(share.buttonUpload()->isHidden());
  settle();
  EXPECT_TRUE(log->destroyed);
}

TEST_F(SharingWindowControllerTest, UploadAndLogOutFollowThePanelOfEachService) {
  struct Case {
    SharingService service;
    bool canUpload;
    bool uploadShown, uploadEnabled, logOutShown;
  };
  // Two rules show here. Twitter and Tumblr show Upload even when the panel is not ready, but
  // disabled; Facebook and Flickr hide it until the panel can upload. Log Out appears for a ready
  // Facebook panel alone, although the fake says of every service that it can log out, so the
  // window itself makes that choice.
  const Case cases[] = {
      {SharingService::Twitter, false, true, false, false},
      {SharingService::Twitter, true, true, true, false},
      {SharingService::Tumblr, false, true, false, false},
      {SharingService::Facebook, false, false, false, false},
      {SharingService::Facebook, true, true, true, true},
      {SharingService::Flickr, false, false, false, false},
      {SharingService::Flickr, true, true, true, false},
  };
  for (const Case& c : cases) {
    // The factory must be replaced before the button is pressed, because the panel is built at
    // that moment. open() then gives the pass a fresh window.
    useFakePanel(c.service, c.canUpload);
    SharingWindowController& share = open();
    // The cast relies on both enumerations numbering the services alike.
    share.pressServiceButton(static_cast<app::ShareWindow::Service>(c.service));
    EXPECT_EQ(!share.buttonUpload()->isHidden(), c.uploadShown) << int(c.service);
    EXPECT_EQ(share.buttonUpload()->isEnabled(), c.uploadEnabled) << int(c.service);
    EXPECT_EQ(!share.buttonLogOut()->isHidden(), c.logOutShown) << int(c.service);
  }
}

TEST_F(SharingWindowControllerTest, UploadAndLogOutReachTheOpenPanel) {
  auto log = useFakePanel(SharingService::Facebook, true);
  SharingWindowController& share = open();
  share.buttonFacebookClick();
  share.buttonUploadClick();
  EXPECT_EQ(log->performs, 1);
  // The click itself disables Upload, so a second click cannot start another upload;
  // finishUploading() enables it again.
  EXPECT_FALSE(share.buttonUpload()->isEnabled());
  share.buttonLogOutClick();
  EXPECT_EQ(log->logOuts, 1);
}

TEST_F(SharingWindowControllerTest, UploadProgressShowsPercentAndFinishClosesIt) {
  auto log = useFakePanel(SharingService::Twitter, true);
  SharingWindowController& share = open();
  share.buttonTwitterClick();
  share.buttonUploadClick();
  // The fake counted the click without starting anything, so the test makes the calls a real panel
  // would make: start, percentages, finish.
  share.startUploading("kStringTwitterImageUploadProgressTitle");
  ProgressViewController* progress = share.uploadProgressViewController();
  ASSERT_NE(progress, nullptr);
  ASSERT_NE(share.currentDialog(), nullptr);
  EXPECT_TRUE(share.currentDialog()->isShown());
  EXPECT_EQ(progress->title(), "kStringTwitterImageUploadProgressTitle");
  // The value is a percentage and not a fraction: 42 goes to the bar as it is and into the text as
  // "42 %".
  share.uploadPercents(42);
  EXPECT_EQ(progress->progressTextField()->stringValue(), "42 %");
  EXPECT_EQ(progress->progressIndicator()->doubleValue(), 42);

  // Closes the dialog and releases its controller, so `progress` must not be used after this call.
  share.finishUploading();
  EXPECT_EQ(share.uploadProgressViewController(), nullptr);
  EXPECT_EQ(share.currentDialog(), nullptr);
  EXPECT_TRUE(share.buttonUpload()->isEnabled());
  // A normal finish is not a cancel: the panel gets no request to stop.
  EXPECT_EQ(log->cancelRequests, 0);
}

TEST_F(SharingWindowControllerTest, CancelStopsThePanelsRequestAndALateFinishOnlyEnablesUpload) {
  auto log = useFakePanel(SharingService::Tumblr, false);
  SharingWindowController& share = open();
  share.buttonTumblrClick();
  share.buttonUploadClick();
  share.startUploading("kStringTumblrImageUploadProgressTitle");
  ASSERT_NE(share.uploadProgressViewController(), nullptr);
  // Pressing the real button tests the whole way from the dialog through the window to the panel's
  // cancelRequest().
  share.uploadProgressViewController()->cancelButton()->performClick();
  EXPECT_EQ(log->cancelRequests, 1);
  EXPECT_EQ(share.uploadProgressViewController(), nullptr);
  EXPECT_EQ(share.currentDialog(), nullptr);
  EXPECT_FALSE(share.buttonUpload()->isEnabled());
  // A panel may still report its end after the cancel. With the dialog gone, the call has to cope
  // with having nothing to close; it enables Upload without asking the panel, which still answers
  // false here.
  share.finishUploading();
  EXPECT_TRUE(share.buttonUpload()->isEnabled());
  settle();
}

TEST_F(SharingWindowControllerTest, ClosingTheWindowStopsAndReleasesTheOpenPanel) {
  auto log = useFakePanel(SharingService::Flickr, true);
  SharingWindowController& share = open();
  share.buttonFlickrClick();
  share.startUploading("kStringFlickrImageUploadProgressTitle");
  // `share` refers to the window destroyed here and may not be used below. The log is held by the
  // test, so it can still be read.
  window.reset();
  settle();
  // At least one, because closing the progress and releasing the panel may each ask for the
  // request to stop.
  EXPECT_GE(log->cancelRequests, 1);
  EXPECT_TRUE(log->destroyed);
}

} // namespace
