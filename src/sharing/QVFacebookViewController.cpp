/*
 * Takes the user from sign-in through album choice to an upload or a feed post. A stored token, or
 * one brought by the web view or the browser, is checked by the validator, whose answer swaps in
 * the signed-in view and, for uploads, starts the album listing. An operation then runs directly,
 * or first creates an album and resumes when the refreshed list arrives. possibleAlbums_ and
 * albumIDs_ run in parallel, while the chosen row is kept in the defaults and counts the default
 * album as row 0.
 */
#include "sharing/QVFacebookViewController.h"

#include "sharing/NSDataQVExtesions.h"
#include "sharing/PanelControls.h"
#include "sharing/QVFacebookAddresses.h"

#include "platform/appkit/Window.h"
#include "web/ServiceErrorMessage.h"
#include "web/StringUUID.h"
#include "web/http/HttpCookieJar.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sharing {

using appkit::Rect;
using namespace panel;

namespace {

constexpr double kFieldWidth = 320;
constexpr double kLabelWidth = 120;

// Null both for a missing key and for a value that is not a string, so callers need a single
// check.
const std::string* textEntry(const web::JsonValue& album, const char* key) {
  const web::JsonValue* value = album.get(key);
  return value ? value->asString() : nullptr;
}

} // namespace

QVFacebookViewController::QVFacebookViewController(int operation) : operation_(operation) {
  view();
  // Going through setAccessToken turns a stored empty string into no token and removes its key.
  if (defaults().hasKey(kAccessTokenKey)) setAccessToken(defaults().stringForKey(kAccessTokenKey));
}

// Sources of callbacks are cut before the members go: the URL registration and the web view's
// handlers capture this object, and the delegates must not hear of requests cancelled here.
QVFacebookViewController::~QVFacebookViewController() {
  urlEvents_.reset();
  clearDelegates();
  removeAlbumPopover();
  forgetActiveRequest();
  albumsHandler_.reset();
  accessTokenValidator_.reset();
  if (webView_) {
    webView_->setNavigationHandler(nullptr);
    webView_->setLoadFinishedHandler(nullptr);
  }
  // loadView released this view from its unique_ptr, so it is deleted here; if it already went
  // with a parent, the QPointer is null.
  if (secondView_) delete secondView_.data();
}

void QVFacebookViewController::clearDelegates() {
  delegate_ = nullptr;
  dataSource_ = nullptr;
}

// ---- views --------------------------------------------------------------------------------------

std::unique_ptr<appkit::View> QVFacebookViewController::loadView() {
  auto root = std::make_unique<appkit::View>(Rect(0, 0, kWidth, kHeight));
  root->setObjectName("facebookPanel");
  webView_ = QVFacebookWebView::create();
  // Whether webView_ exists decides the sign-in road for the controller's whole life; later
  // methods test it for null to choose between page and browser.
  if (webView_) {
    QWidget* page = webView_->widget();
    page->setParent(root.get());
    page->setGeometry(20, 10, int(kWidth) - 40, int(kHeight) - 20);
    page->setObjectName("facebookWebView");
    page->hide();
    webView_->setNavigationHandler(
        [this](const QUrl& url, bool isRedirect) { return handleNavigation(url, isRedirect); });
    // The result of the load is ignored, so the spinner also stops after a page that failed to
    // load.
    webView_->setLoadFinishedHandler([this](bool) { stopSpinner(); });
  } else {
    browserSignInLabel_ = addLabel(*root, "", Rect(40, kHeight / 2, kWidth - 80, 26), 14,
                                   appkit::TextAlignment::Center);
    browserSignInLabel_->setObjectName("facebookBrowserSignInText");
    browserSignInButton_ = addButton(
        *root, "Sign In", "facebookBrowserSignIn",
        Rect((kWidth - 120) / 2, kHeight / 2 - 60, 120, kit::LXDialogButton::kNormalHeight),
        [this] { signInInBrowser(); });
    browserSignInButton_->setHidden(true);
  }
  auto* background = new appkit::View(Rect(kWidth / 2 - 40, kHeight / 2 - 40, 80, 80));
  background->setObjectName("facebookSpinnerBackground");
  background->setHidden(true);
  root->addSubview(background);
  spinnerBackground_ = background;
  auto* spinner =
      new kit::QVAbstractProgressIndicator(Rect(kWidth / 2 - 24, kHeight / 2 - 24, 48, 48));
  spinner->setObjectName("facebookSpinner");
  spinner->setDisplayedWhenStopped(false);
  root->addSubview(spinner);
  progressIndicator_ = spinner;
  // The second view is not a child of root: the two take turns in the same parent, so this
  // controller holds it through a raw pointer and deletes it itself.
  secondView_ = makeSecondView().release();
  return root;
}

