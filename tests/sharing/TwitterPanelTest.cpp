/*
 * Drives the Twitter sharing panel from end to end against a loopback TLS server that plays both
 * Twitter and TwitPic. A test scripts one reply per path, fills in the login, starts the operation
 * and then checks the recorded requests, the notices shown and the state of the buttons. A picture
 * takes three requests, for the token, the upload and the tweet, while a preset code skips the
 * upload. The fake services redirect process-wide endpoints, so they are set up before a panel
 * sends anything. User defaults and cookies are process-wide too and are emptied before each test.
 */
#include "PresetCodeTestSupport.h"
#include "PresetSharingTestSupport.h"
#include "SharingTestSupport.h"

#include "sharing/QVTwitterViewController.h"
#include "sharing/SocialPanelRegistration.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/services/QVSLocalization.h"
#include "support/OAuthVerifier.h"
#include "support/TlsTestServer.h"
#include "web/OAToken.h"
#include "web/ServiceEndpoints.h"
#include "web/StringURLEncoding.h"
#include "web/http/HttpCookieJar.h"

#include <QPixmap>

#include <map>
#include <mutex>

using sharing::QVTwitterViewController;
using sharing::SharingService;
using sharing::SharingWindowController;
using sharingtest::settle;
using testsupport::LoopbackConnection;
using testsupport::LoopbackHttpServer;
using testsupport::RecordedRequest;
using testsupport::TlsTestServer;

namespace {

// The share view as it shows inside its dark dialog.
inline bool saveShareViewShot(appkit::View& view, const QString& path) {
  // A new pixmap holds undefined pixels, so it is filled first. Passing DrawChildren alone leaves
  // out the window background that render() draws by default, so the dark fill stays visible
  // behind the view's own drawing.
  QPixmap shot(view.size());
  shot.fill(QColor(40, 40, 43));
  view.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
  return shot.save(path);
}

// The delay is spent after the request has been read and before the answer goes out, which lets a
// test look at the panel while a request is still pending. The headers are raw lines, each ended
// by CRLF, as in the wrong-password case below.
struct Reply {
  int status = 200;
  std::string body;
  double delaySeconds = 0;
  std::string headers;
};

// Twitter and TwitPic on one loopback TLS server: a reply per path, requests recorded.
class FakeTwitterServices {
public:
  explicit FakeTwitterServices(std::map<std::string, Reply> replies)
      : server_(TlsTestServer::start([replies](LoopbackConnection& c) {
          // One connection may carry several requests, so the handler keeps answering until no
          // further request arrives within five seconds. The handler owns its own copy of the
          // reply map.
          while (auto r = c.readRequest(5.0)) {
            // The target is compared whole, so a query string would make it a different path. A
            // path without a scripted reply gets a 404 with an empty JSON object, and tests can
            // still find that request among the recorded ones.
            auto found = replies.find(r->target);
            const Reply reply = found == replies.end() ? Reply{404, "{}"} : found->second;
            if (reply.delaySeconds > 0) c.stall(reply.delaySeconds);
            c.respond(reply.status, reply.body, reply.headers);
          }
        })) {
    // The overrides come after the server has started because they need its address. Both services
    // share one root, so only the path tells a TwitPic request from a Twitter one.
    web::ServiceEndpoints::setOverride(web::ServiceEndpoints::TwitterApi, server_->url("/"));
    web::ServiceEndpoints::setOverride(web::ServiceEndpoints::TwitPicApi, server_->url("/"));
  }
  // The overrides are global and would outlive this object. The destructor body runs before
  // server_ is destroyed, so the endpoints stop pointing at the server while it still exists.
  ~FakeTwitterServices() {
    web::ServiceEndpoints::setOverride(web::ServiceEndpoints::TwitterApi, std::nullopt);
    web::ServiceEndpoints::setOverride(web::ServiceEndpoints::TwitPicApi, std::nullopt);
  }
  // Returns copies in the recorded order, so a result taken earlier does not grow when more
  // requests arrive; call it again inside a wait condition.
  std::vector<RecordedRequest> requests(const std::string& target) const {
    std::vector<RecordedRequest> found;
    for (auto& r : server_->requests())
      if (r.target == target) found.push_back(r);
    return found;
  }
  std::string url(const std::string& path) const { return server_->url(path); }

private:
  std::unique_ptr<LoopbackHttpServer> server_;
};

const std::string kToken = "/oauth/access_token";
const std::string kUpload = "/2/upload.json";
const std::string kStatus = "/1/statuses/update.json";
// The body is form-encoded, not JSON. Later checks depend on its values: 42-tok must show up as
// the stored key, and tok-secret must verify the signatures made after sign-in.
const Reply kTokenReply{200, "oauth_token=42-tok&oauth_token_secret=tok-secret&user_id=42"};

// The share window, noting what its progress panel shows each time a panel reports the
// upload's progress: the panel closes once the tweet is out, which may come in the same pass.
class ProgressNotingShareWindow : public SharingWindowController {
public:
  void qvUpladingTwitterViewControllerUploadPercents(QVTwitterViewController& panel,
                                                     int percent) override {
    // The base class handles the report first, so the value noted is the one shown after this
    // report. A report that arrives with no progress panel open is noted as -1.
    SharingWindowController::qvUpladingTwitterViewControllerUploadPercents(panel, percent);
    shownProgress.push_back(
        uploadProgressViewController() ? uploadProgressViewController()->progress() : -1);
  }
  std::vector<int> shownProgress;
};

class TwitterPanelTest : public sharingtest::SharingFixture {
protected:
  // A login saved by one test would otherwise fill in the next test's panel and enable its upload
  // button, and a cookie left in the shared jar would survive as well.
  void SetUp() override {
    foundation::UserDefaults::standardUserDefaults().resetForTesting();
    web::HttpCookieJar::sharedJar().removeAllForTesting();
    sharing::SocialPanelRegistration::install();
  }

