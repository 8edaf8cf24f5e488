/*
 * Runs the Flickr panel against a local fake web service, from browser sign-in through token check
 * to upload. The fixture points both Flickr addresses at that service, keeps the sign-in in the
 * standard user defaults, and lets one owner object act as the panel's delegate and data source. A
 * test starts the service, stores a sign-in if it needs one, and only then opens the panel,
 * because the panel looks for the token by itself. Results are read from the requests the service
 * received, the owner's events, the notices and the addresses handed to the browser. Two tests
 * need no panel and check XML reading and picture fitting alone.
 */
#include "OAuthPanelTestSupport.h"

#include "sharing/QVFlickrViewController.h"
#include "sharing/URLEventRegistry.h"

#include "app/QVWorkspace.h"
#include "kit/QVButton.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/ServicesBundle.h"
#include "support/OAuthVerifier.h"
#include "web/ServiceEndpoints.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using sharing::OFFlickrAPIRequest;
using sharing::QVFlickrViewController;
using sharingtest::FakeWebService;
using sharingtest::ServiceAnswer;
using sharingtest::ServiceRequest;

// The username element is what the panel shows as "You are logged as Anna Lind" after the token
// check.
constexpr const char* kLoggedIn =
    R"(<?xml version="1.0" encoding="utf-8" ?>
<rsp stat="ok"><user id="12037949754@N01"><username>Anna Lind</username></user></rsp>)";
// Code 98 makes the panel give up its stored token and ask for a new one; a busy server or a lost
// connection does not.
constexpr const char* kInvalidToken =
    R"(<rsp stat="fail"><err code="98" msg="Invalid auth token" /></rsp>)";
constexpr const char* kUploaded = R"(<rsp stat="ok"><photoid>1234</photoid></rsp>)";

// Start and finish are kept in order in one list, so a list of two entries tells a waiting test
// that an upload has ended, well or badly. Percentages overwrite each other and only the last one
// is kept.
struct FlickrOwner : sharing::QVFlickrViewControllerDelegate,
                     sharing::QVFlickrViewControllerDataSource {
  std::vector<std::string> events;
  int lastPercent = -1;
  int tokenChanges = 0;
  std::shared_ptr<const graphics::NSImage> image = sharingtest::picture(300, 200);
  // Does nothing, since the tests own the panel and reset it themselves.
  void qvFlickrViewControllerWantsRelease(QVFlickrViewController&) override {}
  void qvStartUpladingFlickrViewController(QVFlickrViewController&) override {
    events.push_back("start");
  }
  void qvFinishUpladingFlickrViewController(QVFlickrViewController&) override {
    events.push_back("finish");
  }
  void qvUpladingFlickrViewControllerUploadPercents(QVFlickrViewController&, int p) override {
    lastPercent = p;
  }
  void qvFlickrControllerDidChangeAuthToken(QVFlickrViewController&) override { ++tokenChanges; }
  std::shared_ptr<const graphics::NSImage> imageForFlickrUpload() override { return image; }
};

// Reads one text part of a multipart body. The marker needs the blank line right after the name,
// so a part with a file name or further headers is not found and gives nullopt. For name="title",
// a blank line and then Harbour, the result is "Harbour".
std::optional<std::string> field(const std::string& body, const std::string& name) {
  const std::string marker = "name=\"" + name + "\"\r\n\r\n";
  const size_t at = body.find(marker);
  if (at == std::string::npos) return std::nullopt;
  const size_t start = at + marker.size();
  // The value ends at the next CRLF, so this suits one-line values. Without a CRLF the count is
  // still huge and substr stops at the end of the body.
  return body.substr(start, body.find("\r\n", start) - start);
}

