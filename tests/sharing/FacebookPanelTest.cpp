/*
 * Drives the Facebook sharing panel from sign-in to upload, with a fake browser in place of the
 * web engine and a loopback server in place of the Graph service. Most panel tests script replies
 * per path, give the panel a token by redirect, browser callback or stored default, and run events
 * until its state changes. They then compare the recorded requests, the notices and the controls.
 * Endpoint overrides, the browser factory, the workspace handlers and the user defaults outlive a
 * single panel, so they are set before a panel opens and put back or reset for the next test.
 */
#include "FakeFacebookWebView.h"
#include "PresetCodeTestSupport.h"
#include "PresetSharingTestSupport.h"
#include "SharingTestSupport.h"

#include "sharing/QVFacebookAddresses.h"
#include "sharing/QVFacebookViewController.h"
#include "sharing/QVWebEngineFacebookWebView.h"
#include "sharing/SocialPanelRegistration.h"
#include "sharing/URLEventRegistry.h"

#include "app/QVWorkspace.h"
#include "kit/LXDialogButton.h"
#include "platform/appkit/TextField.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/QVSLocalization.h"
#include "platform/services/ServicesBundle.h"
#include "support/TlsTestServer.h"
#include "web/ServiceEndpoints.h"

#include <QGuiApplication>
#include <QScreen>
#include <QUrlQuery>

#include <QPixmap>

#include <algorithm>
#include <map>

using sharing::QVFacebookAddresses;
using sharing::QVFacebookViewController;
using sharing::SharingWindowController;
using sharingtest::FakeFacebookWebView;
using sharingtest::settle;
using testsupport::LoopbackConnection;
using testsupport::LoopbackHttpServer;
using testsupport::RecordedRequest;
using testsupport::TlsTestServer;

namespace {

// The share view as it shows inside its dark dialog.
inline bool saveShareViewShot(appkit::View& view, const QString& path) {
  QPixmap shot(view.size());
  shot.fill(QColor(40, 40, 43));
  // DrawChildren alone leaves out the view's own window background, so the dark fill above shows
  // through behind the controls.
  view.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
  return shot.save(path);
}

// No test of this binary starts the web engine: every panel gets the fake browser.
const bool kFakeBrowserInstalled = [] {
  sharing::QVFacebookWebView::setFactoryForTesting(
      [] { return std::make_unique<FakeFacebookWebView>(); });
  return true;
}();

const std::string kSite = "https://www.site.example/";

struct Reply {
  int status = 200;
  std::string body;
  // Raw header lines, each ending in its own \r\n, as the Location replies below pass them.
  std::string headers;
};

// The Graph interface on a loopback TLS server: a list of replies per path (the last one
// repeats), every request recorded.
class FakeGraph {
public:
  // The handler keeps its own copy of the replies, so the caller's map may be a temporary. A path
  // that is not listed, or has an empty list, gets a 404 with a JSON error body, which makes an
  // unexpected request visible in the panel's behaviour as well as in calls().
  explicit FakeGraph(std::map<std::string, std::vector<Reply>> replies)
      : server_(TlsTestServer::start([this, replies](LoopbackConnection& c) {
          // One connection may carry several requests; the loop ends when no further one is read.
          while (auto r = c.readRequest(5.0)) {
            const std::string path = r->target.substr(0, r->target.find('?'));
            auto found = replies.find(path);
            if (found == replies.end() || found->second.empty()) {
              c.respond(404, "{\"error\":{\"message\":\"Unknown path\"}}");
              continue;
            }
            size_t index;
            {
              std::lock_guard lock(mutex_);
              // With three replies, successive requests to a path get indexes 0, 1, 2, 2, 2. The
              // count is kept per path and not per method, so a GET and a POST to the same path
              // draw from one list in order of arrival. The lock guards the counters against
              // connections served at the same time.
              index = std::min(served_[path]++, found->second.size() - 1);
            }
            const Reply& reply = found->second[index];
            c.respond(reply.status, reply.body, reply.headers);
          }
        })) {
    // Set only now because the address is known once the server has started; a panel opened before
    // this would talk to another endpoint.
    web::ServiceEndpoints::setOverride(web::ServiceEndpoints::FacebookGraph, server_->url("/"));
    web::ServiceEndpoints::setOverride(web::ServiceEndpoints::FacebookSite, kSite);
  }
  ~FakeGraph() {
    server_.reset();
    web::ServiceEndpoints::setOverride(web::ServiceEndpoints::FacebookGraph, std::nullopt);
    web::ServiceEndpoints::setOverride(web::ServiceEndpoints::FacebookSite, std::nullopt);
  }
  // "METHOD path" of every request, in order.
  std::vector<std::string> calls() const {
    std::vector<std::string> list;
    for (const auto& r : server_->requests())
      list.push_back(r.method + " " + r.target.substr(0, r.target.find('?')));
    return list;
  }
  std::vector<RecordedRequest> requests() const { return server_->requests(); }

private:
  std::mutex mutex_;
  std::map<std::string, size_t> served_;
  // Declared after mutex_ and served_, which its handler uses: they are constructed before the
  // server can take a request.
  std::unique_ptr<LoopbackHttpServer> server_;
};

const Reply kMe{200, "{\"name\":\"Ann Example\",\"id\":\"100\"}"};
// Of these six entries only two names are expected as rows. "Profile Pictures" refuses uploads,
// one entry has no id, "Cover Photos" does not say whether it can take uploads, and the last is
// not an object. "Lumiscope Photos" is a row even when signed out, and its id 12 is not expected
// in albumIDs(), which holds just 11.
const Reply kAlbums{200, R"({"data":[
  {"id":"11","name":"A","can_upload":true},
  {"id":"12","name":"Lumiscope Photos","can_upload":true},
  {"id":"13","name":"Profile Pictures","can_upload":false},
  {"name":"No id","can_upload":true},
  {"id":"15","name":"Cover Photos"},
  "not an album"
]})"};

