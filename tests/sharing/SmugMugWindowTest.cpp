/*
 * Runs the SmugMug upload window against a local fake web service, from sign-in to the finished
 * upload. The window asks for a request token, opens the browser and waits for a callback address;
 * with the access token it loads the user, then the albums, and then allows uploads. The token and
 * the chosen album are kept in shared storage, so the fixture clears both before and after a test.
 * One window exists at a time: a test that opens several closes the current one in between and
 * lets pending work run. Some tests call the controller directly, others send real mouse and wheel
 * events to a shown window.
 */
#include "OAuthPanelTestSupport.h"

#include "sharing/SmugMugClient.h"
#include "sharing/SmugMugUploadWindow.h"
#include "sharing/URLEventRegistry.h"

#include "kit/QVLXPopoverView.h"
#include "kit/QVPopoverTableView.h"
#include "platform/appkit/ClipView.h"
#include "platform/appkit/ScrollView.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/UserDefaults.h"
#include "support/OAuthVerifier.h"
#include "web/OAToken.h"
#include "web/ServiceEndpoints.h"

#include <QCryptographicHash>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace {

using sharing::SmugMugAlbum;
using sharing::SmugMugClient;
using sharing::SmugMugUploadViewController;
using sharing::SmugMugUploadWindow;
using sharingtest::FakeWebService;
using sharingtest::ServiceAnswer;
using sharingtest::ServiceRequest;

constexpr const char* kKey = "Q7mXc2Lr9TzK4wHn8Vd3Bp6Yf1Js5Ga0";
constexpr const char* kSecret = "3ee682a820cd32fd5ee137fbc7651515";
// Two of the four albums are to be offered. The third names another host in full and the last has
// no title, so both are left out.
constexpr const char* kAlbums = R"({"Response":{"Album":[
  {"Title":"Harbour","Uri":"/api/v2/album/h1"},
  {"Title":"Dusk","Uri":"/api/v2/album/d2"},
  {"Title":"Elsewhere","Uri":"https://elsewhere.example/api/v2/album/x"},
  {"Uri":"/api/v2/album/untitled"}]}})";
constexpr const char* kUploaded =
    R"({"stat":"ok","method":"smugmug.images.upload","Image":{"ImageUri":"/api/v2/image/abc-0",
       "URL":"https://anna.smugmug.example/Harbour/i-abc"}})";

// A photo whose JPEG is a few hundred kilobytes: noise does not compress.
std::shared_ptr<const graphics::NSImage> noisyPicture() {
  const int width = 900, height = 600;
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  std::mt19937 random(7);
  // The fixed seed gives the same picture in each run. Every fourth byte is the unused or opaque
  // channel and stays at 255; the others are the low eight bits of a random number. Raw, that is
  // 900 * 600 * 4 = 2,160,000 bytes.
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = (i % 4 == 3) ? 255 : uint8_t(random());
  return graphics::NSImage::imageWithCGImage(graphics::Image::create(
      width, height, graphics::PixelLayout::RGBX8, size_t(width) * 4, std::move(pixels)));
}

class SmugMugWindowTest : public sharingtest::SharingFixture {
protected:
  SmugMugWindowTest() : host(appkit::Rect(0, 0, 1000, 800)) {
    // A proxy named in the environment could otherwise come between the client and the local
    // service.
    sharingtest::clearProxyEnvironment();
    forgetSignIn();
  }
  ~SmugMugWindowTest() override {
    // The order matters: the window goes first and its pending work runs out while the endpoints
    // still lead to the fake service. The overrides are removed after that, and the service itself
    // is a member, so it outlives this body.
    SmugMugUploadWindow::closeCurrent();
    sharingtest::settle(30);
    for (auto name : {web::ServiceEndpoints::SmugMugApi, web::ServiceEndpoints::SmugMugSite,
                      web::ServiceEndpoints::SmugMugUpload})
      web::ServiceEndpoints::setOverride(name, std::nullopt);
    forgetSignIn();
  }