std::unique_ptr<appkit::View> QVFacebookViewController::makeSecondView() {
  auto second = std::make_unique<appkit::View>(Rect(0, 0, kWidth, kHeight));
  second->setObjectName("facebookSignedInView");
  // A row is 120 + 10 + 320 = 450 wide; labelX is half of what kWidth leaves over, and the fields
  // start 130 further right.
  const double labelX = (kWidth - kFieldWidth - kLabelWidth - 10) / 2;
  const double fieldX = labelX + kLabelWidth + 10;
  const double height = kit::LXTextView::kSkinHeight;
  userNameLabel_ = addLabel(*second, "", Rect(40, kHeight - 90, kWidth - 80, 26), 14,
                            appkit::TextAlignment::Center);
  customMessageLabel_ =
      addLabel(*second, localized("Caption:"), Rect(labelX, kHeight - 150, kLabelWidth, height));
  customMessageTextField_ = new kit::LXTextView(Rect(fieldX, kHeight - 150, kFieldWidth, height));
  customMessageTextField_->setObjectName("facebookCaption");
  second->addSubview(customMessageTextField_);
  albumLabel_ =
      addLabel(*second, localized("Album:"), Rect(labelX, kHeight - 200, kLabelWidth, 28));
  // Has the same frame as the album button and serves as the popover's measure: buttonAlbumClick
  // takes its origin and qvPopoverViewTableViewWidth its width.
  albumBackgroundComboBox_ = new appkit::View(Rect(fieldX, kHeight - 200, kFieldWidth, 28));
  second->addSubview(albumBackgroundComboBox_);
  albumComboBox_ = new kit::QVButton(Rect(fieldX, kHeight - 200, kFieldWidth, 28));
  albumComboBox_->setDropDown(true);
  albumComboBox_->setObjectName("facebookAlbum");
  albumComboBox_->setAction([this](appkit::Control&) { buttonAlbumClick(); });
  second->addSubview(albumComboBox_);
  customAlbumNameLabel_ =
      addLabel(*second, localized("New album:"), Rect(labelX, kHeight - 250, kLabelWidth, height));
  customAlbumNameTextField_ = new kit::LXTextView(Rect(fieldX, kHeight - 250, kFieldWidth, height));
  customAlbumNameTextField_->setObjectName("facebookNewAlbumName");
  second->addSubview(customAlbumNameTextField_);
  return second;
}

void QVFacebookViewController::viewDidLoad() {
  customMessageTextField_->setStyle(kit::LXTextView::LongText);
  customAlbumNameTextField_->setStyle(kit::LXTextView::LongText);
  albumComboBox_->awakeFromNib();
  if (operation_ == UploadImage) {
    customMessageTextField_->setString(frameworkText("kStringFacebookImageUploadText"));
    customAlbumNameTextField_->setString(frameworkText("kStringFacebookDefaultAlbumName"));
    removeAlbumPopover();
    // A row stored earlier would point into a list that has not been fetched yet, so the choice
    // starts again at the default album.
    defaults().removeObjectForKey(kAlbumsPopoverSelectedCellKey);
    updateAlbumControls();
  } else {
    for (appkit::View* hidden : std::initializer_list<appkit::View*>{
             customMessageTextField_, customMessageLabel_, albumLabel_, albumComboBox_,
             albumBackgroundComboBox_, customAlbumNameLabel_, customAlbumNameTextField_})
      hidden->setHidden(true);
  }
}

// Having a parent is what marks the second view as shown; there is no separate flag to keep in
// step.
bool QVFacebookViewController::isSignedInViewShown() const {
  return secondView_ && secondView_->superview() != nullptr;
}