QUrl url(const std::string& text) {
  return QUrl(QString::fromStdString(text));
}

std::string localized(const char* key) {
  return services::QVSLocalization::localizedStringForKey(key);
}

class FacebookPanelTest : public sharingtest::SharingFixture {
protected:
  void SetUp() override {
    ASSERT_TRUE(kFakeBrowserInstalled);
    // A token left by an earlier test would make the panel check it instead of loading the sign-in
    // page.
    foundation::UserDefaults::standardUserDefaults().resetForTesting();
    sharing::SocialPanelRegistration::install();
  }
  void TearDown() override { window.reset(); }

  // Opens the panel through the window's own button, with a 64 by 48 picture to share. Each call
  // replaces the previous window, so use the returned reference only until window is reset or
  // openPanel() is called again.
  QVFacebookViewController& openPanel() {
    window = std::make_unique<SharingWindowController>();
    window->setSharingImage(sharingtest::picture(64, 48));
    window->view();
    window->buttonFacebookClick();
    auto* panel = dynamic_cast<QVFacebookViewController*>(window->currentViewController());
    EXPECT_NE(panel, nullptr);
    return *panel;
  }
  static void storeToken(const std::string& token) {
    foundation::UserDefaults::standardUserDefaults().setString(
        token, QVFacebookViewController::kAccessTokenKey);
  }
  // Asks for the key first, so that a token never stored or removed gives nullopt and cannot be
  // mistaken for a stored empty string.
  static std::optional<std::string> storedToken() {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    if (!defaults.hasKey(QVFacebookViewController::kAccessTokenKey)) return std::nullopt;
    return defaults.stringForKey(QVFacebookViewController::kAccessTokenKey);
  }
  static bool waitFor(const std::function<bool()>& done, double seconds = 10) {
    return testsupport::runUntil(done, seconds);
  }
  // Refers to the most recently made fake, so call it only once a panel has created one. The fake
  // clears this pointer when it is destroyed.
  static FakeFacebookWebView& browser() { return *FakeFacebookWebView::current(); }

  std::unique_ptr<SharingWindowController> window;
};

using Rows = std::vector<std::string>;

} // namespace

TEST(FacebookAddressesTest, TheTokenComesOnlyFromTheRedirectAddressFragment) {
  // The redirect address is taken from this endpoint, and no FakeGraph is here to set it, so the
  // test sets and clears it itself.
  web::ServiceEndpoints::setOverride(web::ServiceEndpoints::FacebookSite, kSite);
  // The fragment is split into pairs before escapes are decoded: %2B becomes a plus sign, and the
  // %26 in x%26y stays part of the value instead of starting a new pair. A second bare equals
  // sign, an empty value or a token in the query gives no token.
  const std::pair<const char*, std::optional<std::string>> tokens[] = {
      {"https://www.site.example/#access_token=AAA%2Bb&expires_in=3600", "AAA+b"},
      {"https://www.site.example/#expires_in=3600&access_token=x", "x"},
      {"https://www.site.example/#access_token=x%26y&expires_in=1", "x&y"}, // split first
      {"https://www.site.example/#expires_in=3600", std::nullopt},
      {"https://www.site.example/#access_token=a=b", std::nullopt},
      {"https://www.site.example/#access_token=", std::nullopt},
      {"https://www.site.example/?access_token=q", std::nullopt},
  };
  for (const auto& [url, token] : tokens)
    EXPECT_EQ(QVFacebookAddresses::accessTokenFromRedirect(QUrl(url)), token) << url;

  // Scheme, host, port and path must all match, while the fragment plays no part. A missing path
  // equals "/", upper case in the host does not matter, and 443 is the default https port, so the
  // first three pass; http, port 8443 or another path fails.
  const std::pair<const char*, bool> redirects[] = {
      {"https://www.site.example/#access_token=x", true},
      {"https://www.site.example#access_token=x", true},
      {"https://WWW.site.example:443/", true},
      {"https://evil.example/#access_token=x", false},
      {"https://www.site.example/other#access_token=x", false},
      {"http://www.site.example/#access_token=x", false},
      {"https://www.site.example:8443/#access_token=x", false},
  };
  for (const auto& [url, expected] : redirects)
    EXPECT_EQ(QVFacebookAddresses::isRedirectURL(QUrl(url)), expected) << url;

  const QUrl login = QVFacebookAddresses::loginURL();
  const QUrlQuery query(login);
  EXPECT_EQ(query.queryItemValue("client_id"), "731058264917");
  // Compared fully decoded, so the check does not depend on how the address was escaped inside the
  // query.
  EXPECT_EQ(query.queryItemValue("redirect_uri", QUrl::FullyDecoded),
            QString::fromStdString(kSite));
  EXPECT_EQ(query.queryItemValue("type"), "user_agent");
  // The query already present stays in front and the new pair follows, with its space written as
  // %20. With no parameters the address comes back unchanged.
  EXPECT_EQ(
      QVFacebookAddresses::urlByAddingParameters(QUrl("https://a.example/x?y=1"), {{"b", "c d"}}),
      QUrl("https://a.example/x?y=1&b=c%20d"));
  EXPECT_EQ(QVFacebookAddresses::urlByAddingParameters(QUrl("https://a.example/x"), {}),
            QUrl("https://a.example/x"));
  web::ServiceEndpoints::setOverride(web::ServiceEndpoints::FacebookSite, std::nullopt);
}

