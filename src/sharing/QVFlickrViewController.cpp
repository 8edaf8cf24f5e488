/*
 * Runs sign-in and upload over one request object, whose session info string names the step in
 * progress. Each method that starts a request sets that string first, and the answer and failure
 * handlers read it to know what ended. Sign-in goes from request token to browser page, callback,
 * access token and then a login check; a stored token pair enters at the check. An upload reuses
 * the same request and reports its start, percentage and finish to the delegate. The visibility
 * choice is kept in the user defaults and read from there for each upload.
 */
#include "sharing/QVFlickrViewController.h"

#include "sharing/NSDataQVExtesions.h"
#include "sharing/PanelControls.h"

#include "app/SpinnerView.h"
#include "kernels/NSImageAdditional.h"
#include "platform/appkit/Window.h"
#include "web/StringURLEncoding.h"

#include <cmath>
#include <cstdio>

namespace sharing {

using appkit::Rect;
using namespace panel;

namespace {

// A missing key and a value that is not a string both read as empty, so callers test only for
// emptiness.
std::string storedString(const char* key) {
  std::optional<foundation::Value> value = defaults().objectForKey(key);
  const std::string* text = value ? value->asString() : nullptr;
  return text ? *text : std::string();
}

// Walks response, element, child and "_text", and gives an empty string at the first missing
// level. With "user" and "username", a response holding user, username, _text = "ann" gives "ann".
std::string nestedText(const foundation::Value& response, const char* element, const char* child) {
  const foundation::Value* outer = response.get(element);
  const foundation::Value* inner = outer ? outer->get(child) : nullptr;
  const foundation::Value* text = inner ? inner->get("_text") : nullptr;
  return text && text->asString() ? *text->asString() : std::string();
}

} // namespace

// The request is built from the context, so flickrCtx_ has to be initialized first; the
// declaration order in the class decides that, not the order written here.
QVFlickrViewController::QVFlickrViewController()
    : flickrCtx_(std::make_unique<OFFlickrAPIContext>(kAPIKey, kSharedSecret)),
      flickrRequest_(std::make_unique<OFFlickrAPIRequest>(*flickrCtx_)) {
  flickrRequest_->setDelegate(this);
  flickrRequest_->setRequestTimeoutInterval(10);
  urlEvents_ = URLEventRegistry::shared().registerHandler(
      [this](const std::string& url) { handleIncomingURL(url); });
}

// The owner's pointers go first, so nothing later in the teardown reports to it. The request loses
// its delegate before it is cancelled, so a cancellation cannot call back into a panel that is
// being destroyed.
QVFlickrViewController::~QVFlickrViewController() {
  clearDelegates();
  theTimer.stop();
  removeVisibilityPopover();
  flickrRequest_->setDelegate(nullptr);
  flickrRequest_->cancel();
  urlEvents_.reset();
}

// Each use of these pointers tests for null, so the panel keeps working afterwards but tells
// nobody, and an upload finds no picture.
void QVFlickrViewController::clearDelegates() {
  delegate_ = nullptr;
  dataSource_ = nullptr;
}

OFFlickrAPIContext& QVFlickrViewController::flickrCtx() {
  return *flickrCtx_;
}

OFFlickrAPIRequest& QVFlickrViewController::flickrRequest() const {
  return *flickrRequest_;
}

// ---- view --------------------------------------------------------------------------------------

std::unique_ptr<appkit::View> QVFlickrViewController::loadView() {
  auto root = std::make_unique<appkit::View>(Rect(0, 0, kWidth, kHeight));
  root->setObjectName("flickrPanel");
  addLabel(*root, localized("Upload to Flickr"), Rect(40, kHeight - 120, kWidth - 80, 30), 20,
           appkit::TextAlignment::Center);
  infoString_ = addLabel(*root, "", Rect(40, kHeight - 160, kWidth - 80, 24), 14,
                         appkit::TextAlignment::Center);
  infoString_->setObjectName("flickrInfo");
  auto* signIn = new kit::QVButton(Rect((kWidth - 140) / 2, kHeight - 189, 140, 24));
  signIn->setTitle(localized("Sign In..."));
  signIn->awakeFromNib();
  signIn->setObjectName("flickrSignIn");
  // Pressing it while a sign-in already waits starts over with a new request token.
  signIn->setAction([this](appkit::Control&) { getAuthToken(); });
  signIn->setHidden(true);
  root->addSubview(signIn);
  signInButton_ = signIn;

  // The spinner and its background lie over the info text, which is why setSpinning shows one and
  // hides the other.
  auto* background = new appkit::View(Rect((kWidth - 40) / 2, kHeight - 166, 40, 36));
  background->setHidden(true);
  root->addSubview(background);
  _spinnerBackground = background;
  spinnerCell_.setDisplayedWhenStopped(false);
  spinnerCell_.setSpinning(false);
  auto* spinner = new SpinnerView(Rect((kWidth - 32) / 2, kHeight - 162, 32, 32), spinnerCell_);
  spinner->setHidden(true);
  root->addSubview(spinner);
  _progressIndicator = spinner;

  const double labelX = 60, fieldX = 190, fieldWidth = 380;
  double y = kHeight - 214;
  // The labels step down 46 points a row. The controls use the same start and step, at 0, 46 and
  // 92; the taller drop-down button sits at 140 instead of 138.
  for (const char* text : {"Title:", "Description:", "Tags:", "Who can see it:"}) {
    addLabel(*root, localized(text), Rect(labelX, y + 2, 120, 24), 14,
             appkit::TextAlignment::Right);
    y -= 46;
  }
  y = kHeight - 214;
  titleTextField_ = addTextField(*root, "titleTextField", Rect(fieldX, y, fieldWidth, 23));
  descriptionTextField_ =
      addTextField(*root, "descriptionTextField", Rect(fieldX, y - 46, fieldWidth, 23));
  tagsTextField_ = addTextField(*root, "tagsTextField", Rect(fieldX, y - 92, fieldWidth, 23));
  auto* visibility = new kit::QVButton(Rect(fieldX, y - 140, 220, 28));
  visibility->setDropDown(true);
  visibility->setObjectName("visibilityComboBox");
  visibility->setAction([this](appkit::Control&) { visibilityComboBoxClick(); });
  root->addSubview(visibility);
  visibilityComboBox_ = visibility;
  return root;
}

// Both halves of the stored pair are needed for the login check. If either is empty, a new sign-in
// starts at once, without waiting for the button.
void QVFlickrViewController::viewDidLoad() {
  titleTextField_->setString(frameworkText("kStringFlickrImageUploadText"));
  updateVisibilityControls();
  // QTimer counts in milliseconds, hence the factor 1000. The timer also runs while nothing spins;
  // spinnerAnimation then returns at once.
  theTimer.setInterval(int(spinnerCell_.animationDelay() * 1000));
  QObject::connect(&theTimer, &QTimer::timeout, [this] { spinnerAnimation(); });
  theTimer.start();
  if (!storedString(kAuthTokenKey).empty() && !storedString(kTokenSecretKey).empty())
    testAuthToken();
  else
    getAuthToken();
}

void QVFlickrViewController::spinnerAnimation() {
  if (!spinnerCell_.isSpinning()) return;
  // Twelve ticks make one turn; fmod brings the value back below 1 after the last.
  spinnerCell_.setDoubleValue(std::fmod(spinnerCell_.doubleValue() + 1.0 / 12, 1.0));
  if (_progressIndicator) _progressIndicator->setNeedsDisplay(true);
}

// Starting hides the sign-in button, but stopping does not bring it back, because the caller may
// be signed in by then. Code that wants the button shows it after calling this with false.
void QVFlickrViewController::setSpinning(bool spinning) {
  spinnerCell_.setSpinning(spinning);
  if (_progressIndicator) _progressIndicator->setHidden(!spinning);
  if (_spinnerBackground) _spinnerBackground->setHidden(!spinning);
  if (infoString_) infoString_->setHidden(spinning);
  if (signInButton_ && spinning) signInButton_->setHidden(true);
}

// ---- sign-in -----------------------------------------------------------------------------------

void QVFlickrViewController::getAuthToken() {
  // Begins a fresh sign-in and drops one that still waits. The step is set before the request goes
  // out, so that a failure is recognized as a broken sign-in and the button comes back.
  setSpinning(false);
  infoString_->setStringValue(localized("You still not logged in"));
  signInButton_->setHidden(false);
  flickrRequest().setSessionInfo(kGetAuthTokenStep);
  signIn_.reset();
  flickrRequest().fetchOAuthRequestTokenWithCallbackURL(kCallbackURL);
}

// The request token takes the same place in the context that the access token takes later. A
// non-empty token therefore does not prove a sign-in, and canUpload also looks at the step.
void QVFlickrViewController::flickrAPIRequestDidObtainOAuthRequestToken(OFFlickrAPIRequest&,
                                                                        const std::string& token,
                                                                        const std::string& secret) {
  flickrCtx().setOAuthToken(token);
  flickrCtx().setOAuthTokenSecret(secret);
  // Uploading needs Flickr's "write" permission. If no browser opens, the button shown by
  // getAuthToken is the way to try again.
  if (!signIn_.open(token, flickrCtx().userAuthorizationURLWithRequestToken(token, "write")))
    notify(localized("No web browser could open Flickr's sign-in page."));
}

// An address that the waiting sign-in does not accept leaves the step and the tokens as they are.
// For an accepted one the step is set again, which keeps canUpload false until the access token
// arrives.
void QVFlickrViewController::handleIncomingURL(const std::string& url) {
  const std::optional<web::OAuthCallback> callback = signIn_.answer(url);
  if (!callback) {
    notify(frameworkText("kStringFlickrLoginFailed"));
    return;
  }
  setSpinning(true);
  flickrRequest().setSessionInfo(kGetAuthTokenStep);
  flickrRequest().fetchOAuthAccessTokenWithRequestToken(callback->requestToken, callback->verifier);
}

// The pair is saved before the check because testAuthToken reads it back from the defaults. That
// call also moves the step on from kGetAuthTokenStep, which is what lets canUpload become true.
void QVFlickrViewController::flickrAPIRequestDidObtainOAuthAccessToken(
    OFFlickrAPIRequest&, const std::string& token, const std::string& secret, const std::string&,
    const std::string&, const std::string&) {
  flickrCtx().setOAuthToken(token);
  flickrCtx().setOAuthTokenSecret(secret);
  defaults().setObject(foundation::Value(token), kAuthTokenKey);
  defaults().setObject(foundation::Value(secret), kTokenSecretKey);
  defaults().synchronize();
  testAuthToken();
}

// The request is cancelled and its step emptied first, so that a late answer is not taken for a
// login check or an upload.
void QVFlickrViewController::logOut() {
  flickrRequest().cancel();
  flickrRequest().setSessionInfo("");
  defaults().removeObjectForKey(kAuthTokenKey);
  defaults().removeObjectForKey(kTokenSecretKey);
  defaults().synchronize();
  flickrCtx().setOAuthToken("");
  flickrCtx().setOAuthTokenSecret("");
  signIn_.reset();
  setSpinning(false);
  infoString_->setStringValue(localized("You still not logged in"));
  // Signed out, the panel offers to sign in again at once.
  if (signInButton_) signInButton_->setHidden(false);
  // Told last, when the token is already empty and canUpload answers false, so the owner can
  // refresh its buttons from here.
  if (delegate_) delegate_->qvFlickrControllerDidChangeAuthToken(*this);
}

// Puts the stored pair into the context before Flickr has confirmed it. canUpload is therefore
// already true during the check, and a refusal takes the pair out again.
void QVFlickrViewController::testAuthToken() {
  const std::string token = storedString(kAuthTokenKey);
  const std::string secret = storedString(kTokenSecretKey);
  if (token.empty() || secret.empty()) return;
  setSpinning(true);
  flickrRequest().setSessionInfo(kTestLoginStep);
  flickrCtx().setOAuthToken(token);
  flickrCtx().setOAuthTokenSecret(secret);
  flickrRequest().callAPIMethodWithGET("flickr.test.login", {});
}

bool QVFlickrViewController::canUpload() {
  // A request token in the middle of the sign-in is no sign-in.
  return !flickrCtx_->OAuthToken().empty() && !signIn_.isAwaitingCallback() &&
         flickrRequest().sessionInfo() != kGetAuthTokenStep;
}

// ---- answers -----------------------------------------------------------------------------------

void QVFlickrViewController::flickrAPIRequestDidCompleteWithResponse(
    OFFlickrAPIRequest&, const foundation::Value& response) {
  // The step tells which request was answered; under any step other than these two the response is
  // ignored.
  const std::string step = flickrRequest().sessionInfo();
  if (step == kTestLoginStep) {
    flickrRequest().setSessionInfo("");
    // A response without a name still counts as signed in and only changes the text: "ann" gives
    // "You are logged as ann".
    const std::string name = nestedText(response, "user", "username");
    infoString_->setStringValue(name.empty() ? localized("You are logged in")
                                             : localized("You are logged as ") + name);
    signInButton_->setHidden(true);
    setSpinning(false);
    if (delegate_) delegate_->qvFlickrControllerDidChangeAuthToken(*this);
  } else if (step == kUploadStep) {
    finishUpload();
  }
}

// What a failure means depends on the step. A refused login check starts a new sign-in, an
// unreachable service keeps the token, and a failed sign-in or upload falls through to the shared
// ending below.
void QVFlickrViewController::flickrAPIRequestDidFailWithError(OFFlickrAPIRequest&,
                                                              const foundation::Error& error) {
  std::fprintf(stderr, "Flickr error: %s\n", error.message.c_str());
  if (flickrRequest().sessionInfo() == kTestLoginStep) {
    flickrRequest().setSessionInfo("");
    if (OFFlickrAPIRequest::isRefusal(error)) {
      // The stored sign-in no longer works: sign in again.
      flickrCtx().setOAuthToken("");
      flickrCtx().setOAuthTokenSecret("");
      // Only the context was emptied. The stored pair stays until a new access token replaces it
      // or logOut removes it.
      getAuthToken();
      return;
    }
    // A passing fault: the sign-in stays, unchecked.
    infoString_->setStringValue(localized("You are logged in"));
    setSpinning(false);
    if (delegate_) delegate_->qvFlickrControllerDidChangeAuthToken(*this);
    notify(localized("Flickr could not be reached to check your sign-in. Please try again later."));
    return;
  }
  setSpinning(false);
  // A sign-in that broke off can be started again.
  if (flickrRequest().sessionInfo() == kGetAuthTokenStep && signInButton_) {
    signIn_.reset();
    infoString_->setStringValue(localized("You still not logged in"));
    signInButton_->setHidden(false);
  }
  // This is reached after a failed sign-in as well as a failed upload, so an owner can hear of a
  // finish without a start.
  if (delegate_) delegate_->qvFinishUpladingFlickrViewController(*this);
  notify(error.message);
}

// ---- upload ------------------------------------------------------------------------------------

const std::vector<std::string>& QVFlickrViewController::visibilityLabels() {
  // The position of a label is what gets saved, and its bits become the upload arguments, so
  // reordering the list changes what saved choices mean.
  static const std::vector<std::string> labels{"Only Me", "Me & Friends", "Anyone"};
  return labels;
}

// Bit 1 means public and bit 0 means friends. Index 0 gives 0 and 0, index 1 gives is_friend 1,
// and index 2 gives is_public 1 with is_friend 0.
std::vector<std::pair<std::string, std::string>>
QVFlickrViewController::visibilityArguments(int64_t index) {
  return {{"is_public", (index & 2) ? "1" : "0"}, {"is_friend", (index & 1) ? "1" : "0"}};
}

// A stored value outside the list, such as 5 or -1, falls back to 0, "Only Me", so a bad setting
// does not make a photo public.
int64_t QVFlickrViewController::storedVisibilityIndex() {
  const int64_t index = defaults().integerForKey(kVisibilityKey);
  return index < 0 || index >= int64_t(visibilityLabels().size()) ? 0 : index;
}

// A picture of exactly 2048 × 2048 is returned as it is; one of 4096 × 1024 is scaled because one
// side is too long. If scaling fails, the full-size picture is used.
std::shared_ptr<const graphics::NSImage>
QVFlickrViewController::imageForUpload(std::shared_ptr<const graphics::NSImage> image) {
  if (!image) return image;
  const graphics::Size size = image->size();
  if (size.width <= kLargestSide && size.height <= kLargestSide) return image;
  const graphics::Size fitted =
      NSImageAdditional::scaledSizeToFitSize(*image, {kLargestSide, kLargestSide});
  auto scaled = NSImageAdditional::scaledImageToCoverSize(*image, fitted);
  return scaled ? scaled : image;
}

// The start is reported before the picture is fetched, so an exit from here has to report a finish
// too.
void QVFlickrViewController::performOperation() {
  if (delegate_) delegate_->qvStartUpladingFlickrViewController(*this);
  flickrRequest().setSessionInfo(kUploadStep);
  auto image = imageForUpload(dataSource_ ? dataSource_->imageForFlickrUpload() : nullptr);
  // A missing picture and a failed encoding both end as empty data and share the branch below.
  std::vector<uint8_t> jpeg =
      image ? NSDataQVExtesions::dataFromNSImage(*image) : std::vector<uint8_t>();
  if (jpeg.empty()) {
    finishUpload();
    notify(localized("Image cannot be saved"));
    return;
  }
  auto arguments = visibilityArguments(storedVisibilityIndex());
  arguments.emplace_back("title", titleTextField_ ? titleTextField_->string() : "");
  arguments.emplace_back("description",
                         descriptionTextField_ ? descriptionTextField_->string() : "");
  arguments.emplace_back("tags", tagsTextField_ ? tagsTextField_->string() : "");
  // QByteArray copies the bytes here, so the upload does not depend on the local vector, which is
  // gone when this method returns.
  flickrRequest().uploadImageStream(
      QByteArray(reinterpret_cast<const char*>(jpeg.data()), qsizetype(jpeg.size())),
      "Lumiscope_image.jpg", "image/jpeg", arguments);
}

// Rounds down, so 999 of 1000 bytes gives 99, and 100 appears only when all is sent. The clamp
// stops a larger sent count from passing 100, and a zero total is skipped to avoid dividing by it.
void QVFlickrViewController::flickrAPIRequestImageUploadSentBytes(OFFlickrAPIRequest&,
                                                                  uint64_t sent, uint64_t total) {
  if (delegate_ && total > 0)
    delegate_->qvUpladingFlickrViewControllerUploadPercents(
        *this, int(std::floor(double(std::min(sent, total)) / double(total) * 100)));
}

// Serves a completed upload and one without usable data. The step is emptied before the delegate
// is told, so an owner that reads step() then finds nothing running.
void QVFlickrViewController::finishUpload() {
  flickrRequest().setSessionInfo("");
  if (delegate_) delegate_->qvFinishUpladingFlickrViewController(*this);
}

// Only an upload's step is emptied. A cancelled sign-in keeps kGetAuthTokenStep, so the request
// token left in the context still does not pass for a sign-in.
void QVFlickrViewController::cancelRequest() {
  flickrRequest().cancel();
  if (flickrRequest().sessionInfo() == kUploadStep) flickrRequest().setSessionInfo("");
}

void QVFlickrViewController::quitController() {
  // An upload still running goes with the panel.
  cancelRequest();
  // Has to stay last, because the owner may delete the panel during this call.
  if (delegate_) delegate_->qvFlickrViewControllerWantsRelease(*this);
}

// ---- visibility pop-over -----------------------------------------------------------------------

void QVFlickrViewController::updateVisibilityControls() {
  if (visibilityComboBox_)
    visibilityComboBox_->setTitle("    " + visibilityLabels()[size_t(storedVisibilityIndex())]);
}

// Each click flips the flag, so a second click closes the open list.
void QVFlickrViewController::visibilityComboBoxClick() {
  isVisibilityPopUpActive = !isVisibilityPopUpActive;
  if (!isVisibilityPopUpActive) {
    removeVisibilityPopover();
    return;
  }
  appkit::View* host = view();
  // The window's content view is preferred, so that the list is not confined to the panel; without
  // a window the panel's own view holds it.
  if (appkit::Window* window = host->window())
    if (window->contentView()) host = window->contentView();
  // A frame's origin is given in the superview's coordinates, so the conversion starts from there.
  appkit::Point origin = host->convertPointFromView(visibilityComboBox_->frame().origin,
                                                    visibilityComboBox_->superview());
  // Three rows of 26 points plus 10 move the list 88 points from the button's origin. The 3 has to
  // match the number of labels.
  origin.y -= double(qvPopoverViewTableCellHeight()) * 3 + 10;
  visibilityPopoverView = kit::QVLXPopoverView::presentIn(*host, origin, this, this);
}

// Clears the pointer and the flag together; a flag left true would make the next click close
// nothing instead of opening the list. The destructor calls this too, whether or not a list is
// open.
void QVFlickrViewController::removeVisibilityPopover() {
  kit::QVLXPopoverView::dismiss(visibilityPopoverView);
  visibilityPopoverView = nullptr;
  isVisibilityPopUpActive = false;
}

int64_t QVFlickrViewController::qvPopoverViewTableViewWidth() {
  return visibilityComboBox_ ? int64_t(visibilityComboBox_->frame().size.width) : 0;
}

int64_t QVFlickrViewController::qvPopoverViewSelectedCellIndex() {
  if (!visibilityPopoverView || !defaults().hasKey(kVisibilityKey)) return 0;
  return storedVisibilityIndex();
}

appkit::Font QVFlickrViewController::qvPopoverViewFont() {
  return appkit::Font::fontWithName("Helvetica", 16);
}

// Ignores rows outside the list and calls from a pop-over that is not the current one. The choice
// is saved at once, and performOperation reads it from the defaults.
void QVFlickrViewController::qvPopoverViewDidSelectCellAtIndex(kit::QVLXPopoverView& popover,
                                                               int64_t row) {
  if (&popover != visibilityPopoverView.data() || row < 0 ||
      row >= int64_t(visibilityLabels().size()))
    return;
  defaults().setInteger(row, kVisibilityKey);
  defaults().synchronize();
  updateVisibilityControls();
}

// The comparison keeps a late request from an earlier pop-over from closing the current one.
void QVFlickrViewController::qvPopoverViewWantsRelease(kit::QVLXPopoverView& popover, bool) {
  if (&popover == visibilityPopoverView.data()) removeVisibilityPopover();
}

} // namespace sharing