void QVFacebookViewController::startSpinner() {
  spinning_ = true;
  if (spinnerBackground_) spinnerBackground_->setHidden(false);
  if (progressIndicator_) progressIndicator_->startAnimation();
}

void QVFacebookViewController::stopSpinner() {
  spinning_ = false;
  if (spinnerBackground_) spinnerBackground_->setHidden(true);
  if (progressIndicator_) progressIndicator_->stopAnimation();
}

void QVFacebookViewController::showSignIn() {
  // The views trade places in one parent. The parent and frame are read while secondView_ is still
  // in place, so the panel keeps its position and size.
  if (isSignedInViewShown()) {
    appkit::View* superview = secondView_->superview();
    view()->setFrame(secondView_->frame());
    superview->addSubview(view());
    secondView_->removeFromSuperview();
  }
  if (!webView_) {
    signInInBrowser();
    return;
  }
  webView_->widget()->show();
  webView_->loadURL(QVFacebookAddresses::loginURL());
}

void QVFacebookViewController::signInInBrowser() {
  // The wait for the browser has no known end, so the spinner gives way to a text and a button.
  stopSpinner();
  // Registered before the browser opens, so an answer finds its handler, and kept over repeated
  // attempts.
  if (!urlEvents_.isActive())
    urlEvents_ = URLEventRegistry::shared().registerHandler(
        [this](const std::string& url) { handleIncomingURL(url); });
  // A new secret for each attempt: an answer to an earlier one no longer counts.
  const std::string state = web::stringWithNewUUID();
  if (browserSignIn_.open(state,
                          QVFacebookAddresses::browserLoginURL(state).toString().toStdString())) {
    showBrowserSignInState("Sign in to Facebook in the browser window that opened.");
  } else {
    // With nothing opened no answer is pending; the button stays available for another attempt.
    browserSignIn_.reset();
    showBrowserSignInState("No web browser could open the Facebook sign-in page.");
  }
}

// The button appears with the first message and is not hidden again, so a user who closed the
// browser page can open it anew.
void QVFacebookViewController::showBrowserSignInState(const std::string& text) {
  if (browserSignInLabel_) browserSignInLabel_->setStringValue(localized(text));
  if (browserSignInButton_) browserSignInButton_->setHidden(false);
}

void QVFacebookViewController::handleIncomingURL(const std::string& url) {
  const std::optional<web::OAuthCallback> answer = browserSignIn_.answer(url);
  // The registration stays in place here, so a stray address does not end the wait for the real
  // answer.
  if (!answer) {
    std::fprintf(stderr, "Facebook: an address that answers no pending sign-in was ignored\n");
    return;
  }
  // One accepted answer ends the listening; signInInBrowser registers again when it next runs.
  urlEvents_.reset();
  showBrowserSignInState("Signing in to Facebook...");
  tokenArrived(answer->verifier);
}

void QVFacebookViewController::showSignedInView() {
  stopSpinner();
  if (webView_) webView_->widget()->hide();
  appkit::View* own = view();
  // Does nothing while the panel has no parent or when the second view is already in place, so a
  // repeated token check does not swap twice.
  if (appkit::View* superview = own->superview(); superview && !isSignedInViewShown()) {
    secondView_->setFrame(own->frame());
    superview->addSubview(secondView_);
    own->removeFromSuperview();
  }
}

// ---- sign-in ------------------------------------------------------------------------------------

void QVFacebookViewController::setAccessToken(std::optional<std::string> token) {
  // Keeps the rule that a present accessToken_ is never empty; canUpload and performOperation test
  // only for presence.
  if (token && token->empty()) token.reset();
  accessToken_ = std::move(token);
  if (accessToken_)
    defaults().setString(*accessToken_, kAccessTokenKey);
  else
    defaults().removeObjectForKey(kAccessTokenKey);
  defaults().synchronize();
}

// A stored token is not taken as a sign-in by itself: the validator's answer, in
// accessTokenValidatorDidFinishRequest, chooses between the signed-in view and the sign-in.
void QVFacebookViewController::run() {
  startSpinner();
  if (accessToken_) {
    if (webView_) webView_->widget()->hide();
    tokenValidator().validate();
  } else {
    showSignIn();
  }
}