  // Opens the panel by the route a user takes, through the share window's Twitter button. The
  // window owns the panel, so the reference is good only until the window lets go of it, is reset
  // or is replaced by another call. The result of view() is dropped; the call is made for its
  // effect before the click.
  QVTwitterViewController& openPanel() {
    window = std::make_unique<ProgressNotingShareWindow>();
    window->setSharingImage(sharingtest::picture(64, 48));
    window->view();
    window->buttonTwitterClick();
    auto* panel = dynamic_cast<QVTwitterViewController*>(window->currentViewController());
    EXPECT_NE(panel, nullptr);
    return *panel;
  }
  // The password goes in as plain text through setOriginalPassword, because setString on that
  // field sets what it displays. The window's buttons are not refreshed here; tests that read them
  // call updateControls() afterwards.
  void signInAs(QVTwitterViewController& panel, const std::string& user, const std::string& pass) {
    panel.usernameTextField()->setString(user);
    panel.passwordTextField()->setOriginalPassword(pass);
  }
  // The default of ten seconds is well above the longest scripted delay, three seconds. The result
  // has to be asserted by the caller, since running out of time is reported only through it.
  static bool waitFor(const std::function<bool()>& done, double seconds = 10) {
    return testsupport::runUntil(done, seconds);
  }

  std::unique_ptr<ProgressNotingShareWindow> window;
};

// Gives npos when the text is absent. That is the largest size_t, which matters to the order
// checks that compare these positions.
size_t positionOf(const std::string& body, const std::string& text) {
  return body.find(text);
}

} // namespace