TEST_F(FacebookPanelTest, SignInTakesTheTokenFromTheInterceptedRedirectAndListsTheAlbums) {
  FakeGraph graph({{"/me", {kMe}}, {"/me/albums", {kAlbums}}});
  QVFacebookViewController& panel = openPanel();
  ASSERT_EQ(browser().loads.size(), 1u);
  EXPECT_EQ(browser().loads[0], QVFacebookAddresses::loginURL());
  // Without a token the window offers no upload, though a picture is already set.
  EXPECT_FALSE(panel.canUpload());
  EXPECT_TRUE(window->buttonUpload()->isHidden());

  // Another site's address carrying a token is just a page: loaded, and no token taken.
  EXPECT_TRUE(browser().navigate(QUrl("https://evil.example/#access_token=stolen")));
  // The sign-in's answer without a token: stopped, still signed out.
  EXPECT_FALSE(browser().navigate(url(kSite + "#error=access_denied")));
  EXPECT_FALSE(panel.canUpload());
  // The real answer is read and never loaded.
  const size_t loadsBefore = browser().loads.size();
  // A false return means the panel stopped the navigation, in which case the fake records no load.
  // The escaped %2F is decoded, so both the panel and the defaults hold EAAB/tok.
  EXPECT_FALSE(browser().navigate(url(kSite + "#access_token=EAAB%2Ftok&expires_in=5183")));
  EXPECT_EQ(browser().loads.size(), loadsBefore);
  EXPECT_EQ(panel.accessToken(), "EAAB/tok");
  EXPECT_EQ(storedToken(), "EAAB/tok");

  // The token is taken at once, but the albums arrive only after two requests, so the test waits
  // for the full list: the app's own album, album A and the row for a new one.
  ASSERT_TRUE(waitFor([&] { return panel.possibleAlbums().size() == 3; }));
  EXPECT_EQ(panel.possibleAlbums(), (Rows{"Lumiscope Photos", "A", "Create New Album"}));
  EXPECT_EQ(panel.albumIDs(), (std::vector<std::string>{"11"}));
  EXPECT_EQ(graph.calls(), (std::vector<std::string>{"GET /me", "GET /me/albums"}));
  EXPECT_NE(graph.requests()[0].target.find("access_token=EAAB/tok"), std::string::npos);
  EXPECT_TRUE(panel.isSignedInViewShown());
  EXPECT_NE(panel.userNameLabel()->stringValue().find("Ann Example"), std::string::npos);
  EXPECT_TRUE(panel.canUpload());
  EXPECT_FALSE(window->buttonUpload()->isHidden());
  EXPECT_FALSE(window->buttonLogOut()->isHidden());
  EXPECT_TRUE(notices.empty());

  // Log out: back to the sign-in page, token and albums gone.
  window->buttonLogOutClick();
  EXPECT_FALSE(panel.canUpload());
  EXPECT_FALSE(storedToken());
  EXPECT_EQ(panel.possibleAlbums(), (Rows{"Lumiscope Photos"}));
  EXPECT_FALSE(panel.isSignedInViewShown());
  // Dropping the token alone would leave the site's session in the browser, and the sign-in page
  // could then let the same user straight back in.
  EXPECT_EQ(browser().cookieClears, 1);
  EXPECT_TRUE(browser().loads.back().toString().contains("logout.php"));
}

