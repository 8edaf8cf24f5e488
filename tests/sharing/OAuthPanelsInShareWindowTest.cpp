/*
 * Drives the share window end to end with stored Tumblr and Flickr sign-ins, from opening a photo
 * to logging out and signing in again. The fixture stores the tokens, points the service endpoints
 * at one local fake and replaces the browser and the alert presenter with recorders. Each test
 * opens the share window through the main window, presses its buttons and then pumps the main loop
 * until the panel has its replies. The overrides and stored factories are shared by the whole
 * process, so the destructor resets the window first and lifts them afterwards.
 */
#include "OAuthPanelTestSupport.h"
#include "app/AppTestSupport.h"

#include "sharing/QVFlickrViewController.h"
#include "sharing/QVTumblrViewController.h"
#include "sharing/ShareWindowRegistration.h"
#include "sharing/SharingWindowController.h"

#include "web/OAToken.h"
#include "web/ServiceEndpoints.h"

#include <QDir>

#include <cstdlib>
#include <functional>

namespace {

using sharing::SharingService;
using sharing::SharingWindowController;
using sharingtest::FakeWebService;
using sharingtest::ServiceAnswer;
using sharingtest::ServiceRequest;

// The Tumblr and Flickr panels as the share window opens them from the main window, signed in
// against one fake service.
class OAuthPanelsInShareWindowTest : public apptest::AppFixture {
protected:
  // The four endpoints share one root, so the script tells requests apart by path alone. Any path
  // it does not know gets a 404. The request token reply is form-encoded, and its "req" value is
  // what the tests later look for in the address given to the browser.
  OAuthPanelsInShareWindowTest()
      : service([](const ServiceRequest& request) {
          if (request.path == "/v2/user/info")
            return ServiceAnswer{200,
                                 R"({"response":{"user":{"blogs":[
                                   {"name":"harbour-notes","title":"Harbour Notes"},
                                   {"name":"dusk","title":"Dusk"}]}}})",
                                 "application/json"};
          if (request.path == "/rest")
            return ServiceAnswer{200,
                                 R"(<rsp stat="ok"><user id="1"><username>Anna Lind</username>
                                    </user></rsp>)",
                                 "text/xml"};
          if (request.path == "/oauth/request_token")
            return ServiceAnswer{200, "oauth_token=req&oauth_token_secret=req-secret&"
                                      "oauth_callback_confirmed=true"};
          return ServiceAnswer{404, ""};
        }) {
    sharingtest::clearProxyEnvironment();
    sharing::ShareWindowRegistration::install();
    services::VAZozuvadAzazi::setDropdownAlertPresenter(
        [this](const std::string& message) { notices.push_back(message); });
    // Forced on so that the outcome does not depend on whether the test machine has a network.
    services::VAZozuvadAzazi::setNetworkReachabilityOverride(true);
    services::VAZozuvadAzazi::setAvailableScreenHeightProvider([] { return 1200.0; });
    for (auto name : {web::ServiceEndpoints::TumblrSite, web::ServiceEndpoints::TumblrApi,
                      web::ServiceEndpoints::FlickrSite, web::ServiceEndpoints::FlickrApi})
      web::ServiceEndpoints::setOverride(name, service.root());
    // The Tumblr sign-in is one token stored under the pair "key" and "secure"; the log-out test
    // reads it back with the same pair.
    web::OAToken("acc", "acc-secret").storeInUserDefaultsWithServiceProviderName("key", "secure");
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // Flickr keeps its token and secret as two separate defaults, and both are needed to start out
    // signed in.
    defaults.setObject(foundation::Value("fr-acc"), sharing::QVFlickrViewController::kAuthTokenKey);
    defaults.setObject(foundation::Value("fr-secret"),
                       sharing::QVFlickrViewController::kTokenSecretKey);
  }
  // The controller is reset and the loop settled while the fake still runs and the overrides still
  // hold, so that late work of a panel does not meet the default endpoints. The members are
  // destroyed only after this body, and the alert presenter, which captures `this`, is cleared
  // before then.
  ~OAuthPanelsInShareWindowTest() override {
    controller().resetForTesting();
    settle();
    for (auto name : {web::ServiceEndpoints::TumblrSite, web::ServiceEndpoints::TumblrApi,
                      web::ServiceEndpoints::FlickrSite, web::ServiceEndpoints::FlickrApi})
      web::ServiceEndpoints::setOverride(name, std::nullopt);
    services::VAZozuvadAzazi::setDropdownAlertPresenter(nullptr);
    services::VAZozuvadAzazi::setNetworkReachabilityOverride(std::nullopt);
    services::VAZozuvadAzazi::setAvailableScreenHeightProvider(nullptr);
    for (auto service : {SharingService::Tumblr, SharingService::Flickr})
      SharingWindowController::setPanelFactory(service, nullptr);
  }

  // Walks the way a user would: the splash view, a 640 by 480 photo opened from the test folder,
  // then the "E-mail" entry. The window therefore starts on the e-mail panel, and tests switch to
  // a service from there.
  SharingWindowController& openShareWindow() {
    controller().openUntitledDocumentAndDisplay(true);
    runUntil([&] { return window()->isSplashViewShown(); });
    window()->openImageURL(apptest::writePhoto(dir, "Harbour.jpg", 640, 480));
    runUntil([&] { return window()->image() && !window()->isSplashViewShown(); });
    settle();
    window()->sharingItemClicked(entry("E-mail"));
    // The window opens, then its e-mail panel, on later passes of the main loop.
    runUntil([&] { return shareWindow() && shareWindow()->currentViewController(); });
    return *shareWindow();
  }
  // Null until the main window has a sharing controller of this type, which lets openShareWindow()
  // poll it.
  SharingWindowController* shareWindow() {
    return dynamic_cast<SharingWindowController*>(window()->sharingController());
  }
  const QuillframeViewController::ShareEntry& entry(const std::string& title) {
    for (const auto& candidate : window()->shareEntries())
      if (candidate.title == title) return candidate;
    ADD_FAILURE() << title;
    // The failure is already recorded; the first entry is returned only because a reference is
    // owed, so the list must not be empty.
    return window()->shareEntries().front();
  }
  // Does nothing unless LUMI_APP_SCREENSHOT_DIR is set. Animations finish first so that the
  // picture shows the panel at rest.
  void screenshot(const std::string& name) {
    const char* folder = std::getenv("LUMI_APP_SCREENSHOT_DIR");
    if (!folder) return;
    waitForAnimations();
    QDir().mkpath(folder);
    window()->window()->grab().save(
        QString::fromStdString(std::string(folder) + "/" + name + ".png"));
  }

  FakeWebService service;
  sharingtest::RecordingBrowser browser;
  std::vector<std::string> notices;
};

