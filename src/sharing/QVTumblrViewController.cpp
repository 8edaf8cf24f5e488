/*
 * Runs the Tumblr panel as a small state machine around one client. A step records which request
 * is outstanding; the client's callbacks clear it, and the failure handler reads it to decide what
 * the user is told. With a stored token the panel goes straight to listing blogs; otherwise it
 * passes through request token, browser, callback address and access token before the same
 * listing. A post then combines the blog at the stored row, the caption and the picture's JPEG
 * bytes, and its success or failure ends in finishPost.
 */
#include "sharing/QVTumblrViewController.h"

#include "sharing/NSDataQVExtesions.h"
#include "sharing/PanelControls.h"

#include "platform/appkit/Window.h"
#include "platform/foundation/UserDefaults.h"
#include "web/StringURLEncoding.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace sharing {

using appkit::Rect;

using namespace panel;

QVTumblrViewController::QVTumblrViewController() {
  // The handler captures this panel, so the registration must not outlive it; the destructor
  // resets it.
  urlEvents_ = URLEventRegistry::shared().registerHandler(
      [this](const std::string& url) { handleIncomingURL(url); });
}

QVTumblrViewController::~QVTumblrViewController() {
  clearDelegates();
  removeBlogPopover();
  // The client is detached before it is cancelled, so nothing the cancelling sets off can call
  // back into a panel that is being destroyed.
  client_.setDelegate(nullptr);
  client_.cancel();
  urlEvents_.reset();
}

void QVTumblrViewController::clearDelegates() {
  delegate_ = nullptr;
  dataSource_ = nullptr;
}

// ---- view ------------------------------------------------------------------------------------

std::unique_ptr<appkit::View> QVTumblrViewController::loadView() {
  auto root = std::make_unique<appkit::View>(Rect(0, 0, kWidth, kHeight));
  root->setObjectName("tumblrPanel");
  addLabel(*root, localized("Post to Tumblr"), Rect(40, kHeight - 120, kWidth - 80, 30), 20,
           appkit::TextAlignment::Center);
  // The view tree owns the controls. The members are QPointers that turn null when a control is
  // destroyed, which is why the other methods test them before use.
  infoTextField_ = addLabel(*root, "", Rect(40, kHeight - 160, kWidth - 80, 24), 14,
                            appkit::TextAlignment::Center);
  infoTextField_->setObjectName("tumblrInfo");

  addLabel(*root, localized("Blog:"), Rect(80, kHeight - 214, 110, 24));
  auto* blogs = new kit::QVButton(Rect(200, kHeight - 218, 320, 28));
  blogs->setDropDown(true);
  blogs->setObjectName("blogComboBox");
  blogs->setAction([this](appkit::Control&) { buttonBlogClick(); });
  root->addSubview(blogs);
  _blogComboBox = blogs;

  addLabel(*root, localized("Caption:"), Rect(80, kHeight - 264, 110, 24));
  captionTextField_ = addTextField(*root, "captionTextField",
                                   Rect(200, kHeight - 268, 320, kit::LXTextView::kSkinHeight));
  captionTextField_->setTextDelegate(this);
  signInButton_ =
      addButton(*root, "Sign In", "tumblrSignIn",
                Rect((kWidth - 120) / 2, kHeight - 330, 120, kit::LXDialogButton::kNormalHeight),
                [this] { getRequestToken(); });
  // Stays hidden until updateSignInButton has a sign-in state to judge by.
  signInButton_->setHidden(true);
  return root;
}

void QVTumblrViewController::viewDidLoad() {
  client_.setAccessToken(
      web::OAToken::initWithUserDefaultsUsingServiceProviderName(kTokenProvider, kTokenPrefix));
  // A stored token is taken at its word here. The blog listing is the first request to test it,
  // and a withdrawn sign-in reported there leads back to getRequestToken.
  if (client_.accessToken()) {
    signInChanged();
    _getUserInfo();
  } else {
    getRequestToken();
  }
  if (captionTextField_)
    captionTextField_->setString(frameworkText("kStringTumblrImageUploadText"));
  updateBlogButton();
}

void QVTumblrViewController::showState(const std::string& text) {
  if (infoTextField_) infoTextField_->setStringValue(localized(text));
}