  // Removes the token and the last chosen album. Either one left over would change how the next
  // window opens: signed in without a browser, or with another album selected.
  static void forgetSignIn() {
    web::OAToken::removeFromUserDefaultsWithServiceProviderName(
        SmugMugUploadViewController::kTokenProvider, SmugMugUploadViewController::kTokenPrefix);
    foundation::UserDefaults::standardUserDefaults().removeObjectForKey(
        SmugMugUploadViewController::kSelectedAlbumKey);
  }
  static void storeSignIn() {
    // The same token as /getAccessToken hands out, so a stored sign-in and a fresh one look alike
    // to the service.
    web::OAToken("sm-acc", "sm-acc-secret")
        .storeInUserDefaultsWithServiceProviderName(SmugMugUploadViewController::kTokenProvider,
                                                    SmugMugUploadViewController::kTokenPrefix);
  }

  // The service: sign-in pages, the user and their albums, and uploads answered by `upload`.
  void startService(std::function<ServiceAnswer(const ServiceRequest&)> upload = nullptr,
                    ServiceAnswer user = {200, R"({"Response":{"User":{"NickName":"anna"}}})",
                                          "application/json"}) {
    // The lambda copies `upload` and `user` but reaches `albumsReply` through the fixture, so a
    // test that wants other albums changes that member before it starts the service. Paths not
    // listed get a 404.
    service = std::make_unique<FakeWebService>([=](const ServiceRequest& request) {
      if (request.path == "/getRequestToken")
        return ServiceAnswer{200, "oauth_token=sm-req&oauth_token_secret=sm-req-secret&"
                                  "oauth_callback_confirmed=true"};
      if (request.path == "/getAccessToken")
        return ServiceAnswer{200, "oauth_token=sm-acc&oauth_token_secret=sm-acc-secret"};
      if (request.path == "/api/v2!authuser") return user;
      if (request.path == "/api/v2/user/anna!albums")
        return ServiceAnswer{200, albumsReply, "application/json"};
      if (request.path == "/" && upload) return upload(request);
      if (request.path == "/") return ServiceAnswer{200, kUploaded, "application/json"};
      return ServiceAnswer{404, R"({"Code":404,"Message":"Not Found"})", "application/json"};
    });
    // The three endpoints share one root, which is why an upload arrives at the bare path "/".
    for (auto name : {web::ServiceEndpoints::SmugMugApi, web::ServiceEndpoints::SmugMugSite,
                      web::ServiceEndpoints::SmugMugUpload})
      web::ServiceEndpoints::setOverride(name, service->root());
  }

  SmugMugUploadViewController& openWindow() {
    // The controller belongs to the current window, so the reference returned below ends with
    // closeCurrent().
    SmugMugUploadWindow::smugMugInWindow(host, picture, "Harbour at dusk", kKey, kSecret);
    EXPECT_NE(SmugMugUploadWindow::current(), nullptr);
    return SmugMugUploadWindow::current()->controller();
  }
  SmugMugUploadViewController& openSignedIn() {
    // The token has to be there before the window opens, since that is when it decides between
    // loading the albums and starting a sign-in.
    storeSignIn();
    SmugMugUploadViewController& window = openWindow();
    // Two is the number of usable albums in kAlbums; a test with its own albumsReply has to open
    // the window itself.
    EXPECT_TRUE(waitFor([&] { return window.albums().size() == 2; }));
    return window;
  }
  static bool waitFor(const std::function<bool()>& done, double seconds = 10) {
    // Keeps the main thread working while it waits, so replies and timers can arrive. Callers
    // check the result, because the time may run out first.
    return foundation::MainThread::runUntil(done, seconds);
  }

  appkit::View host;
  std::string albumsReply = kAlbums;
  std::shared_ptr<const graphics::NSImage> picture = sharingtest::picture(320, 200);
  std::unique_ptr<FakeWebService> service;
  // Notes the addresses the window wants to open, so no real browser is started.
  sharingtest::RecordingBrowser browser;
};