TEST_F(TwitterPanelTest, SignsInUploadsToTwitPicAndTweetsThePicturesAddress) {
  FakeTwitterServices services({{kToken, kTokenReply},
                                {kUpload, {200, "{\"url\":\"http://twitpic.example/abc\"}", 0.3}},
                                {kStatus, {200, "{\"id\":1}"}}});
  QVTwitterViewController& panel = openPanel();
  EXPECT_FALSE(window->buttonUpload()->isEnabled()); // no password yet
  signInAs(panel, "ann", "s3cret pw");
  panel.tweetTextField()->setString("Look at this");
  panel.customMessageTextField()->setString("Made in Lumiscope");
  // The fields were filled from code, so the window is asked to bring its buttons up to date
  // before they are read.
  window->updateControls();
  EXPECT_TRUE(window->buttonUpload()->isEnabled());
  window->buttonUploadClick();

  // The tweet goes out, then the progress panel closes.
  ASSERT_TRUE(waitFor([&] { return !services.requests(kStatus).empty(); }, 30));
  EXPECT_TRUE(waitFor([&] { return window->uploadProgressViewController() == nullptr; }, 30));
  // The streamed message is evaluated only when the expectation fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(notices.empty()) << notices.front();
  // The upload's progress reached the share window's progress panel, up to the whole.
  ASSERT_FALSE(window->shownProgress.empty());
  EXPECT_EQ(window->shownProgress.back(), 100);

  // The login and the token are kept for the next panel.
  auto& defaults = foundation::UserDefaults::standardUserDefaults();
  EXPECT_TRUE(defaults.boolForKey(QVTwitterViewController::kHaveCachedTokenKey));
  EXPECT_EQ(defaults.stringForKey(QVTwitterViewController::kUserNameKey), "ann");
  // The password field keeps its Base64 form (a line feed closes the line).
  EXPECT_EQ(defaults.stringForKey(QVTwitterViewController::kUserPasswordKey), "czNjcmV0IHB3\n");
  const auto stored =
      web::OAToken::initWithUserDefaultsUsingServiceProviderName("OAuth_provider", "Lumiscope");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->key(), "42-tok");

  // TwitPic got the Echo credential, then the key, the message and the picture, in that order.
  const auto uploads = services.requests(kUpload);
  ASSERT_EQ(uploads.size(), 1u);
  const RecordedRequest& upload = uploads[0];
  // The address follows the endpoint override, so it names the loopback server and its port.
  const std::string verify = services.url("/1/account/verify_credentials.json");
  EXPECT_EQ(upload.header("X-Auth-Service-Provider"), verify);
  const std::string echo = upload.header("X-Verify-Credentials-Authorization").value_or("");
  // rfind with position 0 is a starts-with test. The prefix stops at the encoded colon after the
  // host because the port differs from run to run.
  EXPECT_EQ(echo.rfind("OAuth realm=\"http%3A%2F%2F127.0.0.1%3A", 0), 0u) << echo;
  EXPECT_NE(echo.find("oauth_token=\"42-tok\""), std::string::npos);
  // The credential travels in the upload's header, but it is signed for a GET of the verify
  // address. To check it, that GET is rebuilt here with the credential as its Authorization
  // header, and the signature is computed with the consumer secret and the token secret from the
  // scripted reply.
  RecordedRequest echoed{
      "GET", "/1/account/verify_credentials.json", "HTTP/1.1", {{"Authorization", echo}}};
  EXPECT_TRUE(testsupport::hasValidOAuthSignature(
      echoed, verify, QVTwitterViewController::kConsumerSecret, "tok-secret"));
  const std::string type = upload.header("Content-Type").value_or("");
  ASSERT_EQ(type.rfind("multipart/form-data;", 0), 0u) << type;
  // The 9 is the length of "boundary=". In the body each delimiter is the boundary with two
  // hyphens in front, which the next check expects at the very start.
  const std::string boundary = type.substr(type.find("boundary=") + 9);
  EXPECT_EQ(upload.body.rfind("--" + boundary + "\r\n", 0), 0u);
  const size_t key = positionOf(upload.body, "name=\"key\"");
  const size_t message = positionOf(upload.body, "name=\"message\"");
  const size_t media = positionOf(upload.body, "name=\"media\"");
  // Testing media alone is enough. If key or message were missing, its position would be npos and
  // one of the two comparisons below would fail.
  ASSERT_NE(media, std::string::npos);
  EXPECT_LT(key, message);
  EXPECT_LT(message, media);
  EXPECT_NE(upload.body.find(QVTwitterViewController::kTwitPicAPIKey), std::string::npos);
  EXPECT_NE(upload.body.find("Made in Lumiscope"), std::string::npos);
  EXPECT_NE(upload.body.find("\xFF\xD8\xFF", media), std::string::npos); // a JPEG
  // The password must not reach TwitPic. Only the part before the space is searched for, so an
  // encoded space could not hide it.
  EXPECT_EQ(upload.body.find("s3cret"), std::string::npos);

  // Then the tweet: the tweet text and the picture's address, signed with the new token.
  const auto tweets = services.requests(kStatus);
  ASSERT_EQ(tweets.size(), 1u);
  // The whole body is compared, which pins the encoding: a space becomes %20 and not a plus sign,
  // and the single space between text and address is encoded like the others.
  EXPECT_EQ(tweets[0].body, "status=Look%20at%20this%20http%3A%2F%2Ftwitpic.example%2Fabc");
  EXPECT_TRUE(testsupport::hasValidOAuthSignature(
      tweets[0], services.url(kStatus), QVTwitterViewController::kConsumerSecret, "tok-secret"));
}