// True lets the web view go on to the address and false stops it. The redirect is stopped with or
// without a token in it.
bool QVFacebookViewController::handleNavigation(const QUrl& url, bool) {
  // Only the sign-in's answer carries the token; it is read here and never loaded.
  if (!QVFacebookAddresses::isRedirectURL(url)) return true;
  if (std::optional<std::string> token = QVFacebookAddresses::accessTokenFromRedirect(url)) {
    tokenArrived(*token);
  } else {
    std::fprintf(stderr, "Facebook sign-in answered without a token\n");
    stopSpinner();
  }
  return false;
}

void QVFacebookViewController::tokenArrived(const std::string& token) {
  // An absent accessToken_ compares unequal to every string, so a first token takes this branch
  // too. The same token again keeps its handlers and is merely checked once more.
  if (token != accessToken_) {
    setAccessToken(token);
    // Handlers made for an earlier token keep it: they are made anew.
    albumsHandler_.reset();
    accessTokenValidator_.reset();
  }
  if (webView_) webView_->widget()->hide();
  startSpinner();
  tokenValidator().validate();
}

// Made on first use and again when its token is no longer the current one. A replacement destroys
// the earlier validator, so a returned reference must not be kept across a change of token.
QVFacebookAccessTokenValidator& QVFacebookViewController::tokenValidator() {
  if (!accessTokenValidator_ || accessTokenValidator_->accessToken() != accessToken_.value_or("")) {
    accessTokenValidator_ =
        std::make_unique<QVFacebookAccessTokenValidator>(accessToken_.value_or(""));
    accessTokenValidator_->setDelegate(this);
  }
  return *accessTokenValidator_;
}

// Follows the same rule as tokenValidator. Replacing the handler also cancels its running request
// and discards its album list.
QVFacebookAlbumHandler& QVFacebookViewController::albumHandler() {
  if (!albumsHandler_ || albumsHandler_->accessToken() != accessToken_.value_or("")) {
    albumsHandler_ = std::make_unique<QVFacebookAlbumHandler>(accessToken_.value_or(""));
    albumsHandler_->setDelegate(this);
  }
  return *albumsHandler_;
}

void QVFacebookViewController::accessTokenValidatorDidFinishRequest(
    QVFacebookAccessTokenValidator& validator) {
  if (validator.checkFailed()) {
    // A passing fault: the token stays, and so does the signed-in state.
    notify(localized("kStringFacebookTokenCheckFailed"));
  } else if (!validator.isValid()) {
    // The check was completed and the token did not pass. It leaves the defaults as well, so the
    // next run starts at the sign-in.
    setAccessToken(std::nullopt);
    if (delegate_) delegate_->qvFacebookControllerDidChangeAccessToken(*this);
    startSpinner();
    showSignIn();
    return;
  }
  showSignedInView();
  // No name may be known, as after a failed check; the label is then left empty instead of ending
  // in a bare prefix.
  const std::string name = validator.userName().value_or("");
  userNameLabel_->setStringValue(name.empty() ? std::string()
                                              : localized("You are logged as") + " " + name);
  if (delegate_) delegate_->qvFacebookControllerDidChangeAccessToken(*this);
  // Only uploads need albums; a feed post is ready as soon as the token is checked.
  if (operation_ == UploadImage) albumHandler().startCollectAlbumsInfos();
  if (delegate_) delegate_->updateControls();
}

void QVFacebookViewController::logOut() {
  startSpinner();
  removeAlbumPopover();
  forgetActiveRequest();
  // Copied before setAccessToken clears it, since the sign-out address below still needs it.
  const std::string token = accessToken_.value_or("");
  // The swap is repeated here because showSignIn would go on to open the sign-in page, while this
  // road first has to load the sign-out page.
  if (isSignedInViewShown()) {
    appkit::View* superview = secondView_->superview();
    view()->setFrame(secondView_->frame());
    superview->addSubview(view());
    secondView_->removeFromSuperview();
  }
  web::HttpCookieJar::sharedJar().removeCookiesForSite(QVFacebookAddresses::redirectURL());
  setAccessToken(std::nullopt);
  // Destroying the handler cancels a running listing, whose late reply would otherwise refill the
  // lists emptied below.
  albumsHandler_.reset();
  accessTokenValidator_.reset();
  possibleAlbums_.clear();
  albumIDs_.clear();
  defaults().removeObjectForKey(kAlbumsPopoverSelectedCellKey);
  defaults().synchronize();
  // Must follow the clearing of token, lists and stored row: possibleAlbums() now has the default
  // row alone, and the button's title falls back to it.
  updateAlbumControls();
  if (webView_) {
    webView_->clearCookies();
    webView_->widget()->show();
    // The service's sign-out page leads back to its sign-in dialog.
    webView_->loadURL(token.empty() ? QVFacebookAddresses::loginURL()
                                    : QVFacebookAddresses::logoutURL(token));
  } else {
    // The browser keeps its own session; the next sign-in starts from the button.
    browserSignIn_.reset();
    urlEvents_.reset();
    stopSpinner();
    showBrowserSignInState("You are signed out of Facebook.");
  }
  if (delegate_) delegate_->qvFacebookControllerDidChangeAccessToken(*this);
}

