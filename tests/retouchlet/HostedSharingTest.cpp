/*
 * Tests sharing from an editor that sits inside another program's window, here called the library.
 * The first test clicks through the share list with real mouse events. The other two send a
 * browser sign-in's callback through URLEventForwarder on a second thread while the main thread
 * keeps the event loop turning in runUntil. The Facebook test also answers the service's requests
 * from a local server and records the addresses meant for the browser. Reachability, workspace
 * handlers and endpoint overrides are process-wide, so each is put back when its test ends.
 */
#include "RetouchletTestSupport.h"

#include "app/QVShareViewController.h"
#include "app/QVWorkspace.h"
#include "kit/QVButton.h"
#include "kit/QVDropdownAlertView.h"
#include "kit/QVLXPopoverView.h"
#include "kit/QVPopoverTableView.h"
#include "platform/appkit/Window.h"
#include "platform/services/VAZozuvadAzazi.h"
#include "sharing/QVFacebookViewController.h"
#include "sharing/SharingWindowController.h"
#include "sharing/URLEventForwarder.h"
#include "sharing/URLEventRegistry.h"
#include "support/LoopbackHttpServer.h"
#include "web/ServiceEndpoints.h"

#include <QMouseEvent>
#include <QUrlQuery>

#include <future>
#include <mutex>

namespace retouchlettest {
namespace {

// Holds the network to be reachable for the length of a test, so the results do not hang on the
// machine's connection; the destructor lifts this again for whatever test runs next in the same
// process.
class HostedSharingTest : public RetouchletFixture {
protected:
  HostedSharingTest() { services::VAZozuvadAzazi::setNetworkReachabilityOverride(true); }
  ~HostedSharingTest() override {
    services::VAZozuvadAzazi::setNetworkReachabilityOverride(std::nullopt);
  }

