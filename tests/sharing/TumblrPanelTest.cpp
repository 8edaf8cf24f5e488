/*
 * Runs the Tumblr panel against a fake web service and checks both sides of the exchange: the
 * requests the service received, and the events, notices and opened addresses the panel produced.
 * The fixture points the site and API endpoints at one fake, so the service has to be started
 * before the panel opens. The panel then either signs in through the recorded browser and a
 * callback address, or finds a stored token and goes straight to the blog list, after which a post
 * can be sent. The token and the chosen blog row live in user defaults shared by the tests, so the
 * fixture wipes them before and after each one. The reading of callback addresses and blog lists
 * is also tested directly, without a panel.
 */
#include "OAuthPanelTestSupport.h"

#include "sharing/QVTumblrViewController.h"
#include "sharing/URLEventRegistry.h"

#include "support/OAuthVerifier.h"
#include "web/ServiceEndpoints.h"
#include "web/StringURLEncoding.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using sharing::QVTumblrViewController;
using sharingtest::FakeWebService;
using sharingtest::ServiceAnswer;
using sharingtest::ServiceRequest;

// The length and order matter: openSignedIn() waits for exactly three blogs, and a stored row of 1
// has to mean "second-blog".
constexpr const char* kThreeBlogs = R"({"meta":{"status":200,"msg":"OK"},"response":{"user":{
  "name":"someone","blogs":[
    {"name":"first","title":"First Light","url":"https://first.tumblr.com/"},
    {"name":"second-blog","title":"Second Thoughts"},
    {"name":"third","title":"Third Eye"}]}}})";

// The owner of the panel, as the share window would be.
struct TumblrOwner : sharing::QVTumblrViewControllerDelegate,
                     sharing::QVTumblrViewControllerDataSource {
  // Holds "start" and "finish" in the order they arrive; post() counts these entries to know when
  // a post is over.
  std::vector<std::string> events;
  // Stays at -1 until progress is reported, so a missing report can't pass for 0 percent.
  int lastPercent = -1;
  // The request is just counted. The owner doesn't destroy the panel; the test does that itself
  // with panel.reset().
  int released = 0;
  void qvTumblrViewControllerWantsRelease(QVTumblrViewController&) override { ++released; }
  void qvStartUpladingTumblrViewController(QVTumblrViewController&) override {
    events.push_back("start");
  }
  void qvFinishUpladingTumblrViewController(QVTumblrViewController&) override {
    events.push_back("finish");
  }
  void qvUpladingTumblrViewControllerUploadPercents(QVTumblrViewController&, int p) override {
    lastPercent = p;
  }
  std::shared_ptr<const graphics::NSImage> imageForTumblrUpload() override {
    return sharingtest::picture(320, 200);
  }
};

class TumblrPanelTest : public sharingtest::SharingFixture {
protected:
  // Clearing at the start as well keeps a token left in the defaults from skipping the browser
  // sign-in that some tests wait for.
  TumblrPanelTest() {
    sharingtest::clearProxyEnvironment();
    forgetSignIn();
  }
  ~TumblrPanelTest() override {
    // The panel goes first, while the endpoints still lead to the fake and the owner it points to
    // is alive. Clearing the overrides earlier would let a live panel see other addresses.
    panel.reset();
    web::ServiceEndpoints::setOverride(web::ServiceEndpoints::TumblrSite, std::nullopt);
    web::ServiceEndpoints::setOverride(web::ServiceEndpoints::TumblrApi, std::nullopt);
    forgetSignIn();
  }

  static void forgetSignIn() {
    // The pair "key" and "secure" has to match the one the panel stores under, as the sign-in test
    // reads the panel's token back with it.
    web::OAToken::removeFromUserDefaultsWithServiceProviderName("key", "secure");
    foundation::UserDefaults::standardUserDefaults().removeObjectForKey(
        QVTumblrViewController::kBlogsPopoverSelectedCellKey);
  }