// ---- albums -------------------------------------------------------------------------------------

std::vector<std::string> QVFacebookViewController::possibleAlbums() const {
  // With a token and the albums "Trips" and "Pets" the rows are 0 default, 1 "Trips", 2 "Pets", 3
  // create. An album at index i is thus in row i + 1, an offset that uploadImage and the creation
  // path rely on.
  std::vector<std::string> rows{kDefaultAlbum};
  rows.insert(rows.end(), possibleAlbums_.begin(), possibleAlbums_.end());
  if (accessToken_) rows.push_back(kCreateNewAlbum);
  return rows;
}

// The result is always a valid index into possibleAlbums(), which has at least the default row, so
// callers index with it unchecked. With four rows a stored 3 is kept; once the list is down to one
// row it reads as 0.
size_t QVFacebookViewController::selectedAlbumRow() const {
  const int64_t stored = defaults().integerForKey(kAlbumsPopoverSelectedCellKey);
  const size_t rows = possibleAlbums().size();
  // A list that shrank since the choice was made falls back to the default album.
  return stored > 0 && size_t(stored) < rows ? size_t(stored) : 0;
}

// The row is stored as given; the range check happens on reading, in selectedAlbumRow.
void QVFacebookViewController::selectAlbumRow(size_t row) {
  defaults().setInteger(int64_t(row), kAlbumsPopoverSelectedCellKey);
  defaults().synchronize();
  updateAlbumControls();
}

std::string QVFacebookViewController::defaultNewAlbumName() const {
  const std::string base = frameworkText("kStringFacebookDefaultAlbumName");
  const auto taken = [this](const std::string& name) {
    return std::find(possibleAlbums_.begin(), possibleAlbums_.end(), name) != possibleAlbums_.end();
  };
  if (!taken(base)) return base;
  // Numbering starts at 2: if the base name and the base name with " 2" are taken, the result ends
  // in " 3". The loop ends because the list of taken names is finite.
  for (long n = 2;; ++n)
    if (!taken(base + " " + std::to_string(n))) return base + " " + std::to_string(n);
}

void QVFacebookViewController::updateAlbumControls() {
  if (!albumComboBox_) return;
  const std::vector<std::string> rows = possibleAlbums();
  const size_t row = selectedAlbumRow();
  albumComboBox_->setTitle("    " + rows[row]);
  // The create row is recognised by its text, as in performOperation, because its position moves
  // with the number of albums.
  const bool creating = rows[row] == kCreateNewAlbum;
  customAlbumNameTextField_->setEnabled(creating);
  customAlbumNameTextField_->setSelectable(creating);
  // Each update writes the proposed name over whatever the field holds, so it must not run between
  // the user's typing and the read in createNewAlbum.
  customAlbumNameTextField_->setString(defaultNewAlbumName());
}