TEST_F(SmugMugWindowTest, SignsInThroughTheCallbackListsTheAlbumsAndUploadsWithProgress) {
  // Set before the window opens, which takes the picture then. A large body goes out in many
  // pieces, so there is progress to see.
  picture = noisyPicture();
  startService([](const ServiceRequest&) {
    // Slow to take the photo, so its progress shows.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return ServiceAnswer{200, kUploaded, "application/json"};
  });
  SmugMugUploadViewController& window = openWindow();
  EXPECT_TRUE(SmugMugUploadWindow::current()->dialog().isShown());
  EXPECT_TRUE(window.view()->isDescendantOf(&host));
  ASSERT_TRUE(waitFor([&] { return !browser.opened.empty(); }));
  EXPECT_EQ(browser.opened,
            std::vector<std::string>{service->root() +
                                     "authorize?oauth_token=sm-req&Access=Full&Permissions=Add"});
  auto tokenRequest = service->lastRequestTo("/getRequestToken");
  ASSERT_TRUE(tokenRequest);
  // The callback address travels in the form body, while the consumer key is read from the
  // Authorization header.
  EXPECT_EQ(testsupport::formPairs(tokenRequest->body),
            (std::vector<std::pair<std::string, std::string>>{
                {"oauth_callback", "lumiscope://callback"}}));
  EXPECT_EQ(testsupport::oauthHeaderItems(
                tokenRequest->header("Authorization").value_or(""))["oauth_consumer_key"],
            kKey);
  EXPECT_FALSE(window.uploadButton()->isEnabled());

  // Addresses that answer no pending sign-in of this window change nothing.
  for (const char* refused : {"lumiscope://callback?oauth_token=someone-elses&oauth_verifier=v",
                              "lumiscope://callback?oauth_token=sm-req", "lumiscope://callback?"}) {
    // Three addresses are tried: one with a token that is not the pending one, one without a
    // verifier and one with neither. The count stays at 0 after each, so no access token was asked
    // for and the sign-in goes on waiting.
    sharing::URLEventRegistry::shared().deliver(refused);
    sharingtest::settle(30);
    EXPECT_EQ(service->countTo("/getAccessToken"), 0u) << refused;
  }
  // The verifier is escaped on purpose: "v%2B1" has to be decoded to "v+1" and encoded again for
  // the form. A plus sign taken for a space would show up in the body check below.
  sharing::URLEventRegistry::shared().deliver(
      "lumiscope://callback?oauth_token=sm-req&oauth_verifier=v%2B1");
  ASSERT_TRUE(waitFor([&] { return window.albums().size() == 2; }));
  auto access = service->lastRequestTo("/getAccessToken");
  ASSERT_TRUE(access);
  EXPECT_EQ(testsupport::formPairs(access->body),
            (std::vector<std::pair<std::string, std::string>>{{"oauth_verifier", "v+1"}}));
  // The request is copied into the type the signature checker takes.
  testsupport::RecordedRequest accessRecorded{access->method, access->target, "HTTP/1.1",
                                              access->headers, access->body};
  // At this stage the signature is made with the consumer secret and the secret of the request
  // token, because the access token is what this request is for.
  EXPECT_TRUE(testsupport::hasValidOAuthSignature(
      accessRecorded, service->root() + "getAccessToken", kSecret, "sm-req-secret"));
  const auto stored = web::OAToken::initWithUserDefaultsUsingServiceProviderName(
      SmugMugUploadViewController::kTokenProvider, SmugMugUploadViewController::kTokenPrefix);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->key(), "sm-acc");
  EXPECT_EQ(window.userName(), "anna");
  EXPECT_EQ(window.albums(), (std::vector<SmugMugAlbum>{{"Harbour", "/api/v2/album/h1"},
                                                        {"Dusk", "/api/v2/album/d2"}}));
  EXPECT_EQ(window.albumComboBox()->title(), "    Harbour");
  EXPECT_EQ(window.titleTextField()->string(), "Harbour at dusk");
  EXPECT_EQ(window.accountButton()->title(), "Log Out");
  ASSERT_TRUE(window.uploadButton()->isEnabled());

  window.buttonAlbumClick();
  ASSERT_NE(window.albumPopoverView(), nullptr);
  EXPECT_EQ(window.qvPopoverViewTableViewCellsArray(),
            (std::vector<std::string>{"Harbour", "Dusk"}));
  // Called directly, this picks the row but leaves the pop-over open; the second press of the
  // button is what closes it.
  window.qvPopoverViewDidSelectCellAtIndex(*window.albumPopoverView(), 1);
  window.buttonAlbumClick();
  EXPECT_EQ(window.albumPopoverView(), nullptr);
  EXPECT_EQ(window.albumComboBox()->title(), "    Dusk");
  window.titleTextField()->setString("Dusk, 9 pm");
  window.uploadButton()->performClick();
  // Checked without waiting: the click itself must switch the window to its uploading state, which
  // also locks Upload and the account button.
  EXPECT_TRUE(window.isUploading());
  EXPECT_FALSE(window.cancelButton()->isHidden());
  EXPECT_FALSE(window.progressBar()->isHidden());
  EXPECT_FALSE(window.uploadButton()->isEnabled());
  EXPECT_FALSE(window.accountButton()->isEnabled());
  // The bar is read inside the wait condition, while the upload runs, and the highest value is
  // kept. Reading it afterwards would say nothing about the way there.
  double progressSeen = 0;
  ASSERT_TRUE(waitFor(
      [&] {
        if (window.isUploading())
          progressSeen = std::max(progressSeen, window.progressBar()->doubleValue());
        return !window.isUploading();
      },
      20));
  EXPECT_GT(progressSeen, 0);
  EXPECT_EQ(window.infoTextField()->stringValue(), "The photo is on SmugMug.");
  EXPECT_EQ(notices, std::vector<std::string>{"The photo is on SmugMug."});
  EXPECT_TRUE(window.cancelButton()->isHidden());
  EXPECT_TRUE(window.uploadButton()->isEnabled());

  auto upload = service->lastRequestTo("/");
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->method, "POST");
  EXPECT_EQ(upload->header("X-Smug-AlbumUri"), "/api/v2/album/d2");
  // The title is percent-encoded to fit into a header: the comma becomes %2C and each space %20.
  // It is the edited title, while the file name below keeps the one the window was opened with.
  EXPECT_EQ(upload->header("X-Smug-Title"), "Dusk%2C%209%20pm");
  EXPECT_EQ(upload->header("X-Smug-FileName"), "Harbour%20at%20dusk.jpg");
  EXPECT_EQ(upload->header("X-Smug-ResponseType"), "JSON");
  EXPECT_EQ(upload->header("Content-Type"), "image/jpeg");
  // A body this large shows that the noisy picture was sent, not a small or empty file.
  EXPECT_GT(upload->body.size(), 100000u);
  // rfind() with position 0 looks at the start alone, so a result of 0 means that the body begins
  // with these bytes.
  EXPECT_EQ(upload->body.rfind("\xFF\xD8\xFF", 0), 0u); // the JPEG is the body
  // The checksum is worked out again from the bytes received, as lower-case hex, so it has to
  // describe exactly the body that was sent.
  EXPECT_EQ(
      upload->header("Content-MD5"),
      QCryptographicHash::hash(QByteArray::fromStdString(upload->body), QCryptographicHash::Md5)
          .toHex()
          .toStdString());
  EXPECT_EQ(
      testsupport::oauthHeaderItems(upload->header("Authorization").value_or(""))["oauth_token"],
      "sm-acc");
}