// The panel is declared last and so destroyed first by default, which keeps the owner it points to
// alive for as long as the panel is.
class FlickrPanelTest : public sharingtest::SharingFixture {
protected:
  // User defaults outlive a single test, so a sign-in left by an earlier one has to go before a
  // panel can look for it. Proxy settings are cleared because the requests must reach the local
  // service directly.
  FlickrPanelTest() {
    sharingtest::clearProxyEnvironment();
    forgetSignIn();
  }
  // The panel goes first, while its service and the overridden addresses are still in place. Then
  // the process-wide overrides and defaults are put back for the next test.
  ~FlickrPanelTest() override {
    panel.reset();
    web::ServiceEndpoints::setOverride(web::ServiceEndpoints::FlickrSite, std::nullopt);
    web::ServiceEndpoints::setOverride(web::ServiceEndpoints::FlickrApi, std::nullopt);
    forgetSignIn();
  }
  // Clears the visibility choice along with the token and its secret, so uploads start from the
  // default choice too.
  static void forgetSignIn() {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    for (const char* key :
         {QVFlickrViewController::kAuthTokenKey, QVFlickrViewController::kTokenSecretKey,
          QVFlickrViewController::kVisibilityKey})
      defaults.removeObjectForKey(key);
  }
  // Has to run before openPanel(): a panel that finds this token checks it at /rest and leaves the
  // browser alone.
  static void storeSignIn() {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(foundation::Value("stored-token"), QVFlickrViewController::kAuthTokenKey);
    defaults.setObject(foundation::Value("stored-secret"), QVFlickrViewController::kTokenSecretKey);
  }

  // One server plays both the sign-in site and the API. Login is the answer to the token check,
  // and upload is the answer to each path not named here, /upload/ among them. A second call
  // replaces the service, so the overrides are set again to the new root.
  void startService(std::string login = kLoggedIn, ServiceAnswer upload = {200, kUploaded}) {
    service = std::make_unique<FakeWebService>([=](const ServiceRequest& request) {
      // The token comes back in the authorize address and in the callback, and its secret is part
      // of the key that signs the access token request.
      if (request.path == "/oauth/request_token")
        return ServiceAnswer{200, "oauth_callback_confirmed=true&oauth_token=fr-req&"
                                  "oauth_token_secret=fr-req-secret"};
      // Replies are form-encoded, so the panel has to decode them. The token here differs from the
      // request token, which lets a test see which of the two signs later calls.
      if (request.path == "/oauth/access_token")
        return ServiceAnswer{200, "fullname=Anna%20Lind&oauth_token=fr-acc&oauth_token_secret="
                                  "fr-acc-secret&user_nsid=1%40N01&username=anna"};
      if (request.path == "/rest") return ServiceAnswer{200, login, "text/xml"};
      return upload;
    });
    web::ServiceEndpoints::setOverride(web::ServiceEndpoints::FlickrSite, service->root());
    web::ServiceEndpoints::setOverride(web::ServiceEndpoints::FlickrApi, service->root());
  }

  // The owner is connected before the view is asked for, so that it is in place for whatever the
  // panel reports from then on.
  void openPanel() {
    panel = std::make_unique<QVFlickrViewController>();
    panel->setDelegate(&owner);
    panel->setDataSource(&owner);
    panel->view();
  }

  // Runs the main thread's loop until the condition holds and returns false when the time is up,
  // which is why callers wrap it in ASSERT_TRUE.
  bool waitFor(const std::function<bool()>& done, double seconds = 10) {
    return foundation::MainThread::runUntil(done, seconds);
  }
  std::string info() const { return panel->infoString()->stringValue(); }
  static std::string loginFailed() {
    return services::qvServicesBundle().localizedStringForKey("kStringFlickrLoginFailed");
  }

  std::unique_ptr<FakeWebService> service;
  sharingtest::RecordingBrowser browser;
  FlickrOwner owner;
  std::unique_ptr<QVFlickrViewController> panel;
};