  // The service: sign-in pages, the blog list and posts answered by `post`.
  void startService(std::function<ServiceAnswer(const ServiceRequest&)> post = nullptr,
                    std::string blogList = kThreeBlogs, int blogListStatus = 200) {
    // Captures by copy, because the handler outlives this call and its parameters. The sign-in and
    // blog list paths are matched first, so `post` sees just the remaining requests and a test
    // can't use it to change the sign-in answers.
    service = std::make_unique<FakeWebService>([=](const ServiceRequest& request) {
      if (request.path == "/oauth/request_token")
        return ServiceAnswer{200, "oauth_token=req-token&oauth_token_secret=req-secret&"
                                  "oauth_callback_confirmed=true"};
      if (request.path == "/oauth/access_token")
        return ServiceAnswer{200, "oauth_token=acc-token&oauth_token_secret=acc-secret"};
      if (request.path == "/v2/user/info")
        return ServiceAnswer{blogListStatus, blogList, "application/json"};
      // An empty function counts as false, so tests that pass no handler get the 201 answer below.
      if (post) return post(request);
      return ServiceAnswer{201, R"({"meta":{"status":201,"msg":"Created"},"response":{"id":1}})",
                           "application/json"};
    });
    // Site and API share one root, so the handler tells them apart by path alone.
    web::ServiceEndpoints::setOverride(web::ServiceEndpoints::TumblrSite, service->root());
    web::ServiceEndpoints::setOverride(web::ServiceEndpoints::TumblrApi, service->root());
  }

  void openPanel() {
    // Delegate and data source are set before view(), since the tests make no further call to get
    // the sign-in or the blog list going; they just wait for the result.
    panel = std::make_unique<QVTumblrViewController>();
    panel->setDelegate(&owner);
    panel->setDataSource(&owner);
    panel->view();
  }

  // Runs the main thread's work while waiting, which a plain sleep would hold up. It gives false
  // if the condition still fails when the time is up.
  bool waitFor(const std::function<bool()>& done, double seconds = 10) {
    return foundation::MainThread::runUntil(done, seconds);
  }

  // A stored sign-in and the blogs listed.
  void openSignedIn() {
    // The token has to be stored before the panel opens; otherwise the panel would turn to the
    // browser instead of listing blogs.
    web::OAToken("acc-token", "acc-secret")
        .storeInUserDefaultsWithServiceProviderName("key", "secure");
    openPanel();
    ASSERT_TRUE(waitFor([&] { return panel->availableBlogs().size() == 3; }));
  }

  // Two events mean start and finish, whether the post succeeded or not. Clear owner.events before
  // posting again, or the old pair ends the wait at once.
  void post() {
    panel->performOperation();
    ASSERT_TRUE(waitFor([&] { return owner.events.size() >= 2; }));
  }

  // Members are destroyed in reverse order, so the service and the owner outlast the panel that
  // uses them. Keep the panel last.
  std::unique_ptr<FakeWebService> service;
  sharingtest::RecordingBrowser browser;
  TumblrOwner owner;
  std::unique_ptr<QVTumblrViewController> panel;
};