TEST(FacebookAddressesTest, ABrowserAnswerCountsOnlyAtTheCallbackWithStateAndToken) {
  struct Case {
    const char* url;
    bool read;
  };
  // Scheme and host match in any letter case, a lone trailing slash counts as no path, and the
  // parameters may come in any order. The state is only handed back here; comparing it with the
  // expected one is left to the panel, as the browser sign-in test below shows.
  const Case cases[] = {
      {"lumiscope://callback#access_token=t%2B1&state=S", true},
      {"LUMISCOPE://Callback/#state=S&expires_in=60&access_token=t%2B1", true},
      {"lumiscope://callback#access_token=t%2B1", false},          // no state
      {"lumiscope://callback#state=S&error=access_denied", false}, // no token
      {"lumiscope://callback?access_token=t%2B1&state=S", false},  // not in the fragment
      {"lumiscope://other#access_token=t%2B1&state=S", false},
      {"lumiscope://callback/more#access_token=t%2B1&state=S", false},
      {"https://callback#access_token=t%2B1&state=S", false},
  };
  for (const Case& c : cases) {
    std::string state, token;
    EXPECT_EQ(QVFacebookAddresses::readBrowserCallback(c.url, &state, &token), c.read) << c.url;
    // The outputs are checked only after a successful read; a failed one promises nothing about
    // them.
    if (c.read) {
      EXPECT_EQ(state, "S") << c.url;
      EXPECT_EQ(token, "t+1") << c.url;
    }
  }
  const QUrlQuery dialog(QVFacebookAddresses::browserLoginURL("S1"));
  EXPECT_EQ(dialog.queryItemValue("redirect_uri", QUrl::FullyDecoded), "lumiscope://callback");
  EXPECT_EQ(dialog.queryItemValue("state"), "S1");
  EXPECT_EQ(dialog.queryItemValue("client_id"), "731058264917");
}

// Where no web view can be made, the sign-in page opens in the desktop's browser; only the
// answer with this sign-in's state signs in, and signing out opens nothing by itself.
TEST_F(FacebookPanelTest, WithoutAWebViewTheSignInGoesThroughTheBrowser) {
  FakeGraph graph({{"/me", {kMe}}, {"/me/albums", {kAlbums}}});
  std::vector<std::string> opened;
  app::QVWorkspace::Handlers browser;
  // Stands in for the desktop: it notes the address and reports success, so no browser is started.
  browser.openURL = [&](const std::string& address) {
    opened.push_back(address);
    return true;
  };
  app::QVWorkspace::setHandlers(browser);
  // A destructor puts the handlers back even when an ASSERT leaves the test early; otherwise they
  // would keep a reference to the dead `opened` list.
  struct Restore {
    ~Restore() { app::QVWorkspace::setHandlers({}); }
  } restore;
  // Only openPanel() needs the factory that gives nothing. The fake goes back right after it,
  // before any ASSERT can end the test and leave later ones without a browser.
  sharing::QVFacebookWebView::setFactoryForTesting([] { return nullptr; });
  QVFacebookViewController& panel = openPanel();
  sharing::QVFacebookWebView::setFactoryForTesting(
      [] { return std::make_unique<FakeFacebookWebView>(); });
  EXPECT_EQ(panel.webView(), nullptr);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(panel.isAwaitingBrowserSignIn());
  EXPECT_FALSE(panel.browserSignInButton()->isHidden()) << "to open the page again";
  // Each sign-in has its own state, so the test reads it from the opened address instead of
  // expecting a fixed value.
  const std::string state = QUrlQuery(url(opened[0])).queryItemValue("state").toStdString();
  ASSERT_FALSE(state.empty());

  auto& events = sharing::URLEventRegistry::shared();
  // An answer with another state is ignored without ending the wait: the right answer just after
  // it still signs in.
  events.deliver("lumiscope://callback#access_token=stolen&state=not-" + state);
  EXPECT_FALSE(panel.accessToken());
  events.deliver("lumiscope://callback#access_token=tok&state=" + state);
  EXPECT_EQ(panel.accessToken(), "tok");
  ASSERT_TRUE(waitFor([&] { return panel.possibleAlbums().size() == 3; }));
  EXPECT_TRUE(panel.isSignedInViewShown());
  EXPECT_TRUE(panel.canUpload());
  // The same answer again is no longer awaited.
  EXPECT_FALSE(panel.isAwaitingBrowserSignIn());

  window->buttonLogOutClick();
  EXPECT_FALSE(panel.canUpload());
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_FALSE(panel.isSpinning());
  EXPECT_EQ(panel.browserSignInLabel()->stringValue(),
            localized("You are signed out of Facebook."));
  // Only pressing the button starts another sign-in. It carries a fresh state, so an answer meant
  // for the first page would no longer match.
  panel.browserSignInButton()->performClick();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_NE(QUrlQuery(url(opened[1])).queryItemValue("state").toStdString(), state);
}