// Stored tokens alone must open both panels: no address goes to the browser and no alert is shown.
TEST_F(OAuthPanelsInShareWindowTest, TheServiceButtonsOpenTheSignedInPanels) {
  SharingWindowController& share = openShareWindow();
  share.buttonTumblrClick();
  auto* tumblr = dynamic_cast<sharing::QVTumblrViewController*>(share.currentViewController());
  ASSERT_NE(tumblr, nullptr);
  // The blogs arrive with the reply to /v2/user/info, so the list has to be awaited before its
  // contents are checked.
  ASSERT_TRUE(runUntil([&] { return tumblr->availableBlogs().size() == 2; }));
  EXPECT_EQ(tumblr->blogComboBox()->title(), "    Harbour Notes");
  EXPECT_FALSE(share.buttonUpload()->isHidden());
  screenshot("share-tumblr");
  // The first click opens the blog list for the picture and the second closes it again before the
  // switch to Flickr.
  tumblr->buttonBlogClick();
  screenshot("share-tumblr-blogs");
  tumblr->buttonBlogClick();

  share.buttonFlickrClick();
  auto* flickr = dynamic_cast<sharing::QVFlickrViewController*>(share.currentViewController());
  ASSERT_NE(flickr, nullptr);
  ASSERT_TRUE(runUntil([&] { return flickr->canUpload() && !flickr->isSpinning(); }));
  // The name comes from the <username> element of the fake's /rest reply.
  EXPECT_EQ(flickr->infoString()->stringValue(), "You are logged as Anna Lind");
  EXPECT_FALSE(share.buttonUpload()->isHidden());
  EXPECT_TRUE(share.buttonUpload()->isEnabled());
  screenshot("share-flickr");
  flickr->visibilityComboBoxClick();
  screenshot("share-flickr-visibility");
  flickr->visibilityComboBoxClick();
  EXPECT_TRUE(browser.opened.empty());
  EXPECT_TRUE(notices.empty());
}