void QVFacebookViewController::albumHandlerDelegateDidFinishRequest(
    QVFacebookAlbumHandler& handler) {
  possibleAlbums_.clear();
  albumIDs_.clear();
  for (const web::JsonValue& album : handler.albumsInfos()) {
    const std::string* name = textEntry(album, "name");
    const std::string* id = textEntry(album, "id");
    // Name and ID are added together or not at all, which keeps the two lists parallel. An album
    // with the default name is left out because row 0 already shows that name.
    if (!name || !id || id->empty() || *name == kDefaultAlbum) continue;
    possibleAlbums_.push_back(*name);
    albumIDs_.push_back(*id);
  }
  updateAlbumControls();
  // An ordinary listing ends here; the rest resumes an upload that waited for its new album.
  if (!creatingAlbum_) return;
  creatingAlbum_ = false;
  // Copied, because createdAlbumID() returns a reference to the member that the next line resets.
  const std::optional<std::string> created = handler.createdAlbumID();
  handler.clearCreatedAlbumID();
  auto found = created ? std::find(albumIDs_.begin(), albumIDs_.end(), *created) : albumIDs_.end();
  if (found == albumIDs_.end()) {
    // The service made no album it lists: nothing to upload into.
    uploadEnded(false, localized("kStringFacebookImageUploadFailed"));
    return;
  }
  // An album at index 2 is row 3, since row 0 is the default. The choice must be stored before
  // uploadImage, which reads its target from it.
  selectAlbumRow(size_t(found - albumIDs_.begin()) + 1);
  uploadImage();
}

void QVFacebookViewController::albumHandlerDelegateDidFailRequest(QVFacebookAlbumHandler&,
                                                                  const std::string& message) {
  stopSpinner();
  // A failed creation ends an upload already announced to the delegate, so it goes through
  // uploadEnded. A failed listing has no upload to end and needs just the notice.
  if (creatingAlbum_) {
    creatingAlbum_ = false;
    uploadEnded(false, message);
    return;
  }
  notify(message);
  if (delegate_) delegate_->updateControls();
}

void QVFacebookViewController::buttonAlbumClick() {
  // The same button opens and closes the list, so the flag is flipped first and then decides which
  // of the two this click does.
  isAlbumPopUpActive_ = !isAlbumPopUpActive_;
  if (!isAlbumPopUpActive_) {
    removeAlbumPopover();
    return;
  }
  appkit::View* host = secondView_;
  if (appkit::Window* window = secondView_->window(); window && window->contentView())
    host = window->contentView();
  appkit::Point origin =
      host->convertPointFromView(albumBackgroundComboBox_->frame().origin, secondView_);
  // The y axis points up, so the origin drops by the height of the list plus a gap of 10: four
  // rows give 4 * 26 + 10 = 114.
  origin.y -= double(qvPopoverViewTableCellHeight()) * double(possibleAlbums().size()) + 10;
  albumPopoverView_ = kit::QVLXPopoverView::presentIn(*host, origin, this, this);
}

void QVFacebookViewController::removeAlbumPopover() {
  kit::QVLXPopoverView::dismiss(albumPopoverView_);
  albumPopoverView_ = nullptr;
  // Without this the next click on the album button would count as a close instead of opening the
  // list.
  isAlbumPopUpActive_ = false;
}

int64_t QVFacebookViewController::qvPopoverViewTableViewWidth() {
  return albumBackgroundComboBox_ ? int64_t(albumBackgroundComboBox_->frame().size.width) : 0;
}

int64_t QVFacebookViewController::qvPopoverViewSelectedCellIndex() {
  return albumPopoverView_ ? int64_t(selectedAlbumRow()) : 0;
}

appkit::Font QVFacebookViewController::qvPopoverViewFont() {
  return appkit::Font::fontWithName("Helvetica", 16);
}

void QVFacebookViewController::qvPopoverViewDidSelectCellAtIndex(kit::QVLXPopoverView& popover,
                                                                 int64_t row) {
  // Ignores a popover that is no longer the current one, so that a late event from it cannot
  // change the choice.
  if (&popover != albumPopoverView_.data()) return;
  if (row < 0 || size_t(row) >= possibleAlbums().size()) return;
  selectAlbumRow(size_t(row));
}

void QVFacebookViewController::qvPopoverViewWantsRelease(kit::QVLXPopoverView& popover, bool) {
  if (&popover == albumPopoverView_.data()) removeAlbumPopover();
}

bool QVFacebookViewController::qvPopoverViewHasBottomSeparatorAtIndex(kit::QVLXPopoverView&,
                                                                      int64_t row) {
  const int64_t rows = int64_t(possibleAlbums().size());
  // Lines set off the default row and the create row. With four rows and a token they are under
  // rows 0 and 2; with two rows the line under row 0 does both jobs.
  if (row == 0 && rows > 1) return true;
  return accessToken_ && rows > 2 && row == rows - 2;
}