TEST_F(TwitterPanelTest, BackWaitsUntilTheTweetIsOut) {
  // The token delay keeps sign-in pending while Back is checked right after the click, and the 1.2
  // seconds on the tweet leave time to check it again once that request has been seen.
  FakeTwitterServices services({{kToken, {200, kTokenReply.body, 0.4}},
                                {kUpload, {200, "{\"url\":\"http://twitpic.example/abc\"}"}},
                                {kStatus, {200, "{\"id\":1}", 1.2}}});
  QVTwitterViewController& panel = openPanel();
  signInAs(panel, "ann", "pw");
  window->updateControls();
  EXPECT_TRUE(window->buttonBack()->isEnabled());
  window->buttonUploadClick();
  // Signing in, then (after the picture's upload) tweeting: Back stays disabled throughout.
  EXPECT_FALSE(window->buttonBack()->isEnabled());
  ASSERT_TRUE(waitFor([&] { return !services.requests(kStatus).empty(); }));
  // The tweet has been received but not yet answered. The progress panel belongs to the picture's
  // upload and is already gone, while Back still has to wait for the answer.
  EXPECT_EQ(window->uploadProgressViewController(), nullptr);
  EXPECT_FALSE(window->buttonBack()->isEnabled());
  ASSERT_TRUE(waitFor([&] { return window->buttonBack()->isEnabled(); }));
  EXPECT_TRUE(notices.empty()) << notices.front();
  EXPECT_EQ(window->currentViewController(), &panel);
}