// Runs the same sequence for each service: open signed in, log out, sign in from the panel, go
// back, then open again. The second opening has to start a new sign-in by itself, which proves
// that the log-out reached the stored token and not just the panel.
TEST_F(OAuthPanelsInShareWindowTest, LogOutForgetsTheSignInAndTheNextShareAsksAgain) {
  SharingWindowController& share = openShareWindow();
  auto& defaults = foundation::UserDefaults::standardUserDefaults();
  struct Case {
    const char* name;
    // The lambdas look up the current panel at each call instead of keeping a pointer, because
    // going back and pressing again may put another panel in place.
    std::function<void()> press;
    std::function<bool()> stored;
    std::function<appkit::Control*()> signIn;
  } cases[] = {
      {"Tumblr", [&] { share.buttonTumblrClick(); },
       [] {
         return web::OAToken::initWithUserDefaultsUsingServiceProviderName("key", "secure")
             .has_value();
       },
       [&]() -> appkit::Control* {
         auto* panel =
             dynamic_cast<sharing::QVTumblrViewController*>(share.currentViewController());
         return panel ? panel->signInButton() : nullptr;
       }},
      {"Flickr", [&] { share.buttonFlickrClick(); },
       [&] {
         // Joined with "or" so that a log-out leaving just one of the two keys behind still counts
         // as stored.
         return defaults.hasKey(sharing::QVFlickrViewController::kAuthTokenKey) ||
                defaults.hasKey(sharing::QVFlickrViewController::kTokenSecretKey);
       },
       [&]() -> appkit::Control* {
         auto* panel =
             dynamic_cast<sharing::QVFlickrViewController*>(share.currentViewController());
         return panel ? panel->signInButton() : nullptr;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.press();
    sharing::SharingServicePanel* panel = share.currentViewController();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(runUntil([&] { return !share.buttonLogOut()->isHidden(); }));
    EXPECT_TRUE(c.stored());
    // The checks below follow without pumping the loop, so the log-out has to take effect within
    // the click itself.
    share.buttonLogOutClick();
    EXPECT_FALSE(c.stored());
    EXPECT_TRUE(share.buttonLogOut()->isHidden());
    EXPECT_FALSE(panel->isSignedIn());
    EXPECT_TRUE(browser.opened.empty()); // only the next share signs in
    // The panel offers to sign in again, there and then.
    ASSERT_NE(c.signIn(), nullptr);
    EXPECT_FALSE(c.signIn()->isHidden());
    c.signIn()->performClick();
    ASSERT_TRUE(runUntil([&] { return !browser.opened.empty(); }));
    browser.opened.clear();
    share.buttonBackClick();
    // Emptied once more after leaving the panel, so that an address from the first sign-in cannot
    // satisfy the wait that follows the next press.
    browser.opened.clear();
    c.press();
    ASSERT_TRUE(runUntil([&] { return !browser.opened.empty(); }));
    // The token is the one handed out by the fake's /oauth/request_token reply, so the address was
    // built from a fresh request.
    EXPECT_NE(browser.opened.front().find("oauth_token=req"), std::string::npos);
    EXPECT_TRUE(share.buttonLogOut()->isHidden());
    share.buttonBackClick();
    browser.opened.clear();
  }
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(notices.empty()) << notices.front();
}

// Follows the upload button and the sign-in button through one log-out. Upload stays disabled from
// the log-out on, even once the browser has the new sign-in, because no access token has come back
// yet.
TEST_F(OAuthPanelsInShareWindowTest, AfterTumblrLogOutUploadWaitsAndThePanelOffersSigningIn) {
  SharingWindowController& share = openShareWindow();
  share.buttonTumblrClick();
  auto* tumblr = dynamic_cast<sharing::QVTumblrViewController*>(share.currentViewController());
  ASSERT_NE(tumblr, nullptr);
  ASSERT_TRUE(runUntil([&] { return tumblr->availableBlogs().size() == 2; }));
  EXPECT_TRUE(share.buttonUpload()->isEnabled());
  EXPECT_TRUE(tumblr->signInButton()->isHidden());

  // Pressed through the control, where the test above calls the window's click method directly.
  share.buttonLogOut()->performClick();
  EXPECT_FALSE(share.buttonUpload()->isEnabled());
  EXPECT_FALSE(tumblr->signInButton()->isHidden());
  EXPECT_TRUE(browser.opened.empty());

  tumblr->signInButton()->performClick();
  ASSERT_TRUE(runUntil([&] { return !browser.opened.empty(); }));
  EXPECT_NE(browser.opened.front().find("oauth_token=req"), std::string::npos);
  EXPECT_TRUE(tumblr->signInButton()->isHidden()); // the browser has the sign-in now
  EXPECT_FALSE(share.buttonUpload()->isEnabled());
  EXPECT_TRUE(notices.empty()) << notices.front();
}

} // namespace