// A press and release at a y-up point of the window, as the user clicks.
void clickInWindow(appkit::Window& window, appkit::Point yUp) {
  // Qt counts y downwards from the top: in a window 800 high, the y-up value 790 becomes 10.
  const QPointF at(yUp.x, window.height() - yUp.y);
  // A release carries the left button as its cause but no button as still held, hence the empty
  // set in the second pair.
  for (auto [type, buttons] :
       {std::pair{QEvent::MouseButtonPress, Qt::MouseButtons(Qt::LeftButton)},
        std::pair{QEvent::MouseButtonRelease, Qt::MouseButtons()}}) {
    QMouseEvent event(type, at, at, window.mapToGlobal(at), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    // Sent to the native window and not to a widget, so Qt itself finds what lies under the point.
    // A view covering the button would get the click, as it would for a user.
    QCoreApplication::sendEvent(window.windowHandle(), &event);
  }
}

appkit::Point centreInWindow(const appkit::View& view) {
  const appkit::Rect r = view.bounds();
  // A null target view means the coordinates of the window, which clickInWindow() expects.
  return view.convertPointToView({r.midX(), r.midY()}, nullptr);
}

TEST_F(SmugMugWindowTest, TheAlbumListOpensUnderItsButtonAndTheNextClickReachesThePanel) {
  startService();
  storeSignIn();
  // Clicks need a window with a native handle, so the panel opens in a shown window here and not
  // in the bare `host` view.
  appkit::Window shown(appkit::Rect(0, 0, 1000, 800));
  shown.show();
  SmugMugUploadWindow::smugMugInWindow(*shown.contentView(), picture, "Harbour at dusk", kKey,
                                       kSecret);
  ASSERT_NE(SmugMugUploadWindow::current(), nullptr);
  SmugMugUploadViewController& window = SmugMugUploadWindow::current()->controller();
  // Upload becomes enabled once the albums are loaded, so this also tells that the list has rows.
  ASSERT_TRUE(waitFor([&] { return window.uploadButton()->isEnabled(); }));

  clickInWindow(shown, centreInWindow(*window.albumComboBox()));
  ASSERT_TRUE(waitFor([&] { return window.albumPopoverView() != nullptr; }));
  // The table belongs to the pop-over and goes with it; the reference may be used until the row is
  // clicked.
  kit::QVPopoverTableView& list = *window.albumPopoverView()->tableView();
  const appkit::Rect row = list.rectOfRow(1);
  const appkit::Point dusk = list.convertPointToView({row.midX(), row.midY()}, nullptr);
  const appkit::Rect button =
      window.albumComboBox()->convertRectToView(window.albumComboBox()->bounds(), nullptr);
  const appkit::Rect panel = window.view()->convertRectToView(window.view()->bounds(), nullptr);
  // The second row, just under the button and within the panel, where the user looks for it.
  EXPECT_LT(dusk.y, button.minY());
  // With y running upwards, minY() is the button's lower edge and a row under it has a smaller y.
  // The middle of the second row lies about one and a half rows down, so three rows leave space
  // for the pop-over's border.
  EXPECT_GT(dusk.y, button.minY() - 3 * window.qvPopoverViewTableCellHeight());
  EXPECT_TRUE(panel.contains(dusk));
  clickInWindow(shown, dusk);
  // After a real click on a row the pop-over closes by itself, unlike after a direct call of the
  // delegate method.
  ASSERT_TRUE(waitFor([&] { return window.albumPopoverView() == nullptr; }));
  EXPECT_EQ(window.albumComboBox()->title(), "    Dusk");

  clickInWindow(shown, centreInWindow(*window.albumComboBox()));
  ASSERT_TRUE(waitFor([&] { return window.albumPopoverView() != nullptr; }));
  clickInWindow(shown, centreInWindow(*window.albumComboBox())); // closes it again
  // The list must be gone before the next click, which is there to show that nothing of it is left
  // to swallow the press.
  ASSERT_TRUE(waitFor([&] { return window.albumPopoverView() == nullptr; }));
  clickInWindow(shown, centreInWindow(*window.uploadButton()));
  EXPECT_TRUE(window.isUploading()) << "the click after the list reaches Upload";
  ASSERT_TRUE(waitFor([&] { return !window.isUploading(); }, 20));
  auto upload = service->lastRequestTo("/");
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->header("X-Smug-AlbumUri"), "/api/v2/album/d2");
  // `shown` is a local and is destroyed before the fixture's destructor runs, so the upload window
  // is closed here, while its parent still exists.
  SmugMugUploadWindow::closeCurrent();
  sharingtest::settle(30);
}