TEST_F(TwitterPanelTest, APresetCodeIsTweetedFromTheSharePresetDialog) {
  // No upload reply is scripted. A mistaken upload would get a 404 and still be recorded, so the
  // check for an empty list further down would catch it.
  FakeTwitterServices services({{kToken, kTokenReply}, {kStatus, {200, "{\"id\":9}", 0.5}}});
  sharingtest::PresetCodeOnScreen screen("1A2B3C");
  PresetsShareViewController& share = *screen.panel;
  ASSERT_TRUE(share.twitterButton()->isEnabled());
  share.twitterButton()->performClick();
  ASSERT_NE(share.twitterViewController(), nullptr);
  ASSERT_NE(share.serviceDialog(), nullptr);
  EXPECT_TRUE(share.serviceDialog()->isShown());
  EXPECT_TRUE(share.twitterViewController()->view()->isDescendantOf(share.secondView()));
  EXPECT_TRUE(share.buttonLogOut()->isHidden());
  EXPECT_FALSE(share.buttonUpload()->isEnabled()); // no password yet
  signInAs(*share.twitterViewController(), "ann", "pw");
  share.updateControls();
  ASSERT_TRUE(share.buttonUpload()->isEnabled());
  share.buttonUpload()->performClick();
  EXPECT_FALSE(share.buttonBack()->isEnabled());
  // A tweeted preset code ends with a notice of success, whereas a tweeted picture ends without
  // one.
  ASSERT_TRUE(waitFor([&] { return !notices.empty(); }));
  EXPECT_EQ(notices, std::vector<std::string>{"Preset successfully uploaded"});
  const auto tweets = services.requests(kStatus);
  ASSERT_EQ(tweets.size(), 1u);
  const std::string prefix =
      services::QVSLocalization::localizedStringForKey("kStringTwitterPresetShareText");
  // The expected text is built from the localized string, so the check holds in whatever language
  // the test runs. The code follows it after a colon and a space.
  EXPECT_EQ(tweets[0].body, "status=" + web::encodedURLParameterString(prefix + ": 1A2B3C"));
  EXPECT_TRUE(services.requests(kUpload).empty());
  EXPECT_TRUE(share.buttonBack()->isEnabled());

  // Back releases the panel and hides the service area; the next press makes a new panel.
  share.buttonBack()->performClick();
  EXPECT_EQ(share.twitterViewController(), nullptr);
  EXPECT_FALSE(share.serviceDialog()->isShown());
  share.buttonTwitterClick();
  EXPECT_NE(share.twitterViewController(), nullptr);
  // The dialog's destructive button releases the panel just as Back does.
  share.destructiveButtonClickInDialog(*share.serviceDialog());
  EXPECT_EQ(share.twitterViewController(), nullptr);
}

TEST_F(TwitterPanelTest, RefusalsAndUnreadableRepliesEndInANotice) {
  // One row gives the replies for sign-in and upload and what must follow from them. The tweets
  // flag tells whether a status request is expected; in these rows a failure at either step must
  // prevent it.
  struct Case {
    const char* name;
    Reply token;
    Reply upload;
    std::string notice; // a part of the notice
    bool tweets;
  };
  const Case cases[] = {
      {"wrong password",
       {401, "{\"errors\":[{\"message\":\"Could not authenticate you.\"}]}", 0,
        "WWW-Authenticate: OAuth realm=\"api\"\r\n"},
       {},
       "Could not authenticate you.",
       false},
      {"TwitPic refuses the credential",
       kTokenReply,
       {401, "{\"errors\":[{\"code\":401,\"message\":\"Could not authenticate with OAuth.\"}]}"},
       "Could not authenticate with OAuth.",
       false},
      {"no address",
       kTokenReply,
       {200, "{}"},
       services::QVSLocalization::localizedStringForKey("kStringTwitterImageUploadFailed"),
       false},
      {"gateway page", kTokenReply, {502, "<html>Bad gateway</html>"}, "HTTP 502", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notices.clear();
    // A fresh server for each row means that requests() reports only this row's traffic.
    FakeTwitterServices services({{kToken, c.token}, {kUpload, c.upload}, {kStatus, {200, "{}"}}});
    QVTwitterViewController& panel = openPanel();
    signInAs(panel, "ann", "pw");
    window->buttonUploadClick();
    ASSERT_TRUE(waitFor([&] { return !notices.empty(); }));
    // Waiting a little longer after the first notice gives a second one time to appear, so the
    // count below proves that a failure is told once.
    settle(100);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(c.notice), std::string::npos) << notices[0];
    EXPECT_EQ(services.requests(kStatus).empty(), !c.tweets);
    EXPECT_EQ(window->uploadProgressViewController(), nullptr);
    EXPECT_TRUE(window->buttonUpload()->isEnabled()); // the user may try again
    // The window and its panel go before the services, which are destroyed at the end of the loop
    // body.
    window.reset();
  }
}