TEST_F(FacebookPanelTest, AStoredTokenIsCheckedAndOnlyARefusalDropsIt) {
  std::string refusedGraph;
  {
    // The server starts only to obtain an address and is gone at the end of this block, so
    // connecting to that address later finds nobody listening.
    auto gone = TlsTestServer::start([](LoopbackConnection&) {});
    refusedGraph = gone->url("/");
  }
  struct Case {
    const char* name;
    std::optional<Reply> me; // none: nothing listens
    // Also the expected canUpload(): as long as the token is kept, the panel stays usable.
    bool tokenKept;
    bool notice;
    bool signInShown;
  };
  // What counts is whether the service itself answered with a JSON error, not the status: both the
  // 400 and the 200 carrying an error object drop the token and lead to the sign-in page without a
  // notice. An HTML page or no connection says nothing about the token, so it is kept and the user
  // gets a notice.
  const Case cases[] = {
      {"good", kMe, true, false, false},
      {"OAuth error",
       Reply{400,
             R"({"error":{"message":"Error validating access token","type":"OAuthException"}})"},
       false, false, true},
      {"error reply with 200", Reply{200, R"({"error":{"message":"expired"}})"}, false, false,
       true},
      {"server page", Reply{500, "<html>Internal error</html>"}, true, true, false},
      {"not JSON", Reply{200, "<html>ok</html>"}, true, true, false},
      {"no server", std::nullopt, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notices.clear();
    // SetUp runs once for the whole table, so each case clears what the one before it left behind.
    foundation::UserDefaults::standardUserDefaults().resetForTesting();
    storeToken("stored-token");
    std::unique_ptr<FakeGraph> graph;
    if (c.me) {
      graph = std::make_unique<FakeGraph>(
          std::map<std::string, std::vector<Reply>>{{"/me", {*c.me}}, {"/me/albums", {kAlbums}}});
    } else {
      web::ServiceEndpoints::setOverride(web::ServiceEndpoints::FacebookGraph, refusedGraph);
    }
    QVFacebookViewController& panel = openPanel();
    EXPECT_TRUE(browser().loads.empty()); // a stored token is checked first
    ASSERT_TRUE(waitFor([&] { return !panel.isSpinning(); }));
    // Gives a late notice or page load time to appear, so that the checks for their absence mean
    // something.
    settle(100);
    EXPECT_EQ(storedToken().has_value(), c.tokenKept);
    EXPECT_EQ(panel.canUpload(), c.tokenKept);
    EXPECT_EQ(!notices.empty(), c.notice);
    if (c.notice) EXPECT_EQ(notices[0], localized("kStringFacebookTokenCheckFailed"));
    EXPECT_EQ(!browser().loads.empty(), c.signInShown);
    // The panel goes before its server, so it sends nothing to an address that is being taken
    // down.
    window.reset();
    graph.reset();
    // The case without a FakeGraph set this override by hand, and nothing else would clear it.
    web::ServiceEndpoints::setOverride(web::ServiceEndpoints::FacebookGraph, std::nullopt);
  }
}

TEST_F(FacebookPanelTest, ANewAlbumIsCreatedThenThePictureGoesIntoIt) {
  // The three replies under /me/albums answer three different requests in turn: the first listing,
  // the POST that creates album 77, and the listing read again, which now includes Trip. A change
  // in the panel's request order would hand it the wrong reply.
  FakeGraph graph({{"/me", {kMe}},
                   {"/me/albums",
                    {kAlbums,
                     {200, "{\"id\":\"77\"}"},
                     {200, R"({"data":[{"id":"11","name":"A","can_upload":true},
                                       {"id":"77","name":"Trip","can_upload":true}]})"}}},
                   {"/77/photos", {{200, "{\"id\":\"photo-1\"}"}}}});
  storeToken("tok");
  QVFacebookViewController& panel = openPanel();
  ASSERT_TRUE(waitFor([&] { return panel.possibleAlbums().size() == 3; }));
  // The rows are "Lumiscope Photos" (0), "A" (1) and "Create New Album" (2).
  panel.selectAlbumRow(2); // "Create New Album"
  EXPECT_TRUE(panel.customAlbumNameTextField()->isEnabled());
  panel.customAlbumNameTextField()->setString("Trip");
  panel.customMessageTextField()->setString("Sunset");
  window->buttonUploadClick();
  ASSERT_TRUE(waitFor([&] { return graph.calls().size() == 5; }));
  // The fifth request is counted when it reaches the server, before the panel has handled the
  // answer. This wait lets the upload finish before the rows and the progress view are checked.
  settle(150);
  EXPECT_EQ(graph.calls(), (std::vector<std::string>{"GET /me", "GET /me/albums", "POST /me/albums",
                                                     "GET /me/albums", "POST /77/photos"}));
  // In the order checked above, index 2 is the album's creation and index 4 the photo.
  const auto requests = graph.requests();
  EXPECT_EQ(requests[2].body, "name=Trip");
  const RecordedRequest& upload = requests[4];
  EXPECT_NE(upload.header("Content-Type")->find("multipart/form-data"), std::string::npos);
  EXPECT_NE(upload.body.find("name=\"media\""), std::string::npos);
  EXPECT_NE(upload.body.find("name=\"caption\""), std::string::npos);
  EXPECT_NE(upload.body.find("Sunset"), std::string::npos);
  // The new album goes in ahead of "Create New Album", so Trip takes row 2, which stays selected,
  // and the creation row moves to 3.
  EXPECT_EQ(panel.possibleAlbums(), (Rows{"Lumiscope Photos", "A", "Trip", "Create New Album"}));
  EXPECT_EQ(panel.selectedAlbumRow(), 2u);
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(window->uploadProgressViewController(), nullptr);

  // A name that is taken is refused before anything is sent.
  panel.selectAlbumRow(3);
  panel.customAlbumNameTextField()->setString("A");
  window->buttonUploadClick();
  EXPECT_EQ(notices, std::vector<std::string>{services::qvServicesBundle().localizedStringForKey(
                         "kStringFacebookExistingAlbumNameError")});
  // A request sent by mistake would need time to reach the server, so the count is read only after
  // a pause.
  settle(100);
  EXPECT_EQ(graph.calls().size(), 5u);
}

TEST_F(FacebookPanelTest, AnAlbumCreationWithoutAnAlbumEndsTheUploadWithANotice) {
  // The creation answers 200 but gives no id, and the list read after it still has no Trip. The
  // panel therefore has no album to post to, even though each request succeeded.
  FakeGraph graph({{"/me", {kMe}}, {"/me/albums", {kAlbums, {200, "{}"}, kAlbums}}});
  storeToken("tok");
  QVFacebookViewController& panel = openPanel();
  ASSERT_TRUE(waitFor([&] { return panel.possibleAlbums().size() == 3; }));
  panel.selectAlbumRow(2);
  panel.customAlbumNameTextField()->setString("Trip");
  window->buttonUploadClick();
  ASSERT_TRUE(waitFor([&] { return !notices.empty(); }));
  settle(100);
  EXPECT_EQ(notices, std::vector<std::string>{localized("kStringFacebookImageUploadFailed")});
  EXPECT_EQ(graph.calls().back(), "GET /me/albums"); // nothing uploaded
  EXPECT_EQ(window->uploadProgressViewController(), nullptr);
}

// A refusal, or a redirect the client does not follow (here to plain http), is a failure:
// never a photo the user believes posted.
TEST_F(FacebookPanelTest, AnUploadTheServiceRefusesOrRedirectsIsAFailureTheUserSees) {
  // Answers like a successful upload, so if the client did follow the redirect the photo would
  // look posted and the test would fail.
  LoopbackHttpServer plain([](LoopbackConnection& c) {
    while (c.readRequest(5.0))
      c.respond(200, "{\"id\":\"1\"}");
  });
  // Each reply is paired with text the notice must contain: the service's own message for the 500,
  // and an explanation for the redirect, which has no body to quote.
  const std::vector<std::pair<Reply, std::string>> cases = {
      {{500, R"({"error":{"message":"Photo upload failed"}})"}, "Photo upload failed"},
      {{302, "", "Location: " + plain.url("/me/photos") + "\r\n"},
       "the service sent the request to an address that is not followed"},
  };
  for (const auto& [reply, shown] : cases) {
    SCOPED_TRACE(reply.status);
    notices.clear();
    FakeGraph graph({{"/me", {kMe}}, {"/me/albums", {kAlbums}}, {"/me/photos", {reply}}});
    storeToken("tok");
    QVFacebookViewController& panel = openPanel();
    ASSERT_TRUE(waitFor([&] { return panel.possibleAlbums().size() == 3; }));
    // No album row is chosen, so the picture goes to /me/photos, the path scripted with this
    // case's reply.
    window->buttonUploadClick();
    ASSERT_TRUE(waitFor([&] { return !notices.empty(); }));
    settle(100);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(localized("kStringFacebookImageUploadFailed")), std::string::npos);
    EXPECT_NE(notices[0].find(shown), std::string::npos);
    EXPECT_EQ(window->uploadProgressViewController(), nullptr);
    // After a failure the button must work again, so the user can retry.
    EXPECT_TRUE(window->buttonUpload()->isEnabled());
    window.reset();
  }
  EXPECT_TRUE(plain.requests().empty()) << "the photo never went out in clear";
}