// Follows the whole sign-in: request token, browser page, callback, access token, login check.
// Wrong callbacks come in between and must leave the pending sign-in usable.
TEST_F(FlickrPanelTest, SignsInThroughTheBrowserAndAcceptsOnlyItsOwnCallback) {
  startService();
  openPanel();
  EXPECT_EQ(info(), "You still not logged in");
  ASSERT_TRUE(waitFor([&] { return !browser.opened.empty(); }));
  auto tokenRequest = service->lastRequestTo("/oauth/request_token");
  ASSERT_TRUE(tokenRequest);
  EXPECT_EQ(testsupport::formPairs(tokenRequest->body),
            (std::vector<std::pair<std::string, std::string>>{
                {"oauth_callback", "lumiscope://callback"}}));
  // The signature is computed again from the request as it was received. No token exists yet, so
  // the token secret is the empty string.
  testsupport::RecordedRequest recorded{tokenRequest->method, tokenRequest->target, "HTTP/1.1",
                                        tokenRequest->headers, tokenRequest->body};
  EXPECT_TRUE(testsupport::hasValidOAuthSignature(recorded, service->root() + "oauth/request_token",
                                                  QVFlickrViewController::kSharedSecret, ""));
  EXPECT_EQ(
      browser.opened,
      std::vector<std::string>{service->root() + "oauth/authorize?oauth_token=fr-req&perms=write"});
  EXPECT_FALSE(panel->canUpload());

  // Each address fails in one way: no parameters, no verifier, a different scheme, or a token this
  // sign-in did not ask for.
  for (const char* refused : {"lumiscope://callback?", "lumiscope://callback?oauth_token=fr-req",
                              "https://callback?oauth_token=fr-req&oauth_verifier=v",
                              "lumiscope://callback?oauth_token=stranger&oauth_verifier=v"}) {
    notices.clear();
    sharing::URLEventRegistry::shared().deliver(refused);
    // Leaves time for a wrongly sent access token request to arrive, without which the count of
    // zero below would prove little.
    sharingtest::settle(30);
    EXPECT_EQ(notices, std::vector<std::string>{loginFailed()}) << refused;
    EXPECT_EQ(service->countTo("/oauth/access_token"), 0u) << refused;
  }
  notices.clear();
  // Still accepted after four refusals. The verifier is decoded from ver%2F1 to ver/1 before it is
  // sent on.
  sharing::URLEventRegistry::shared().deliver(
      "lumiscope://callback?oauth_token=fr-req&oauth_verifier=ver%2F1");
  // The owner hears of the token after the login check has been answered, so both requests read
  // below have already been recorded.
  ASSERT_TRUE(waitFor([&] { return owner.tokenChanges == 1; }));
  auto access = service->lastRequestTo("/oauth/access_token");
  ASSERT_TRUE(access);
  EXPECT_EQ(testsupport::formPairs(access->body),
            (std::vector<std::pair<std::string, std::string>>{{"oauth_verifier", "ver/1"}}));
  testsupport::RecordedRequest accessRecorded{access->method, access->target, "HTTP/1.1",
                                              access->headers, access->body};
  // This time the request token's secret is part of the signing key.
  EXPECT_TRUE(
      testsupport::hasValidOAuthSignature(accessRecorded, service->root() + "oauth/access_token",
                                          QVFlickrViewController::kSharedSecret, "fr-req-secret"));
  auto& defaults = foundation::UserDefaults::standardUserDefaults();
  EXPECT_EQ(defaults.stringForKey(QVFlickrViewController::kAuthTokenKey), "fr-acc");
  EXPECT_EQ(defaults.stringForKey(QVFlickrViewController::kTokenSecretKey), "fr-acc-secret");
  auto login = service->lastRequestTo("/rest");
  ASSERT_TRUE(login);
  // The login check must carry the new access token, fr-acc, and no longer fr-req.
  EXPECT_EQ(login->target, "/rest?method=flickr.test.login");
  EXPECT_EQ(
      testsupport::oauthHeaderItems(login->header("Authorization").value_or(""))["oauth_token"],
      "fr-acc");
  EXPECT_EQ(info(), "You are logged as Anna Lind");
  EXPECT_TRUE(panel->canUpload());
  EXPECT_TRUE(notices.empty());
}