void QVTumblrViewController::signInChanged() {
  updateSignInButton();
  if (delegate_) delegate_->qvTumblrControllerDidChangePassword(*this);
}

// The button shows only when there is no access token, no outstanding request and no callback
// awaited from the browser. It reads step_, so callers must set the step before calling this.
void QVTumblrViewController::updateSignInButton() {
  if (signInButton_)
    signInButton_->setHidden(isSignedIn() || step_ != Step::None || signIn_.isAwaitingCallback());
}

// ---- sign-in ---------------------------------------------------------------------------------

void QVTumblrViewController::getRequestToken() {
  // Starting over drops the earlier attempt: with no request token held, handleIncomingURL ignores
  // a callback until a new token has arrived.
  requestToken_.reset();
  signIn_.reset();
  step_ = Step::RequestToken;
  client_.fetchRequestToken();
  updateSignInButton();
  showState("Connecting to Tumblr...");
}

void QVTumblrViewController::tumblrClientDidObtainRequestToken(TumblrClient&,
                                                               const web::OAToken& token) {
  // While the user is in the browser no request is outstanding, so the step is None. The wait is
  // kept by signIn_ instead, and updateSignInButton therefore asks both.
  step_ = Step::None;
  requestToken_ = token;
  signIn_.open(token.key().value_or(""), TumblrClient::authorizationURL(token));
  showState("Allow Lumiscope Pro to post in the browser window that opened.");
}

void QVTumblrViewController::handleIncomingURL(const std::string& url) {
  const std::optional<web::OAuthCallback> callback = signIn_.answer(url);
  // The request token is needed as well as a matching callback, because the two are exchanged
  // together for the access token.
  if (!callback || !requestToken_) {
    std::fprintf(stderr,
                 "Tumblr: a callback address that answers no pending sign-in was ignored\n");
    return;
  }
  step_ = Step::AccessToken;
  // The verifier was cut out of a URL, so it is decoded before it goes into the exchange.
  client_.fetchAccessToken(*requestToken_, web::decodedURLString(callback->verifier));
  showState("Signing in to Tumblr...");
}

void QVTumblrViewController::tumblrClientDidObtainAccessToken(TumblrClient&,
                                                              const web::OAToken& token) {
  step_ = Step::None;
  // The request token serves one exchange; once it is cleared, a repeated callback is ignored.
  requestToken_.reset();
  // Stored before signInChanged, so a delegate that looks up the stored sign-in when told of the
  // change finds the new one.
  token.storeInUserDefaultsWithServiceProviderName(kTokenProvider, kTokenPrefix);
  signInChanged();
  _getUserInfo();
}

// Clears the token from the defaults and the client, along with the blog list that belonged to it.
// The chosen row stays stored, since chosenBlogRow checks it against whatever list comes next. The
// request token and the browser wait are left to the callers, which reset them afterwards.
void QVTumblrViewController::forgetSignIn() {
  web::OAToken::removeFromUserDefaultsWithServiceProviderName(kTokenProvider, kTokenPrefix);
  defaults().synchronize();
  client_.cancel();
  client_.setAccessToken(std::nullopt);
  step_ = Step::None;
  _blogs.clear();
  updateBlogButton();
  signInChanged();
}

void QVTumblrViewController::logOut() {
  forgetSignIn();
  requestToken_.reset();
  signIn_.reset();
  // forgetSignIn has already updated the button, but a pending browser wait could have kept it
  // hidden; with signIn_ reset it is judged again.
  updateSignInButton();
  showState("You are signed out of Tumblr.");
}

// ---- blogs and posts -------------------------------------------------------------------------

void QVTumblrViewController::_getUserInfo() {
  showState("Reading your blogs...");
  step_ = Step::Blogs;
  client_.fetchBlogs();
}

void QVTumblrViewController::tumblrClientDidListBlogs(TumblrClient&,
                                                      const std::vector<TumblrBlog>& blogs) {
  step_ = Step::None;
  _blogs = blogs;
  updateBlogButton();
  showState(_blogs.empty() ? "This Tumblr account has no blog to post to."
                           : "Choose the blog and write a caption.");
}