TEST_F(FacebookPanelTest, PresetCodesArePostedToTheFeedInTheFieldOrder) {
  // Plays both roles the panel needs when it stands alone, without a sharing window. It is
  // declared before the panel and so outlives it, and it ignores the release request because the
  // panel is a local variable.
  struct PresetSource : sharing::QVFacebookViewControllerDataSource,
                        sharing::QVFacebookViewControllerDelegate {
    std::string presetCodePrefixToPostOnFacebook() override { return "My preset"; }
    std::string presetCodeToPostOnFacebook() override { return "1A2B"; }
    std::string appLinkToPostOnFacebook() override { return "https://lumiscope-pro.example/"; }
    std::string appLinkNameToPostOnFacebook() override { return "Lumiscope Pro"; }
    void qvFacebookViewControllerWantsRelease(QVFacebookViewController&) override {}
  } owner;
  FakeGraph graph({{"/me", {kMe}}, {"/me/feed", {{200, "{\"id\":\"post-1\"}"}}}});
  storeToken("tok");
  QVFacebookViewController panel(QVFacebookViewController::PostPresetCode);
  panel.setDelegate(&owner);
  panel.setDataSource(&owner);
  panel.performOperation();
  ASSERT_TRUE(waitFor([&] { return !notices.empty(); }));
  EXPECT_EQ(notices, std::vector<std::string>{localized("kStringFacebookPresetPostedOk")});
  const auto requests = graph.requests();
  // A single request shows that performOperation() posts with the stored token directly, without
  // asking /me first.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  // Prefix and code are joined as "My preset: 1A2B" and then escaped, giving
  // My%20preset%3A%201A2B. Comparing the whole string also fixes the order message, link, name.
  EXPECT_EQ(requests[0].body,
            "message=My%20preset%3A%201A2B&link=https%3A%2F%2Flumiscope-pro.example%2F&"
            "name=Lumiscope%20Pro");
}