// Forty albums: the list fits in the window and scrolls, and each album can be chosen with
// the wheel and a click.
TEST_F(SmugMugWindowTest, EveryAlbumOfALongListCanBeChosen) {
  albumsReply = R"({"Response":{"Album":[)";
  // Builds the reply before the service starts. A comma goes before each album but the first,
  // because JSON allows none at the end of a list.
  for (int i = 1; i <= 40; ++i)
    albumsReply += (i > 1 ? "," : "") + std::string(R"({"Title":"Album )") + std::to_string(i) +
                   R"(","Uri":"/api/v2/album/a)" + std::to_string(i) + R"("})";
  albumsReply += "]}}";
  startService();
  storeSignIn();
  appkit::Window shown(appkit::Rect(0, 0, 1000, 800));
  shown.show();
  SmugMugUploadWindow::smugMugInWindow(*shown.contentView(), picture, "Harbour at dusk", kKey,
                                       kSecret);
  ASSERT_NE(SmugMugUploadWindow::current(), nullptr);
  SmugMugUploadViewController& window = SmugMugUploadWindow::current()->controller();
  ASSERT_TRUE(waitFor([&] { return window.albums().size() == 40; }));
  const appkit::Rect content = shown.contentView()->bounds();
  // The list is opened anew for each album, so the references taken below are good for one pass.
  for (int album = 1; album <= 40; ++album) {
    SCOPED_TRACE(album);
    clickInWindow(shown, centreInWindow(*window.albumComboBox()));
    ASSERT_TRUE(waitFor([&] { return window.albumPopoverView() != nullptr; }));
    kit::QVLXPopoverView& popover = *window.albumPopoverView();
    // The visible frame of the list in window coordinates: it has to lie within the content
    // however many rows there are.
    const appkit::Rect list =
        popover.scrollView()->convertRectToView(popover.scrollView()->bounds(), nullptr);
    EXPECT_GE(list.minY(), content.minY());
    EXPECT_LE(list.maxY(), content.maxY());
    const appkit::ClipView* clip = popover.scrollView()->contentView();
    kit::QVPopoverTableView& table = *popover.tableView();
    // A function and not a stored point, because each turn of the wheel moves the row. Album
    // numbers start at 1 and rows at 0.
    const auto centreOfRow = [&] {
      const appkit::Rect row = table.rectOfRow(album - 1);
      return table.convertPointToView({row.midX(), row.midY()}, nullptr);
    };
    const auto onView = [&] {
      const appkit::Rect shownPart = clip->convertRectToView(clip->bounds(), nullptr);
      // The row's middle must be more than 2 points inside the visible part, so the click cannot
      // land on its edge.
      return centreOfRow().y > shownPart.minY() + 2 && centreOfRow().y < shownPart.maxY() - 2;
    };
    // The bound of 200 turns keeps a list that does not scroll from hanging the test; the ASSERT
    // after the loop then reports it.
    for (int i = 0; i < 200 && !onView(); ++i) {
      const QPointF at(list.midX(), shown.height() - list.midY());
      // 120 is one notch of a wheel in Qt, and a negative value scrolls towards the end. A row
      // below the middle of the list has a smaller y, so it needs -120.
      const int notch = centreOfRow().y < list.midY() ? -120 : 120;
      QWheelEvent wheel(at, shown.mapToGlobal(at), QPoint(), QPoint(0, notch), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(shown.windowHandle(), &wheel);
    }
    ASSERT_TRUE(onView());
    clickInWindow(shown, centreOfRow());
    ASSERT_TRUE(waitFor([&] { return window.albumPopoverView() == nullptr; }));
    EXPECT_EQ(window.albumComboBox()->title(), "    Album " + std::to_string(album));
  }
  SmugMugUploadWindow::closeCurrent();
  sharingtest::settle(30);
}