  // A press and release where the view's point lies, as the user clicks.
  static void clickAt(appkit::View& view, appkit::Point point) {
    // The click goes to whatever child lies at that point of the top window, not straight to the
    // view, so something covering the view would take it, as it would for a user.
    QWidget* top = static_cast<QWidget&>(view).window();
    const QPoint at = view.mapTo(top, view.qtPointFromLocal(point).toPoint());
    QWidget* target = top->childAt(at);
    ASSERT_NE(target, nullptr);
    // Qt reports the buttons still held after an event, so the press carries the left button and
    // the release carries none.
    for (auto [type, buttons] :
         {std::pair{QEvent::MouseButtonPress, Qt::MouseButtons(Qt::LeftButton)},
          std::pair{QEvent::MouseButtonRelease, Qt::MouseButtons()}}) {
      // The event wants the point in the receiving widget's own coordinates and again in screen
      // coordinates.
      QMouseEvent event(type, target->mapFrom(top, at), top->mapToGlobal(at), Qt::LeftButton,
                        buttons, Qt::NoModifier);
      QApplication::sendEvent(target, &event);
    }
  }
};

TEST_F(HostedSharingTest, ShareOpensItsWindowInsideTheLibraryAndNoticesShowThere) {
  QuillframeViewController& main = beginEditing(writeCameraPhoto());
  host.window()->activateWindow();
  // The window system activates a window in its own time, so the test waits before it clicks.
  ASSERT_TRUE(runUntil([&] { return host.window()->isActiveWindow(); }));
  kit::QVButton& share = *main.outlets().shareButton;
  clickAt(share, {share.bounds().midX(), share.bounds().midY()});
  app::QVShareViewController& targets = main.shareViewController();
  ASSERT_TRUE(runUntil([&] { return targets.isShown(); }));
  const auto twitter = std::find(targets.targets().begin(), targets.targets().end(), "Twitter");
  ASSERT_NE(twitter, targets.targets().end());
  kit::QVPopoverTableView& list = *targets.popover()->tableView();
  // The table shows the targets in list order, so the distance from the first target is the row
  // number.
  const appkit::Rect row = list.rectOfRow(twitter - targets.targets().begin());
  clickAt(list, {row.midX(), row.midY()});
  EXPECT_TRUE(runUntil([&] { return !targets.isShown(); })) << "the click chose a row";
  // The controller may still be absent, of another kind or without a view controller while the
  // window is being set up, so each turn asks again from the start.
  ASSERT_TRUE(runUntil([&] {
    auto* window = dynamic_cast<sharing::SharingWindowController*>(main.sharingController());
    return window && window->currentViewController() &&
           window->currentViewController()->service() == sharing::SharingService::Twitter;
  }));

  // The framework's notices drop down in the library's window.
  services::VAZozuvadAzazi::displayDropdownAlertViewWithMessage("Shared.");
  ASSERT_NE(kit::QVDropdownAlertView::current(), nullptr);
  // Compares top-level windows, so a notice placed in the editor's own window would fail here.
  EXPECT_EQ(static_cast<QWidget*>(kit::QVDropdownAlertView::current())->window(), host.window());
}

// The desktop hands a browser sign-in's callback to a new copy of the program, which passes
// it over the per-user socket to the editor that listens: here, the one inside the library.
TEST_F(HostedSharingTest, ASignInCallbackReachesTheHostedEditor) {
  beginEditing(writeCameraPhoto());
  std::vector<std::string> received;
  auto registration = sharing::URLEventRegistry::shared().registerHandler(
      [&](const std::string& url) { received.push_back(url); });
  const std::string callback = "lumiscope://callback?oauth_token=t&oauth_verifier=v";
  // Sender and receiver live in this one process, so the sending goes to another thread and this
  // one stays free to run the event loop.
  auto forwarded = std::async(std::launch::async, [&] {
    return sharing::URLEventForwarder::forwardToRunningApplication(callback);
  });
  ASSERT_TRUE(runUntil([&] { return !received.empty(); }));
  EXPECT_TRUE(forwarded.get());
  EXPECT_EQ(received, std::vector<std::string>{callback});
}

// A library that made its application without shared GL contexts: the web engine cannot
// start there, so Facebook signs in through the desktop's browser and the callback address,
// and the photo goes up. The library keeps running throughout.
TEST_F(HostedSharingTest, FacebookSignsInThroughTheBrowserWhenTheHostCannotRunTheWebEngine) {
  // This test links the web engine, which asks for shared contexts as it loads, before the
  // application exists; a library loads the editor only later, and has none.
  struct WithoutSharedContexts {
    WithoutSharedContexts() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, false); }
    ~WithoutSharedContexts() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, was); }
    // Although declared last, this is initialised before the constructor's body runs, so it holds
    // the setting from before the change and the destructor can restore it, also when a failed
    // ASSERT leaves the test early.
    const bool was = QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts);
  } libraryWithoutThem;
  // Guards graphCalls, which the server's handler fills while the test reads it.
  std::mutex mutex;
  std::vector<std::string> graphCalls;
  testsupport::LoopbackHttpServer graph([&](testsupport::LoopbackConnection& c) {
    // A connection may carry several requests, so it is served until readRequest yields nothing.
    while (auto r = c.readRequest(5.0)) {
      // Cuts off the query so that the paths compare exactly; without a question mark, find gives
      // npos and the whole target is kept.
      const std::string path = r->target.substr(0, r->target.find('?'));
      {
        std::lock_guard lock(mutex);
        graphCalls.push_back(r->method + " " + path);
      }
      // The two named paths get a profile and an empty album list; every other request, the photo
      // upload among them, gets a photo's id.
      if (path == "/me")
        c.respond(200, R"({"name":"Ann Example","id":"100"})");
      else if (path == "/me/albums")
        c.respond(200, R"({"data":[]})");
      else
        c.respond(200, R"({"id":"photo-1"})");
    }
  });
  web::ServiceEndpoints::setOverride(web::ServiceEndpoints::FacebookGraph, graph.url("/"));
  std::vector<std::string> opened;
  app::QVWorkspace::Handlers browser;
  browser.openURL = [&](const std::string& url) {
    // Only notes the address and reports success, so no real browser opens during the test.
    opened.push_back(url);
    return true;
  };
  app::QVWorkspace::setHandlers(browser);
  // Declared after the server and the list of opened addresses, so it is destroyed before them:
  // the handler that refers to the list is gone before the list is. It also runs when an ASSERT
  // ends the test early.
  struct Restore {
    ~Restore() {
      app::QVWorkspace::setHandlers({});
      web::ServiceEndpoints::setOverride(web::ServiceEndpoints::FacebookGraph, std::nullopt);
    }
  } restore;
  // Returns a copy made under the lock, so callers can search it while the server goes on adding.
  auto calls = [&] {
    std::lock_guard lock(mutex);
    return graphCalls;
  };

  QuillframeViewController& main = beginEditing(writeCameraPhoto());
  const auto& entries = main.shareEntries();
  const auto facebook = std::find_if(entries.begin(), entries.end(),
                                     [](const auto& entry) { return entry.title == "Facebook"; });
  ASSERT_NE(facebook, entries.end());
  main.sharingItemClicked(*facebook);
  sharing::QVFacebookViewController* panel = nullptr;
  // Fills panel as a side effect; when the wait succeeds, the pointer is set and the sign-in
  // address has been opened.
  ASSERT_TRUE(runUntil([&] {
    auto* window = dynamic_cast<sharing::SharingWindowController*>(main.sharingController());
    panel = window
                ? dynamic_cast<sharing::QVFacebookViewController*>(window->currentViewController())
                : nullptr;
    return panel && !opened.empty();
  }));
  EXPECT_EQ(panel->webView(), nullptr);
  EXPECT_TRUE(panel->isAwaitingBrowserSignIn());
  ASSERT_EQ(opened.size(), 1u);
  const QUrlQuery dialog(QUrl(QString::fromStdString(opened[0])));
  EXPECT_EQ(dialog.queryItemValue("redirect_uri", QUrl::FullyDecoded), "lumiscope://callback");
  // The answer must repeat this value to be taken as belonging to this sign-in, so the second
  // callback below is built with it.
  const std::string state = dialog.queryItemValue("state").toStdString();
  ASSERT_FALSE(state.empty());

  // An answer that is not this sign-in's counts for nothing; its own does, through the
  // desktop's hand-over to the running editor.
  for (const std::string& callback : std::vector<std::string>{
           "lumiscope://callback#access_token=stolen&state=other",
           "lumiscope://callback#access_token=EAAB%2Ftok&expires_in=60&state=" + state}) {
    auto forwarded = std::async(std::launch::async, [callback] {
      return sharing::URLEventForwarder::forwardToRunningApplication(callback);
    });
    // Polls without blocking; a plain get() would stop this thread's event loop until the
    // forwarder returned.
    ASSERT_TRUE(runUntil(
        [&] { return forwarded.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    // Handing over succeeds for both callbacks: whether the state matches is decided by the panel
    // afterwards, not by the forwarder.
    EXPECT_TRUE(forwarded.get());
    if (callback.find("stolen") != std::string::npos) {
      // Gives the foreign answer time to do its work first; checked at once, the missing token
      // would prove nothing. The panel must still be waiting, or the right answer that follows
      // could not be accepted.
      settle();
      EXPECT_FALSE(panel->accessToken().has_value());
      EXPECT_TRUE(panel->isAwaitingBrowserSignIn());
    }
  }
  ASSERT_TRUE(runUntil([&] { return panel->isSignedInViewShown(); }));
  // The token travelled percent-encoded as EAAB%2Ftok, and %2F decodes to a slash.
  EXPECT_EQ(panel->accessToken(), "EAAB/tok");
  EXPECT_FALSE(panel->isAwaitingBrowserSignIn());

  auto* window = dynamic_cast<sharing::SharingWindowController*>(main.sharingController());
  ASSERT_TRUE(runUntil([&] { return !window->buttonUpload()->isHidden(); }));
  window->buttonUploadClick();
  ASSERT_TRUE(runUntil([&] {
    // Takes one copy and searches that, since begin and end from two separate calls would belong
    // to different vectors.
    const auto made = calls();
    return std::find(made.begin(), made.end(), "POST /me/photos") != made.end();
  }));
  EXPECT_TRUE(host.isEditing());
}

} // namespace
} // namespace retouchlettest