TEST_F(FacebookPanelTest, APresetCodeIsPostedFromTheSharePresetDialog) {
  FakeGraph graph({{"/me", {kMe}}, {"/me/feed", {{200, "{\"id\":\"post-1\"}"}}}});
  storeToken("tok");
  sharingtest::PresetCodeOnScreen screen("C0FFEE");
  PresetsShareViewController& share = *screen.panel;
  share.facebookButton()->performClick();
  ASSERT_NE(share.facebookViewController(), nullptr);
  EXPECT_TRUE(share.serviceDialog()->isShown());
  // The stored sign-in is checked first; then Upload and Log Out are offered.
  ASSERT_TRUE(waitFor([&] { return !share.buttonUpload()->isHidden(); }));
  EXPECT_FALSE(share.buttonLogOut()->isHidden());
  // A preset post has no caption or album: none of their labels shows.
  std::vector<std::string> shownLabels;
  // isHidden() tells whether a label itself was hidden, so a label merely inside a view that is
  // not on screen still counts as shown.
  for (QWidget* child : share.facebookViewController()->secondView()->findChildren<QWidget*>())
    if (auto* label = dynamic_cast<appkit::TextField*>(child); label && !label->isHidden())
      shownLabels.push_back(label->stringValue());
  for (const char* albumOnly : {"Caption:", "Album:", "New album:"})
    EXPECT_EQ(std::count(shownLabels.begin(), shownLabels.end(), localized(albumOnly)), 0)
        << albumOnly;
  share.buttonUpload()->performClick();
  ASSERT_TRUE(waitFor([&] { return !notices.empty(); }));
  EXPECT_EQ(notices, std::vector<std::string>{localized("kStringFacebookPresetPostedOk")});
  // The sign-in check and the post go out on their own connections: either may reach the
  // server last.
  EXPECT_TRUE(waitFor([&] { return graph.requests().size() >= 2; }));
  const auto requests = graph.requests();
  // Found by method and path, not by position. The path is matched as a prefix, since the target
  // may go on with a query.
  auto post = std::find_if(requests.begin(), requests.end(), [](const RecordedRequest& r) {
    return r.method == "POST" && r.target.rfind("/me/feed", 0) == 0;
  });
  ASSERT_NE(post, requests.end());
  EXPECT_EQ(requests.size(), 2u);
  // The body is written like a query string, so QUrlQuery can split and decode it.
  const std::string message = QUrlQuery(QString::fromStdString(post->body))
                                  .queryItemValue("message", QUrl::FullyDecoded)
                                  .toStdString();
  EXPECT_EQ(message, localized("kStringFacebookPresetShareText") + ": C0FFEE");

  // Closing the service area releases the panel, its signed-in view included.
  appkit::View* signedIn = share.facebookViewController()->secondView();
  share.destructiveButtonClickInDialog(*share.serviceDialog());
  EXPECT_EQ(share.facebookViewController(), nullptr);
  EXPECT_FALSE(share.serviceDialog()->isShown());
  EXPECT_TRUE(!signedIn || !signedIn->superview());
}

// For a person to look at: the panel signed out and signed in, inside the share window,
// written where LUMI_SCREENSHOT_DIR points.
TEST_F(FacebookPanelTest, Screenshots) {
  const char* folder = std::getenv("LUMI_SCREENSHOT_DIR");
  if (!folder) GTEST_SKIP() << "LUMI_SCREENSHOT_DIR is not set";
  FakeGraph graph({{"/me", {kMe}}, {"/me/albums", {kAlbums}}});
  QVFacebookViewController& panel = openPanel();
  settle(100);
  EXPECT_TRUE(saveShareViewShot(*window->view(), QString(folder) + "/facebook-signed-out.png"));
  // Signs in by playing the redirect, so the second picture shows the same panel as the first.
  browser().navigate(url(kSite + "#access_token=tok"));
  ASSERT_TRUE(waitFor([&] { return panel.possibleAlbums().size() == 3; }));
  settle(100);
  EXPECT_TRUE(saveShareViewShot(*window->view(), QString(folder) + "/facebook-signed-in.png"));
}