// Checks albumsFromReply() alone, without a window or a service. An album's address later goes
// into a request header, so one with a line break in it is dropped, as are one that climbs out
// with ".." and one with nothing after the last slash. The raw strings keep \r\n as JSON escapes,
// which the parser turns into real characters. An object in place of the list, a missing list or
// text that is no JSON gives an empty result.
TEST(SmugMugClientTest, OnlyAlbumsOfTheInterfaceAreOffered) {
  struct Case {
    const char* reply;
    std::vector<SmugMugAlbum> albums;
  } cases[] = {
      {kAlbums, {{"Harbour", "/api/v2/album/h1"}, {"Dusk", "/api/v2/album/d2"}}},
      {R"({"Response":{"Album":[{"Title":"Split","Uri":"/api/v2/album/a\r\nX-Evil: 1"},
          {"Title":"Up","Uri":"/api/v2/album/../user/x"},{"Title":"Bare","Uri":"/api/v2/album/"},
          {"Title":"Fine","Uri":"/api/v2/album/Fine-1"}]}})",
       {{"Fine", "/api/v2/album/Fine-1"}}},
      {R"({"Response":{"Album":{}}})", {}},
      {"{}", {}},
      {"not json", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SmugMugClient::albumsFromReply(c.reply), c.albums) << c.reply;
}