// ---- upload and post ----------------------------------------------------------------------------

void QVFacebookViewController::performOperation() {
  if (!accessToken_) {
    notify(localized("kStringTwitterInvalidUserInput"));
    if (delegate_) delegate_->updateControls();
    return;
  }
  if (operation_ == PostPresetCode) {
    postPresetOnTheWall();
    return;
  }
  // For the create row the upload is put off: it starts in albumHandlerDelegateDidFinishRequest
  // once the new album is in the list.
  if (possibleAlbums()[selectedAlbumRow()] == kCreateNewAlbum)
    createNewAlbum();
  else
    uploadImage();
}

void QVFacebookViewController::createNewAlbum() {
  const std::string name = customAlbumNameTextField_->string();
  std::string refusal;
  // Names are checked before the start is announced, so a refusal needs only a notice and
  // refreshed controls. The comparison is exact, including case.
  if (name.empty())
    refusal = frameworkText("kStringFacebookEmptyAlbumNameError");
  else if (name == kDefaultAlbum ||
           std::find(possibleAlbums_.begin(), possibleAlbums_.end(), name) != possibleAlbums_.end())
    refusal = frameworkText("kStringFacebookExistingAlbumNameError");
  if (!refusal.empty()) {
    notify(refusal);
    if (delegate_) delegate_->updateControls();
    return;
  }
  if (delegate_) delegate_->qvStartUpladingFacebookViewController(*this);
  // Set before the request starts, because both album callbacks use it to tell a creation from a
  // plain listing.
  creatingAlbum_ = true;
  albumHandler().createNewAlbumWithName(name);
}

void QVFacebookViewController::send(std::shared_ptr<web::ASIFormDataRequest> request) {
  // One request at a time: replyArrived and requestFailed do not look at which request they were
  // called for.
  forgetActiveRequest();
  activeRequest_ = std::move(request);
  activeRequest_->setRequestMethod("POST");
  replyReader_.attach(*activeRequest_);
  activeRequest_->setUploadProgressDelegate(this);
  activeRequest_->startAsynchronous();
}

void QVFacebookViewController::forgetActiveRequest() {
  if (!activeRequest_) return;
  // Delegates are cleared along with the cancel, so a request given up here does not come back
  // through requestFailed.
  activeRequest_->clearDelegatesAndCancel();
  activeRequest_.reset();
}

void QVFacebookViewController::uploadImage() {
  std::shared_ptr<const graphics::NSImage> image =
      dataSource_ ? dataSource_->imageForFacebookUpload() : nullptr;
  // No image from the data source counts as done, not as a failure: the user gets the notice and
  // the upload ends as a success.
  if (!image) {
    notify(kAlreadyUploadedNotice);
    uploadEnded(true, "");
    return;
  }
  const std::vector<uint8_t> jpeg = NSDataQVExtesions::dataFromNSImage(*image);
  if (jpeg.empty()) {
    uploadEnded(false, localized("Image cannot be saved"));
    return;
  }
  if (delegate_) delegate_->qvStartUpladingFacebookViewController(*this);
  const size_t row = selectedAlbumRow();
  // Row 3 uploads into albumIDs_[2]. The create row would index past the end, so it must not get
  // here: performOperation diverts it, and the creation path selects the new album first.
  const std::string path = row > 0 ? albumIDs_[row - 1] + "/photos" : "me/photos";
  auto request = web::ASIFormDataRequest::requestWithURL(
      QVFacebookAddresses::graphURL(path, accessToken_.value_or("")));
  uploadingDataLength_ = double(jpeg.size());
  // The counter adds up over one request, so it starts from zero before each upload.
  sendedBytes_ = 0;
  // QByteArray copies the bytes, so the request does not depend on the local vector.
  request->addData(QByteArray(reinterpret_cast<const char*>(jpeg.data()), qsizetype(jpeg.size())),
                   "image.jpg", std::string("image/jpeg"), "media");
  request->addPostValue(customMessageTextField_->string(), "caption");
  send(std::move(request));
}