// Covers a login reply with a user name and one without, where the panel falls back to the plain
// "You are logged in".
TEST_F(FlickrPanelTest, AStoredSignInIsCheckedWithoutTheBrowser) {
  struct Case {
    const char* reply;
    const char* shown;
  } cases[] = {{kLoggedIn, "You are logged as Anna Lind"},
               {R"(<rsp stat="ok"><user id="1"/></rsp>)", "You are logged in"}};
  for (const auto& c : cases) {
    startService(c.reply);
    storeSignIn();
    // Set back to zero so that the wait sees this round's change and not the previous one's.
    owner.tokenChanges = 0;
    openPanel();
    ASSERT_TRUE(waitFor([&] { return owner.tokenChanges == 1; }));
    EXPECT_EQ(info(), c.shown);
    EXPECT_FALSE(panel->isSpinning());
    EXPECT_EQ(
        testsupport::oauthHeaderItems(
            service->lastRequestTo("/rest")->header("Authorization").value_or(""))["oauth_token"],
        "stored-token");
    // The panel has to go before the next round replaces the service it talks to.
    panel.reset();
  }
  EXPECT_TRUE(browser.opened.empty());
}

// The service itself rejects the token, so the panel returns to the first sign-in step and opens
// the browser. The owner is told nothing and no notice appears, since no sign-in has been
// completed or refused by the user.
TEST_F(FlickrPanelTest, AnInvalidAuthTokenStartsTheSignInAgain) {
  startService(kInvalidToken);
  storeSignIn();
  openPanel();
  ASSERT_TRUE(waitFor([&] { return !browser.opened.empty(); }));
  EXPECT_EQ(info(), "You still not logged in");
  EXPECT_EQ(owner.tokenChanges, 0);
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(panel->step(), QVFlickrViewController::kGetAuthTokenStep);
}

TEST_F(FlickrPanelTest, NotSignedInThePanelOffersTheSignInAgain) {
  startService();
  openPanel();
  ASSERT_TRUE(waitFor([&] { return browser.opened.size() == 1; }));
  // The browser page was closed unanswered: the button starts a new sign-in.
  kit::QVButton* signIn = panel->signInButton();
  ASSERT_NE(signIn, nullptr);
  EXPECT_FALSE(signIn->isHidden());
  // Begins again with a new request token instead of opening the old page once more, hence the
  // count of two below.
  signIn->performClick();
  ASSERT_TRUE(waitFor([&] { return browser.opened.size() == 2; }));
  EXPECT_EQ(service->countTo("/oauth/request_token"), 2u);

  sharing::URLEventRegistry::shared().deliver(
      "lumiscope://callback?oauth_token=fr-req&oauth_verifier=v");
  ASSERT_TRUE(waitFor([&] { return owner.tokenChanges == 1; }));
  EXPECT_TRUE(signIn->isHidden()) << "signed in";

  // Without a browser the panel says so, and keeps the way to try again.
  panel.reset();
  forgetSignIn();
  // The third handler answers false for each address, which the panel has to take as a browser
  // that did not open.
  app::QVWorkspace::setHandlers({nullptr, nullptr, [](const std::string&) { return false; }});
  notices.clear();
  openPanel();
  ASSERT_TRUE(waitFor([&] { return !notices.empty(); }));
  EXPECT_NE(notices.front().find("browser"), std::string::npos) << notices.front();
  EXPECT_FALSE(panel->signInButton()->isHidden());
  EXPECT_EQ(info(), "You still not logged in");
}