// The real browser (headless; as root where the tests run as root, as in containers): the
// sign-in dialog's redirect to the redirect address is stopped and its token taken, and the
// engine leaves the process running. Every other test uses the fake.
TEST_F(FacebookPanelTest, TheWebEngineBrowserStopsTheRedirectAndGivesTheToken) {
  if (!sharing::makeWebEngineFacebookWebView())
    GTEST_SKIP() << "this build has no web engine (qt6-webengine-dev)";
  // Plain HTTP, so the engine has no test certificate to judge. One server plays both the sign-in
  // page and the Graph replies.
  LoopbackHttpServer graph([](LoopbackConnection& c) {
    while (auto r = c.readRequest(5.0)) {
      const std::string path = r->target.substr(0, r->target.find('?'));
      // The login address lies on the Graph endpoint too. It answers at once with a redirect
      // carrying the token, as though the user had signed in; the panel has to stop that redirect
      // before the engine follows it.
      if (path == "/oauth/authorize")
        c.respond(302, "", "Location: " + kSite + "#access_token=from-the-page&expires_in=60\r\n");
      else if (path == "/me")
        c.respond(200, kMe.body);
      else
        c.respond(200, kAlbums.body);
    }
  });
  web::ServiceEndpoints::setOverride(web::ServiceEndpoints::FacebookGraph, graph.url("/"));
  web::ServiceEndpoints::setOverride(web::ServiceEndpoints::FacebookSite, kSite);
  // No factory at all brings back the real web view, unlike a factory that returns null, which
  // means no browser can be made.
  sharing::QVFacebookWebView::setFactoryForTesting(nullptr);
  {
    QVFacebookViewController& panel = openPanel();
    ASSERT_NE(panel.webView(), nullptr) << "this build has no web engine";
    // Allows 30 seconds instead of the usual 10, since a real browser engine has to start first.
    // EXPECT lets a timeout carry on to the cleanup below, which an ASSERT would skip.
    EXPECT_TRUE(waitFor([&] { return panel.possibleAlbums().size() == 3; }, 30));
    EXPECT_EQ(panel.accessToken(), "from-the-page");
    window.reset();
  }
  sharing::QVFacebookWebView::setFactoryForTesting(
      [] { return std::make_unique<FakeFacebookWebView>(); });
  web::ServiceEndpoints::setOverride(web::ServiceEndpoints::FacebookGraph, std::nullopt);
  web::ServiceEndpoints::setOverride(web::ServiceEndpoints::FacebookSite, std::nullopt);
}

// For a person to look at, on request (LUMI_WEBENGINE_SCREENSHOT names the file; run on a
// real display): the web engine's sign-in page inside the share window.
TEST_F(FacebookPanelTest, WebEngineScreenshot) {
  const char* file = std::getenv("LUMI_WEBENGINE_SCREENSHOT");
  if (!file) GTEST_SKIP() << "LUMI_WEBENGINE_SCREENSHOT is not set";
  LoopbackHttpServer graph([](LoopbackConnection& c) {
    while (auto r = c.readRequest(5.0))
      c.respond(200,
                "<html><body style='font-family:Helvetica;background:#f0f2f5'>"
                "<h2 style='color:#1877f2'>Log in to continue</h2>"
                "<p>Email or phone</p><input style='width:300px'>"
                "<p>Password</p><input type='password' style='width:300px'>"
                "<p><button>Log In</button></p></body></html>",
                "Content-Type: text/html\r\n");
  });
  web::ServiceEndpoints::setOverride(web::ServiceEndpoints::FacebookGraph, graph.url("/"));
  sharing::QVFacebookWebView::setFactoryForTesting(nullptr);
  openPanel();
  window->view()->setStyleSheet("background: #28282b;");
  window->view()->show();
  // Long enough for the engine to start, load the page and paint it; no condition is polled here.
  settle(4000);
  QScreen* screen = QGuiApplication::primaryScreen();
  // Copies the window's pixels from the screen, so it must be shown and painted by now, unlike the
  // other screenshots, which render the view directly.
  EXPECT_TRUE(screen->grabWindow(window->view()->winId()).save(file));
  window.reset();
  // Later tests expect the fake again, and SetUp does not install it.
  sharing::QVFacebookWebView::setFactoryForTesting(
      [] { return std::make_unique<FakeFacebookWebView>(); });
  web::ServiceEndpoints::setOverride(web::ServiceEndpoints::FacebookGraph, std::nullopt);
}