// Shares send() and the reply handlers with the upload; they tell the two apart by operation_.
void QVFacebookViewController::postPresetOnTheWall() {
  const std::string prefix = dataSource_ ? dataSource_->presetCodePrefixToPostOnFacebook() : "";
  const std::string code = dataSource_ ? dataSource_->presetCodeToPostOnFacebook() : "";
  auto request = web::ASIFormDataRequest::requestWithURL(
      QVFacebookAddresses::graphURL("me/feed", accessToken_.value_or("")));
  request->addPostValue(prefix + ": " + code, "message");
  request->addPostValue(dataSource_ ? dataSource_->appLinkToPostOnFacebook() : "", "link");
  request->addPostValue(dataSource_ ? dataSource_->appLinkNameToPostOnFacebook() : "", "name");
  send(std::move(request));
}

void QVFacebookViewController::requestDidSendBytes(web::ASIHTTPRequest&, int64_t bytes) {
  sendedBytes_ += double(bytes);
  // A length of zero would make the division below meaningless, and a feed post reports no
  // percentage.
  if (!delegate_ || uploadingDataLength_ <= 0 || operation_ != UploadImage) return;
  // `bytes` is an increment, so the sum is used. 500 of 2000 bytes give 25 + 1 = 26; the full 2000
  // give 101, which the cap brings to 100, as it does when more than the picture's own bytes are
  // counted.
  const int percent =
      int(std::min(100.0, std::floor(sendedBytes_ / uploadingDataLength_ * 100.0) + 1));
  delegate_->qvUpladingFacebookViewControllerUploadPercents(*this, percent);
}

// The common end of uploads and posts. The finish call is for uploads only and comes before the
// notice; failureText is ignored on success.
void QVFacebookViewController::uploadEnded(bool succeeded, const std::string& failureText) {
  if (operation_ == UploadImage && delegate_)
    delegate_->qvFinishUpladingFacebookViewController(*this);
  if (!succeeded) notify(failureText);
  if (delegate_) delegate_->updateControls();
}

void QVFacebookViewController::replyArrived(const ServiceReplyReader::Reply& reply) {
  const int status = reply.status;
  const std::string& text = reply.body;
  // Dropped before the delegate is called, so a request started from one of those calls is not the
  // one reset here.
  activeRequest_.reset();
  std::fprintf(stderr, "Facebook answered %d\n", status);
  const std::string failedKey = operation_ == UploadImage ? "kStringFacebookImageUploadFailed"
                                                          : "kStringFacebookPresetPostFailed";
  if (status >= 400) {
    std::string failure = localized(failedKey);
    // The service's own words, when the reply has any, follow the general text in parentheses.
    if (auto message = web::ServiceErrorMessage::fromReply(text)) failure += " (" + *message + ")";
    uploadEnded(false, failure);
    return;
  }
  // A finished post is confirmed with a notice, while a finished upload is reported through the
  // delegate.
  if (operation_ == PostPresetCode) notify(localized("kStringFacebookPresetPostedOk"));
  uploadEnded(true, "");
}

void QVFacebookViewController::requestFailed(const foundation::Error& error) {
  activeRequest_.reset();
  std::fprintf(stderr, "Facebook error: %d\n", error.code);
  // A cancellation is not shown as an error, yet an upload's delegate still hears that it
  // finished.
  if (ServiceReplyReader::isCancellation(error)) {
    if (operation_ == UploadImage && delegate_)
      delegate_->qvFinishUpladingFacebookViewController(*this);
    return;
  }
  // The client's own description says why (a cap, a cut reply, a redirect not followed).
  uploadEnded(false, localized(operation_ == UploadImage ? "kStringFacebookImageUploadFailed"
                                                         : "kStringFacebookPresetPostFailed") +
                         " (" + error.message + ")");
}

// ---- owner --------------------------------------------------------------------------------------

void QVFacebookViewController::cancelRequest() {
  forgetActiveRequest();
  // If this stayed set, the next plain listing would be taken for the end of a creation and go on
  // to an upload.
  creatingAlbum_ = false;
  if (albumsHandler_) albumsHandler_->cancel();
}

// The owner may destroy the controller during this call, so nothing should follow it.
void QVFacebookViewController::quitController() {
  if (delegate_) delegate_->qvFacebookViewControllerWantsRelease(*this);
}

} // namespace sharing