TEST_F(TwitterPanelTest, CancellingTheUploadStopsItWithoutANotice) {
  // The three-second delay holds the upload open. The test settles for far less than that, so the
  // upload can have ended only through the cancel button and not through the reply.
  FakeTwitterServices services(
      {{kToken, kTokenReply}, {kUpload, {200, "{\"url\":\"http://x/y\"}", 3.0}}});
  QVTwitterViewController& panel = openPanel();
  signInAs(panel, "ann", "pw");
  window->buttonUploadClick();
  ASSERT_TRUE(
      waitFor([&] { return panel.isUploading() && window->uploadProgressViewController(); }));
  window->uploadProgressViewController()->cancelButtonClick();
  settle(400);
  EXPECT_FALSE(panel.isUploading());
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(window->uploadProgressViewController(), nullptr);
  EXPECT_TRUE(services.requests(kStatus).empty());
}

TEST_F(TwitterPanelTest, APanelClosedMidUploadStopsItsRequestAndHearsNothing) {
  FakeTwitterServices services(
      {{kToken, kTokenReply}, {kUpload, {200, "{\"url\":\"http://x/y\"}", 0.5}}});
  QVTwitterViewController& panel = openPanel();
  signInAs(panel, "ann", "pw");
  window->buttonUploadClick();
  ASSERT_TRUE(waitFor([&] { return panel.isUploading(); }));
  // The handler is called directly because the Back button is disabled while the panel is working.
  // The panel reference must not be used from here on, since the window gives the panel up.
  window->buttonBackClick();
  EXPECT_EQ(window->currentViewController(), nullptr);
  // This wait outlasts the half-second reply, so an answer arriving after the panel has closed had
  // its chance to cause a notice or a tweet.
  settle(900);
  EXPECT_TRUE(notices.empty());
  EXPECT_TRUE(services.requests(kStatus).empty());
}

TEST_F(TwitterPanelTest, PresetCodesAreTweetedWithoutTwitPic) {
  // One object serves as both data source and delegate. It is declared before the panel and so
  // outlives it. The release request is ignored because the panel lives on the stack and is
  // destroyed by its scope.
  struct PresetSource : sharing::QVTwitterViewControllerDataSource,
                        sharing::QVTwitterViewControllerDelegate {
    std::string presetCodePrefixToPostOnTwitter() override { return "My preset"; }
    std::string presetCodeToPostOnTwitter() override { return "1A2B3C"; }
    void qvTwitterViewControllerWantsRelease(QVTwitterViewController&) override {}
  } owner;
  FakeTwitterServices services({{kToken, kTokenReply}, {kStatus, {200, "{\"id\":9}"}}});
  QVTwitterViewController panel(QVTwitterViewController::PostPresetCode);
  panel.setDelegate(&owner);
  panel.setDataSource(&owner);
  EXPECT_TRUE(panel.tweetTextField()->isHidden());
  signInAs(panel, "ann", "pw");
  panel.performOperation();
  ASSERT_TRUE(waitFor([&] { return !notices.empty(); }));
  EXPECT_EQ(notices, std::vector<std::string>{"Preset successfully uploaded"});
  const auto tweets = services.requests(kStatus);
  ASSERT_EQ(tweets.size(), 1u);
  EXPECT_EQ(tweets[0].body, "status=My%20preset%3A%201A2B3C");
  EXPECT_TRUE(services.requests(kUpload).empty());
}