// A 503 or a dropped connection says nothing about the token itself. The panel therefore gives a
// notice but keeps the stored sign-in, allows uploads and shows the text without a name.
TEST_F(FlickrPanelTest, APassingFaultOfTheTokenCheckKeepsTheSignIn) {
  struct Case {
    const char* name;
    ServiceAnswer answer;
  } cases[] = {{"server busy", {503, "busy"}}, {"connection dropped", {0, "", "", true}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ServiceAnswer answer = c.answer;
    service = std::make_unique<FakeWebService>([answer](const ServiceRequest& request) {
      if (request.path == "/rest") return answer;
      // Paths other than /rest still get a usable request token, so a sign-in started by mistake
      // would show up in the request count and in the browser list.
      return ServiceAnswer{200, "oauth_token=fr-req&oauth_token_secret=fr-req-secret"};
    });
    web::ServiceEndpoints::setOverride(web::ServiceEndpoints::FlickrSite, service->root());
    web::ServiceEndpoints::setOverride(web::ServiceEndpoints::FlickrApi, service->root());
    storeSignIn();
    notices.clear();
    owner.tokenChanges = 0;
    openPanel();
    ASSERT_TRUE(waitFor([&] { return !notices.empty(); }, 15));
    EXPECT_TRUE(panel->canUpload());
    EXPECT_FALSE(panel->isSpinning());
    // The owner is notified once here too, although the check did not succeed, because the panel
    // counts as signed in.
    EXPECT_EQ(owner.tokenChanges, 1);
    EXPECT_EQ(info(), "You are logged in");
    EXPECT_EQ(service->countTo("/oauth/request_token"), 0u);
    EXPECT_TRUE(browser.opened.empty());
    EXPECT_EQ(foundation::UserDefaults::standardUserDefaults().stringForKey(
                  QVFlickrViewController::kAuthTokenKey),
              "stored-token");
    panel.reset();
  }
}

// Uploads four times from one open panel. The visibility is changed in the defaults between
// uploads, so it must take effect at the next upload without reopening the panel. A stored 3 lies
// outside the choices and falls back to the most private one.
TEST_F(FlickrPanelTest, UploadsWithEachVisibilityChoice) {
  struct Case {
    int stored;
    const char* isPublic;
    const char* isFriend;
    const char* label;
  } cases[] = {{0, "0", "0", "Only Me"},
               {1, "0", "1", "Me & Friends"},
               {2, "1", "0", "Anyone"},
               {3, "0", "0", "Only Me"}}; // no fourth choice
  startService();
  storeSignIn();
  openPanel();
  ASSERT_TRUE(waitFor([&] { return owner.tokenChanges == 1; }));
  panel->titleTextField()->setString("Harbour");
  panel->descriptionTextField()->setString("Boats at dusk");
  panel->tagsTextField()->setString("sea boats");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    foundation::UserDefaults::standardUserDefaults().setInteger(
        c.stored, QVFlickrViewController::kVisibilityKey);
    owner.events.clear();
    // The service is shared by all rounds, so the check is for one more upload than before and not
    // for a fixed total.
    const size_t before = service->countTo("/upload/");
    panel->performOperation();
    ASSERT_TRUE(waitFor([&] { return owner.events.size() == 2; }));
    EXPECT_EQ(owner.events, (std::vector<std::string>{"start", "finish"}));
    EXPECT_EQ(owner.lastPercent, 100);
    ASSERT_EQ(service->countTo("/upload/"), before + 1);
    const std::string body = service->lastRequestTo("/upload/")->body;
    EXPECT_EQ(field(body, "is_public"), c.isPublic);
    EXPECT_EQ(field(body, "is_friend"), c.isFriend);
    EXPECT_EQ(field(body, "title"), "Harbour");
    EXPECT_EQ(field(body, "description"), "Boats at dusk");
    EXPECT_EQ(field(body, "tags"), "sea boats");
    // The picture part carries a file name after its name, so field() would not find it and the
    // body is searched directly.
    EXPECT_NE(body.find("name=\"photo\"; filename=\"Lumiscope_image.jpg\""), std::string::npos);
    // An empty step means that no operation is under way, so the next round can start.
    EXPECT_EQ(panel->step(), "");
  }
  EXPECT_TRUE(notices.empty());
}