// Follows the three OAuth steps in turn: request token, approval in the browser, then access
// token, with wrong callbacks tried while the sign-in is pending.
TEST_F(TumblrPanelTest, SignsInThroughTheBrowserAndAcceptsOnlyItsOwnCallback) {
  startService();
  openPanel();
  ASSERT_TRUE(waitFor([&] { return !browser.opened.empty(); }));

  auto tokenRequest = service->lastRequestTo("/oauth/request_token");
  ASSERT_TRUE(tokenRequest);
  EXPECT_EQ(tokenRequest->method, "POST");
  auto header = testsupport::oauthHeaderItems(tokenRequest->header("Authorization").value_or(""));
  EXPECT_EQ(header["oauth_consumer_key"], sharing::TumblrClient::kConsumerKey);
  EXPECT_EQ(header["oauth_signature_method"], "HMAC-SHA1");
  // No token has been issued at this point, so none may be sent, and the signature below is
  // checked with an empty token secret.
  EXPECT_FALSE(header.count("oauth_token"));
  EXPECT_TRUE(header["realm"].empty());
  testsupport::RecordedRequest recorded{tokenRequest->method, tokenRequest->target, "HTTP/1.1",
                                        tokenRequest->headers, tokenRequest->body};
  EXPECT_TRUE(testsupport::hasValidOAuthSignature(recorded, service->root() + "oauth/request_token",
                                                  sharing::TumblrClient::kConsumerSecret, ""));
  EXPECT_EQ(browser.opened,
            std::vector<std::string>{service->root() + "oauth/authorize?oauth_token=req-token"});
  EXPECT_TRUE(panel->isAwaitingCallback());

  // Addresses that answer no pending sign-in of this panel change nothing.
  for (const char* refused : {"https://callback?oauth_token=req-token&oauth_verifier=v",
                              "lumiscope://callback?", "lumiscope://callback?oauth_token=req-token",
                              "lumiscope://callback", "lumiscope://callback?oauth_verifier=v",
                              "lumiscope://callback?oauth_token=someone-elses&oauth_verifier=v"}) {
    // Each address fails in one way: wrong scheme, a missing token or verifier, or a token from
    // another sign-in. The short settle gives a wrongly sent request time to show up before the
    // count is checked.
    sharing::URLEventRegistry::shared().deliver(refused);
    sharingtest::settle(30);
    EXPECT_EQ(service->countTo("/oauth/access_token"), 0u) << refused;
    EXPECT_TRUE(panel->isAwaitingCallback()) << refused;
  }

  sharing::URLEventRegistry::shared().deliver(
      "lumiscope://callback?oauth_token=req-token&oauth_verifier=v%2B1");
  ASSERT_TRUE(waitFor([&] { return panel->availableBlogs().size() == 3; }));
  auto access = service->lastRequestTo("/oauth/access_token");
  ASSERT_TRUE(access);
  EXPECT_EQ(
      testsupport::oauthHeaderItems(access->header("Authorization").value_or(""))["oauth_token"],
      "req-token");
  // The callback carries v%2B1 and the service has to read v+1; an escape that was escaped again
  // would show up here as v%2B1.
  EXPECT_EQ(testsupport::formPairs(access->body),
            (std::vector<std::pair<std::string, std::string>>{{"oauth_verifier", "v+1"}}));
  testsupport::RecordedRequest accessRecorded{access->method, access->target, "HTTP/1.1",
                                              access->headers, access->body};
  // This request is signed with the request token's secret as well as the consumer secret, unlike
  // the first one.
  EXPECT_TRUE(
      testsupport::hasValidOAuthSignature(accessRecorded, service->root() + "oauth/access_token",
                                          sharing::TumblrClient::kConsumerSecret, "req-secret"));

  // What is kept is the access token; the request token served just for the exchange.
  auto stored = web::OAToken::initWithUserDefaultsUsingServiceProviderName("key", "secure");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->key(), "acc-token");
  EXPECT_EQ(stored->secret(), "acc-secret");
  auto info = service->lastRequestTo("/v2/user/info");
  ASSERT_TRUE(info);
  auto infoHeader = testsupport::oauthHeaderItems(info->header("Authorization").value_or(""));
  EXPECT_EQ(infoHeader["oauth_token"], "acc-token");
  EXPECT_EQ(infoHeader["realm"], service->root());

  // The sign-in is over: the same callback again asks for nothing.
  sharing::URLEventRegistry::shared().deliver(
      "lumiscope://callback?oauth_token=req-token&oauth_verifier=v%2B1");
  // The count has to stay at 1 after a pause, since a second exchange would arrive a little later
  // and not at once.
  sharingtest::settle(100);
  EXPECT_EQ(service->countTo("/oauth/access_token"), 1u);
  EXPECT_TRUE(notices.empty());
}

TEST_F(TumblrPanelTest, CallbackAddressesAreReadStrictly) {
  std::string token, verifier;
  EXPECT_TRUE(sharing::TumblrClient::extractFromCallbackURL(
      "lumiscope://callback?oauth_token=a%20b&oauth_verifier=v&oauth_token=c", &token, &verifier));
  EXPECT_EQ(token, "c"); // the later piece wins, escapes stay
  EXPECT_EQ(verifier, "v");
  for (const char* refused :
       {"lumiscope://callback?", "lumiscope://callback", "lumiscope://callback?oauth_token=a",
        "lumiscope://other?oauth_token=a&oauth_verifier=v",
        "http://callback?oauth_token=a&oauth_verifier=v"})
    EXPECT_FALSE(sharing::TumblrClient::extractFromCallbackURL(refused, &token, &verifier))
        << refused;
  // With escapes kept, x%3Dy stays as it is, a piece without "=" maps to an empty text, and the
  // second "a" replaces the first.
  auto pieces = web::ExtractURLQueryParameter("a=1&flag&b=x%3Dy&a=2", web::URLQueryEscapes::Kept);
  EXPECT_EQ(pieces, (std::map<std::string, std::string>{{"a", "2"}, {"flag", ""}, {"b", "x%3Dy"}}));
}