TEST_F(TwitterPanelTest, ALongPasswordTypedIntoThePanelSignsInWhole) {
  FakeTwitterServices services({{kToken, kTokenReply}, {kStatus, {200, "{}"}}});
  QVTwitterViewController panel(QVTwitterViewController::PostPresetCode);
  panel.usernameTextField()->setString("ann");
  const std::string password = "correct-horse-battery-staple-0123456789";
  ASSERT_EQ(password.size(), 39u);
  // The characters go in one at a time, as typing does, which setOriginalPassword would bypass.
  // With the final exclamation mark the field holds 40 characters, and none of them may be dropped
  // or cause a notice.
  for (char c : password + "!")
    panel.passwordTextField()->insertText(std::string(1, c));
  EXPECT_TRUE(notices.empty());
  panel.performOperation();
  ASSERT_TRUE(waitFor([&] { return !services.requests(kToken).empty(); }));
  EXPECT_NE(services.requests(kToken)[0].body.find("x_auth_password=" + web::encodedURLParameterString(
                                                                             password + "!")),
            std::string::npos)
      << services.requests(kToken)[0].body;

  // Only a text no real password reaches is cut, and the user is told.
  notices.clear();
  // The field already holds 40 characters, so 2000 more take it past the limit of 1024 in a single
  // insertion, which must give a single notice.
  panel.passwordTextField()->insertText(std::string(2000, 'z'));
  EXPECT_EQ(panel.passwordTextField()->originalPassword().size(),
            size_t(kit::LXTextView::kMaxPasswordLength));
  // Nothing waits between the insertion and this check, so the notice has to come from insertText
  // itself.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("1024"), std::string::npos) << notices[0];
}

TEST_F(TwitterPanelTest, TheLoginIsRememberedUntilLogOut) {
  FakeTwitterServices services({{kToken, kTokenReply}, {kStatus, {200, "{}"}}});
  // Puts a cookie for the server's address into the shared jar, so that logging out has one to
  // remove.
  web::HttpCookieJar::sharedJar().setCookiesFromResponse(
      {"auth=1"}, QUrl(QString::fromStdString(services.url("/"))));
  {
    // The first panel is destroyed before the second is made, so the second can learn the login
    // only from what was stored. The two use different modes, which shows that the login is shared
    // between them.
    QVTwitterViewController first(QVTwitterViewController::PostPresetCode);
    signInAs(first, "ann", "pw");
    first.performOperation();
    ASSERT_TRUE(waitFor([&] { return !notices.empty(); }));
  }
  QVTwitterViewController second(QVTwitterViewController::UploadImage);
  EXPECT_EQ(second.usernameTextField()->string(), "ann");
  EXPECT_EQ(second.passwordTextField()->originalPassword(), "pw");
  EXPECT_TRUE(second.canUpload());
  // Logging out has to clear the fields, the saved name and password, the token with its flag, and
  // the cookies. The checks that follow take these one by one.
  second.logoutButtonClick();
  EXPECT_FALSE(second.canUpload());
  EXPECT_EQ(second.usernameTextField()->string(), "");
  auto& defaults = foundation::UserDefaults::standardUserDefaults();
  EXPECT_FALSE(defaults.hasKey(QVTwitterViewController::kUserNameKey));
  EXPECT_FALSE(defaults.hasKey(QVTwitterViewController::kUserPasswordKey));
  EXPECT_FALSE(defaults.boolForKey(QVTwitterViewController::kHaveCachedTokenKey));
  EXPECT_FALSE(
      web::OAToken::initWithUserDefaultsUsingServiceProviderName("OAuth_provider", "Lumiscope"));
  EXPECT_TRUE(web::HttpCookieJar::sharedJar()
                  .cookiesForURL(QUrl(QString::fromStdString(services.url("/"))))
                  .empty());
}

// For a person to look at: the panel inside the share window, written where
// LUMI_SCREENSHOT_DIR points.
TEST_F(TwitterPanelTest, Screenshot) {
  const char* folder = std::getenv("LUMI_SCREENSHOT_DIR");
  if (!folder) GTEST_SKIP() << "LUMI_SCREENSHOT_DIR is not set";
  QVTwitterViewController& panel = openPanel();
  signInAs(panel, "ann", "secret");
  // Shows six bullets, one for each letter of the password.
  panel.passwordTextField()->setString("\u2022\u2022\u2022\u2022\u2022\u2022");
  window->updateControls();
  settle(100);
  EXPECT_TRUE(saveShareViewShot(*window->view(), QString(folder) + "/twitter-panel.png"));
}