// A failed upload still sends both start and finish, so the owner's progress display can end.
// Failure is told by exactly one notice, which quotes the service's message if there is one and
// otherwise names the HTTP status.
TEST_F(FlickrPanelTest, RefusedOrCutUploadsAreFailures) {
  struct Case {
    const char* name;
    ServiceAnswer answer;
    const char* notice;
  } cases[] = {
      {"refused",
       {200, R"(<rsp stat="fail"><err code="5" msg="Filetype was not recognised"/></rsp>)"},
       "Filetype was not recognised"},
      {"server error", {500, "oops"}, "Flickr answered with HTTP status 500."},
      {"closed halfway", {0, "", "", true}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startService(kLoggedIn, c.answer);
    storeSignIn();
    owner.tokenChanges = 0;
    openPanel();
    ASSERT_TRUE(waitFor([&] { return owner.tokenChanges == 1; }));
    owner.events.clear();
    notices.clear();
    panel->performOperation();
    ASSERT_TRUE(waitFor([&] { return owner.events.size() == 2; }));
    EXPECT_EQ(owner.events, (std::vector<std::string>{"start", "finish"}));
    ASSERT_EQ(notices.size(), 1u);
    // A dropped connection has no expected wording here; for that case only the number of notices
    // is checked.
    if (c.notice) EXPECT_EQ(notices[0], c.notice);
    panel.reset();
  }
}

// Attributes become string values, repeated elements become an array and an element's text is
// stored under "_text". The two photo elements thus give an array of two, whose first entry has
// the id and the text "a".
TEST_F(FlickrPanelTest, RepliesReadIntoNestedDictionaries) {
  foundation::Error error;
  auto reply = OFFlickrAPIRequest::responseFromXML(
      R"(<rsp stat="ok"><photos page="1"><photo id="1">a</photo><photo id="2"/></photos></rsp>)",
      &error);
  ASSERT_TRUE(reply);
  const foundation::Value* photos = reply->get("photos");
  ASSERT_TRUE(photos && photos->get("photo") && photos->get("photo")->asArray());
  EXPECT_EQ(photos->get("photo")->size(), 2u);
  EXPECT_EQ(photos->get("page")->toString(), "1");
  EXPECT_EQ(photos->get("photo")->at(0)->get("_text")->toString(), "a");

  // A reply with stat="fail" gives no dictionary; its code and message go into the error instead.
  EXPECT_FALSE(OFFlickrAPIRequest::responseFromXML(kInvalidToken, &error));
  EXPECT_EQ(error.code, 98);
  EXPECT_EQ(error.message, "Invalid auth token");
  // A hundred nested elements, none of them closed, must be refused like any other text that is
  // not a proper reply.
  std::string deep = "<rsp stat=\"ok\">";
  for (int i = 0; i < 100; ++i)
    deep += "<a>";
  EXPECT_FALSE(OFFlickrAPIRequest::responseFromXML(QByteArray::fromStdString(deep), &error));
  EXPECT_FALSE(OFFlickrAPIRequest::responseFromXML("not xml", &error));
}

// The longer side is brought to 2048 and the other follows: 2000 * 2048 / 3000 = 1365.33, which
// gives 1365.
TEST_F(FlickrPanelTest, LargePicturesAreFittedWithin2048Points) {
  auto large = QVFlickrViewController::imageForUpload(sharingtest::picture(3000, 2000));
  EXPECT_EQ(large->size().width, 2048);
  EXPECT_EQ(large->size().height, 1365);
  auto square = sharingtest::picture(2048, 2048);
  // A picture exactly at the limit comes back as the same object, neither scaled nor copied.
  EXPECT_EQ(QVFlickrViewController::imageForUpload(square), square);
}

} // namespace

namespace {

// Removes the panel while its upload waits for an answer. No finish event and no notice may
// follow, because the panel that would send them is gone.
TEST_F(FlickrPanelTest, APanelThatGoesAwayStopsItsUpload) {
  // Atomic because the service's handler sets it while the test's wait reads it. It is declared
  // before the service whose handler refers to it, so it also outlives that service.
  std::atomic<bool> arrived{false};
  startService();
  // The upload's answer is held back until the panel has gone.
  auto held = std::make_unique<FakeWebService>([&](const ServiceRequest& request) {
    if (request.path == "/rest") return ServiceAnswer{200, kLoggedIn, "text/xml"};
    arrived = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    return ServiceAnswer{200, kUploaded};
  });
  // Only the API address moves to the slow service; the site address stays with the one from
  // startService().
  web::ServiceEndpoints::setOverride(web::ServiceEndpoints::FlickrApi, held->root());
  storeSignIn();
  openPanel();
  ASSERT_TRUE(waitFor([&] { return owner.tokenChanges == 1; }));
  panel->performOperation();
  ASSERT_TRUE(waitFor([&] { return arrived.load(); }));
  panel->quitController();
  panel.reset();
  // At 900 ms this outlasts the 600 ms for which the answer is held back, so a late reply would
  // still be noticed here.
  sharingtest::settle(900);
  EXPECT_EQ(owner.events, std::vector<std::string>{"start"});
  EXPECT_TRUE(notices.empty());
}

} // namespace