// Gives the stored row if the current list has it, otherwise 0: with three blogs a stored 2 stays
// 2 and a stored 5 becomes 0. An empty list also gives 0, so code that indexes _blogs with the
// result must check for emptiness first.
size_t QVTumblrViewController::chosenBlogRow() const {
  if (!defaults().hasKey(kBlogsPopoverSelectedCellKey)) return 0;
  const int64_t row = defaults().integerForKey(kBlogsPopoverSelectedCellKey);
  // A row stored for another account's list may not exist in this one.
  return row < 0 || size_t(row) >= _blogs.size() ? 0 : size_t(row);
}

void QVTumblrViewController::_uploadImage() {
  // The start is announced before the checks, so the early exits below go through finishPost to
  // give the delegate its matching finish.
  if (delegate_) delegate_->qvStartUpladingTumblrViewController(*this);
  if (!client_.accessToken() || _blogs.empty()) {
    finishPost(localized("There is no Tumblr blog to post to yet."));
    return;
  }
  std::shared_ptr<const graphics::NSImage> image =
      dataSource_ ? dataSource_->imageForTumblrUpload() : nullptr;
  // No data source, no picture and a failed encoding all end as empty bytes, and so share one
  // message.
  std::vector<uint8_t> jpeg =
      image ? NSDataQVExtesions::dataFromNSImage(*image) : std::vector<uint8_t>();
  if (jpeg.empty()) {
    finishPost(localized("Image cannot be saved"));
    return;
  }
  // Set only once the local checks have passed; tumblrClientSentBytes passes on progress in this
  // step alone.
  step_ = Step::Post;
  // This QByteArray constructor copies the bytes, so the local vector may go when the function
  // returns.
  client_.postPhoto(_blogs[chosenBlogRow()].blogName,
                    captionTextField_ ? captionTextField_->string() : "",
                    QByteArray(reinterpret_cast<const char*>(jpeg.data()), qsizetype(jpeg.size())));
}

void QVTumblrViewController::tumblrClientSentBytes(TumblrClient&, uint64_t sent, uint64_t total) {
  if (step_ != Step::Post || total == 0 || !delegate_) return;
  // The fraction is cut to a whole percent and one is added, so progress starts at 1: 500 of 1000
  // bytes gives 51, and 1000 of 1000 gives 101, capped to 100. The test for a zero total above
  // keeps the division valid.
  const int percent = std::min(100, int(double(sent) / double(total) * 100) + 1);
  delegate_->qvUpladingTumblrViewControllerUploadPercents(*this, percent);
}

void QVTumblrViewController::tumblrClientDidPost(TumblrClient&) {
  finishPost(std::nullopt);
}

void QVTumblrViewController::tumblrClientDidFail(TumblrClient&, const TumblrFailure& failure) {
  std::fprintf(stderr, "Tumblr error: %s\n", failure.message.c_str());
  // The step is cleared before it is acted on: updateSignInButton would otherwise keep the button
  // hidden, and getRequestToken below must be able to set a new one.
  const Step step = std::exchange(step_, Step::None);
  switch (step) {
  case Step::RequestToken:
    updateSignInButton();
    showState(failure.kind == TumblrFailure::Unreachable
                  ? "Tumblr cannot be reached. Go back and try again."
                  : "Tumblr did not start the sign-in. Go back and try again.");
    break;
  case Step::AccessToken:
    updateSignInButton();
    showState(failure.kind == TumblrFailure::Unreachable
                  ? "Tumblr cannot be reached. Go back and try again."
                  : "Tumblr refused the sign-in. Go back and try again.");
    break;
  case Step::Blogs:
    if (failure.kind == TumblrFailure::SignInWithdrawn) {
      // The stored sign-in was withdrawn: ask for a new one rather than fail for ever.
      forgetSignIn();
      getRequestToken();
      return;
    }
    showState(failure.kind == TumblrFailure::Unreachable
                  ? "Tumblr cannot be reached. Go back and try again."
                  : "Tumblr did not list your blogs. Go back and try again.");
    notify(localized("Error: ") + failure.message);
    break;
  case Step::Post:
    finishPost(localized("Error: ") + failure.message);
    break;
  // A failure that arrives with nothing outstanding is logged and goes no further.
  case Step::None:
    break;
  }
}