TEST_F(TumblrPanelTest, BlogListsKeepTheirOrderAndOnlyNamesFitForAnAddress) {
  using Blog = QVTumblrViewController::Blog;
  EXPECT_EQ(sharing::TumblrClient::blogsFromUserInfo(kThreeBlogs),
            (std::vector<Blog>{{"first", "First Light"},
                               {"second-blog", "Second Thoughts"},
                               {"third", "Third Eye"}}));
  // Replies of the wrong shape give an empty list, not an error. A blog's name becomes part of the
  // posting path, as in /v2/blog/second-blog.tumblr.com/post, so names with slashes, dots or
  // spaces, and empty or overlong ones, are dropped while their valid neighbours stay. A blog
  // without a title shows its name instead.
  struct Case {
    const char* reply;
    std::vector<Blog> blogs;
  } cases[] = {
      {"{}", {}},
      {R"({"response":{"user":{}}})", {}},
      {R"({"response":{"user":{"blogs":{}}}})", {}},
      {R"({"response":{"user":{"blogs":[{"title":"No name"},{"name":"untitled"}]}}})",
       {{"untitled", "untitled"}}},
      {R"({"response":{"user":{"blogs":[{"name":"../../v2/user","title":"Sly"},
         {"name":"a b"},{"name":"x/y"},{"name":""},
         {"name":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
         {"name":"fine-1","title":"Fine"}]}}})",
       {{"fine-1", "Fine"}}},
      {"not json", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sharing::TumblrClient::blogsFromUserInfo(c.reply), c.blogs) << c.reply;
}

TEST_F(TumblrPanelTest, PostsThePhotoToTheChosenBlog) {
  startService();
  // Rows count from 0, so 1 selects "second-blog". It is stored before the panel opens so that the
  // title shown once the list arrives already reflects it.
  foundation::UserDefaults::standardUserDefaults().setInteger(
      1, QVTumblrViewController::kBlogsPopoverSelectedCellKey);
  openSignedIn();
  EXPECT_TRUE(browser.opened.empty());
  EXPECT_EQ(panel->blogComboBox()->title(), "    Second Thoughts");
  panel->captionTextField()->setString("Dusk & dawn");
  post();
  EXPECT_EQ(owner.events, (std::vector<std::string>{"start", "finish"}));
  EXPECT_EQ(owner.lastPercent, 100);
  EXPECT_TRUE(notices.empty()) << notices.front();

  auto sent = service->lastRequestTo("/v2/blog/second-blog.tumblr.com/post");
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->method, "POST");
  EXPECT_NE(sent->header("Content-Type").value_or("").find("multipart/form-data"),
            std::string::npos);
  EXPECT_NE(sent->body.find("name=\"type\"\r\n\r\nphoto\r\n"), std::string::npos);
  // Multipart values travel unescaped, so the ampersand has to appear as typed.
  EXPECT_NE(sent->body.find("name=\"caption\"\r\n\r\nDusk & dawn\r\n"), std::string::npos);
  EXPECT_NE(sent->body.find("name=\"data\""), std::string::npos);
  EXPECT_NE(sent->body.find("\xFF\xD8\xFF"), std::string::npos); // the JPEG
  auto header = testsupport::oauthHeaderItems(sent->header("Authorization").value_or(""));
  EXPECT_EQ(header["oauth_token"], "acc-token");
  EXPECT_FALSE(header["realm"].empty());

  // A row stored for a longer list posts to the first blog.
  foundation::UserDefaults::standardUserDefaults().setInteger(
      7, QVTumblrViewController::kBlogsPopoverSelectedCellKey);
  // The panel is already open when row 7 is stored, so the row is read again when posting. Three
  // blogs have rows 0 to 2, hence the first blog is used.
  owner.events.clear();
  post();
  EXPECT_TRUE(service->lastRequestTo("/v2/blog/first.tumblr.com/post"));
}