TEST_F(SmugMugWindowTest, ARefusedUploadShowsTheServicesOwnWords) {
  // The cases go from the clearest answer to the least clear. The service's own message is used
  // with an error status and also with status 200 and "fail"; an empty body falls back to the
  // status number, and a 200 that cannot be read still counts as a failure.
  struct Case {
    const char* name;
    ServiceAnswer answer;
    std::string shown;
  } cases[] = {
      {"refused",
       {400, R"({"Code":400,"Message":"This album is full"})", "application/json"},
       "SmugMug: This album is full"},
      {"failed in the answer",
       {200, R"({"stat":"fail","code":5,"message":"System error"})", "application/json"},
       "SmugMug: System error"},
      {"refused without words", {413, ""}, "SmugMug: SmugMug answered with HTTP status 413."},
      {"unreadable", {200, "<html>", "text/html"}, "SmugMug: SmugMug did not take the photo."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Copied so that the handler has its own answer and does not depend on the loop variable.
    const ServiceAnswer answer = c.answer;
    startService([answer](const ServiceRequest&) { return answer; });
    // The recorded notices belong to the fixture and would add up over the passes, while the check
    // expects exactly one.
    notices.clear();
    SmugMugUploadViewController& window = openSignedIn();
    window.buttonUploadClick();
    ASSERT_TRUE(waitFor([&] { return !window.isUploading(); }));
    EXPECT_EQ(notices, std::vector<std::string>{c.shown});
    EXPECT_EQ(window.infoTextField()->stringValue(), c.shown);
    // A refused upload leaves the sign-in alone; it is dropped when the service turns down the
    // request for the user, as the log-out test shows.
    EXPECT_TRUE(window.isSignedIn());
    EXPECT_TRUE(window.uploadButton()->isEnabled()); // ready to try again
    // Needed before the next pass: while a window is open, a second one is not created.
    SmugMugUploadWindow::closeCurrent();
    sharingtest::settle(30);
  }
}

TEST_F(SmugMugWindowTest, CancelStopsTheUploadQuietly) {
  // Atomic so that the handler may set it on another thread while the test polls it here.
  std::atomic<bool> arrived{false};
  startService([&](const ServiceRequest&) {
    arrived = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    return ServiceAnswer{200, kUploaded, "application/json"};
  });
  SmugMugUploadViewController& window = openSignedIn();
  window.buttonUploadClick();
  // Cancels when the service already has the photo but has not answered, the latest moment at
  // which stopping still matters.
  ASSERT_TRUE(waitFor([&] { return arrived.load(); }));
  window.cancelButton()->performClick();
  EXPECT_FALSE(window.isUploading());
  EXPECT_TRUE(window.progressBar()->isHidden());
  EXPECT_EQ(window.infoTextField()->stringValue(), "The upload was cancelled.");
  // Longer than the 800 ms the service holds its answer, so a late reply has had time to come in.
  // It must neither show a notice nor change the text.
  sharingtest::settle(1200);
  // The message is built when the check fails, so front() is called on a list that has an entry.
  EXPECT_TRUE(notices.empty()) << notices.front();
  EXPECT_EQ(window.infoTextField()->stringValue(), "The upload was cancelled.");
}

TEST_F(SmugMugWindowTest, LogOutForgetsTheSignInAndAWithdrawnOneIsAskedForAgain) {
  startService();
  SmugMugUploadViewController& window = openSignedIn();
  // A stored sign-in is used as it is, without a trip to the browser.
  EXPECT_TRUE(browser.opened.empty());
  window.accountButton()->performClick();
  EXPECT_FALSE(window.isSignedIn());
  EXPECT_FALSE(web::OAToken::initWithUserDefaultsUsingServiceProviderName(
      SmugMugUploadViewController::kTokenProvider, SmugMugUploadViewController::kTokenPrefix));
  EXPECT_TRUE(window.albums().empty());
  EXPECT_FALSE(window.uploadButton()->isEnabled());
  EXPECT_EQ(window.accountButton()->title(), "Sign In");
  // The same button now begins a sign-in. The test closes the window while that one is still
  // waiting for its callback.
  window.accountButton()->performClick();
  ASSERT_TRUE(waitFor([&] { return !browser.opened.empty(); }));
  SmugMugUploadWindow::closeCurrent();
  sharingtest::settle(30);

  // A sign-in the service no longer takes is forgotten, and a new one begins.
  browser.opened.clear();
  // The service now answers the request for the user with 401, although a token is stored. The
  // upload handler stays at its default.
  startService(nullptr, {401, R"({"Code":401,"Message":"Unauthorized"})", "application/json"});
  storeSignIn();
  openWindow();
  ASSERT_TRUE(waitFor([&] { return !browser.opened.empty(); }));
  EXPECT_FALSE(web::OAToken::initWithUserDefaultsUsingServiceProviderName(
      SmugMugUploadViewController::kTokenProvider, SmugMugUploadViewController::kTokenPrefix));
  // The refused token is gone from storage and a new request token is already waiting for its
  // callback, without a notice to the user.
  EXPECT_TRUE(SmugMugUploadWindow::current()->controller().isAwaitingCallback());
  EXPECT_TRUE(notices.empty()) << notices.front();
}

// Quitting ends the main loop; the application object goes next and the process's own
// objects last. A window still open must not be left for that end, when its widgets' world
// is gone.
TEST_F(SmugMugWindowTest, QuittingWithTheWindowOpenEndsCleanly) {
  // Runs the child as a fresh start of the test program and not as a plain fork, which suits a
  // process that may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child ends with 0 if the whole teardown works; a crash ends it with a signal and fails the
  // check. It leaves with 3 when the window did not open, so that case cannot pass as a clean
  // quit. The timer of 0 ms ends the loop as soon as it runs, the application object is deleted
  // while the window is still open, and std::exit() then destroys the static objects. The empty
  // pattern accepts any error output.
  EXPECT_EXIT(
      {
        auto* main = new appkit::Window(appkit::Rect(0, 0, 1000, 800));
        main->show();
        SmugMugUploadWindow::smugMugInWindow(*main->contentView(), picture, "Open at quit", kKey,
                                             kSecret);
        if (!SmugMugUploadWindow::current()) std::_Exit(3);
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        delete QCoreApplication::instance();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SmugMugWindowTest, OneWindowAtATimeAndItGoesWithItsMainWindow) {
  startService();
  // Held by a plain pointer because the test deletes it itself further down, with the upload
  // window still inside.
  auto* main = new appkit::View(appkit::Rect(0, 0, 900, 700));
  SmugMugUploadWindow::smugMugInWindow(*main, picture, "One", kKey, kSecret);
  SmugMugUploadWindow* first = SmugMugUploadWindow::current();
  ASSERT_NE(first, nullptr);
  SmugMugUploadWindow::smugMugInWindow(host, picture, "Two", kKey, kSecret);
  // The second call, for another host view, leaves the open window as it is and makes no new one.
  EXPECT_EQ(SmugMugUploadWindow::current(), first);
  delete main;
  // The window goes together with the view that holds it, at once and without a call to
  // closeCurrent().
  EXPECT_EQ(SmugMugUploadWindow::current(), nullptr);
  // The sign-in begun by the window may still have a reply on the way; it gets time to arrive
  // after its window is gone, which must do no harm.
  sharingtest::settle(100);
}

} // namespace