// An empty optional means success. The delegate's notice carries no outcome; the failure text goes
// to the user alone.
void QVTumblrViewController::finishPost(const std::optional<std::string>& failure) {
  step_ = Step::None;
  if (delegate_) delegate_->qvFinishUpladingTumblrViewController(*this);
  if (failure) notify(*failure);
}

void QVTumblrViewController::cancelRequest() {
  // The sign-in's exchanges go on: only the blog list or a post stops.
  if (step_ == Step::Post || step_ == Step::Blogs) {
    client_.cancel();
    step_ = Step::None;
  }
}

void QVTumblrViewController::quitController() {
  // A post still running goes with the panel.
  client_.cancel();
  step_ = Step::None;
  // Comes last because the owner may answer by destroying this panel.
  if (delegate_) delegate_->qvTumblrViewControllerWantsRelease(*this);
}

// ---- blog pop-over ---------------------------------------------------------------------------

void QVTumblrViewController::updateBlogButton() {
  if (!_blogComboBox) return;
  _blogComboBox->setTitle(_blogs.empty() ? std::string()
                                         : "    " + _blogs[chosenBlogRow()].blogTitle);
}

void QVTumblrViewController::buttonBlogClick() {
  // The flag makes the button a toggle: a second click closes the list. It must stay in step with
  // the pop-over, so removeBlogPopover resets both, and the exit below for a button without a
  // superview puts the flag back.
  isBlogPopUpActive = !isBlogPopUpActive;
  if (!isBlogPopUpActive) {
    removeBlogPopover();
    return;
  }
  appkit::View* panel = _blogComboBox ? _blogComboBox->superview() : nullptr;
  if (!panel) {
    isBlogPopUpActive = false;
    return;
  }
  // Over the whole window, as the other panels' lists: a long list has the window's room.
  appkit::View* container = panel;
  if (appkit::Window* window = panel->window(); window && window->contentView())
    container = window->contentView();
  // A frame's origin is in its superview's coordinates, so it is converted from the panel and not
  // from the button.
  appkit::Point anchor = container->convertPointFromView(_blogComboBox->frame().origin, panel);
  // Moves the anchor down by the height of the whole list plus a gap of 10: three blogs at 26 each
  // lower it by 88.
  anchor.y -= double(qvPopoverViewTableCellHeight()) * double(_blogs.size()) + 10;
  blogPopoverView = kit::QVLXPopoverView::presentIn(*container, anchor, this, this);
}

void QVTumblrViewController::removeBlogPopover() {
  kit::QVLXPopoverView::dismiss(blogPopoverView);
  blogPopoverView = nullptr;
  isBlogPopUpActive = false;
}

int64_t QVTumblrViewController::qvPopoverViewTableViewWidth() {
  return _blogComboBox ? int64_t(_blogComboBox->frame().size.width) : 0;
}

std::vector<std::string> QVTumblrViewController::qvPopoverViewTableViewCellsArray() {
  std::vector<std::string> titles;
  for (const Blog& blog : _blogs)
    titles.push_back(blog.blogTitle);
  return titles;
}

int64_t QVTumblrViewController::qvPopoverViewSelectedCellIndex() {
  if (!blogPopoverView) return 0;
  return int64_t(chosenBlogRow());
}

appkit::Font QVTumblrViewController::qvPopoverViewFont() {
  return appkit::Font::fontWithName("Helvetica", 13);
}

void QVTumblrViewController::qvPopoverViewDidSelectCellAtIndex(kit::QVLXPopoverView& popover,
                                                               int64_t row) {
  // A choice from a pop-over that is no longer the current one is dropped. The row is checked
  // against the present list, which may have changed since the pop-over opened.
  if (&popover != blogPopoverView.data() || row < 0 || size_t(row) >= _blogs.size()) return;
  // Only the row is kept; the button's title and the next post read it back through chosenBlogRow,
  // so it is stored before the title is updated.
  defaults().setInteger(row, kBlogsPopoverSelectedCellKey);
  defaults().synchronize();
  updateBlogButton();
}

void QVTumblrViewController::qvPopoverViewWantsRelease(kit::QVLXPopoverView& popover, bool) {
  // The identity check keeps a late request from an old pop-over from closing a newer one.
  if (&popover == blogPopoverView.data()) removeBlogPopover();
}

} // namespace sharing