TEST_F(TumblrPanelTest, RefusedOrCutPostsAreFailuresNeverPosted) {
  // The notice is compared as a prefix. The cases set out where its words come from: 401 and 503
  // show the status number, even if the body has a message; 400 prefers an error's detail to its
  // title, reads errors at the top or inside the response, joins several with "; " and turns line
  // breaks into spaces, and falls back to the meta message. A cut connection has no fixed wording,
  // so just "Error: " is required.
  struct Case {
    const char* name;
    ServiceAnswer answer;
    const char* notice;
  } cases[] = {
      {"unauthorised",
       {401, R"({"meta":{"status":401,"msg":"Not Authorized"},"response":[]})", "application/json"},
       "Error: HTTP 401"},
      {"server error", {503, "busy"}, "Error: HTTP 503"},
      {"refused with the service's words",
       {400, R"({"meta":{"status":400,"msg":"Bad Request"},"errors":[{"detail":"No caption"}]})",
        "application/json"},
       "Error: No caption"},
      {"refused with a title only",
       {400, R"({"meta":{"status":400,"msg":"Bad Request"},"errors":[{"title":"Blog full"}]})",
        "application/json"},
       "Error: Blog full"},
      {"refused with reasons inside the response",
       {400,
        R"({"meta":{"status":400,"msg":"Bad Request"},"response":{"errors":["Error uploading photo."]}})",
        "application/json"},
       "Error: Error uploading photo."},
      {"refused with reasons as objects inside the response",
       {400,
        R"({"meta":{"status":400,"msg":"Bad Request"},"response":{"errors":[{"title":"Too big","detail":"The photo is over 10 MB"}]}})",
        "application/json"},
       "Error: The photo is over 10 MB"},
      {"refused with several reasons as texts at the top",
       {400, R"({"meta":{"status":400,"msg":"Bad Request"},"errors":["No caption","No\nphoto"]})",
        "application/json"},
       "Error: No caption; No photo"},
      {"refused with the status line only",
       {400, R"({"meta":{"status":400,"msg":"Bad Request"},"response":[]})", "application/json"},
       "Error: Bad Request"},
      {"closed halfway", {0, "", "", true}, "Error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceAnswer answer = c.answer;
    startService([answer](const ServiceRequest&) { return answer; });
    // Notices and events pile up over the rounds, so both are emptied before the next post is
    // judged.
    notices.clear();
    owner.events.clear();
    openSignedIn();
    post();
    // "finish" is sent after a failure too; it means the post has ended, not that it succeeded.
    // The single notice is what tells a failure apart.
    EXPECT_EQ(owner.events, (std::vector<std::string>{"start", "finish"}));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].rfind(c.notice, 0), 0u) << notices[0];
    // Ends this round's panel before the next startService() replaces the fake it talks to.
    panel.reset();
  }
}

TEST_F(TumblrPanelTest, AWithdrawnSignInStartsANewOne) {
  // Just the blog list is refused; the request token path still answers 200, so the new sign-in
  // can get as far as waiting for its callback.
  startService(nullptr, R"({"meta":{"status":401,"msg":"Not Authorized"}})", 401);
  web::OAToken("old", "old-secret").storeInUserDefaultsWithServiceProviderName("key", "secure");
  openPanel();
  ASSERT_TRUE(waitFor([&] { return !browser.opened.empty(); }));
  // The refused token has to be gone from the defaults, or the next panel would try it again.
  EXPECT_FALSE(web::OAToken::initWithUserDefaultsUsingServiceProviderName("key", "secure"));
  EXPECT_TRUE(panel->isAwaitingCallback());
}

TEST_F(TumblrPanelTest, APanelThatGoesAwayStopsItsPost) {
  // Atomic, so the handler may set it from a thread other than the one waiting on it.
  std::atomic<bool> postArrived{false};
  startService([&](const ServiceRequest&) {
    postArrived = true;
    // Holds the answer back so that the panel is gone before it arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    return ServiceAnswer{201, "{}"};
  });
  openSignedIn();
  panel->performOperation();
  ASSERT_TRUE(waitFor([&] { return postArrived.load(); }));
  panel->quitController();
  EXPECT_EQ(owner.released, 1);
  panel.reset();
  // The 900 ms wait outlasts the 600 ms answer, so a late "finish" or notice would be caught by
  // the checks below.
  sharingtest::settle(900);
  EXPECT_EQ(owner.events, std::vector<std::string>{"start"});
  EXPECT_TRUE(notices.empty());
}

} // namespace
