/*
 * Builds the SmugMug upload panel and runs it from sign-in through the album list to the upload.
 * Without a stored access token, the path goes from request token to browser, callback address and
 * access token, and then to the albums; with one, it starts at the albums. Answers from the client
 * come back as delegate calls, which change the shared state (the client's token, albums_ and
 * uploading_) and then let updateControls() derive the buttons from it. The client handles one
 * request at a time, so each step starts from the answer to the one before.
 */
#include "sharing/SmugMugUploadViewController.h"

#include "sharing/NSDataQVExtesions.h"
#include "sharing/PanelControls.h"

#include "platform/appkit/Window.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace sharing {

using appkit::Rect;

using namespace panel;

namespace {

constexpr double kWidth = SmugMugUploadViewController::kViewSize.width;
constexpr double kHeight = SmugMugUploadViewController::kViewSize.height;

} // namespace

// The address handler is registered at construction, before any view exists. It captures this
// object, so the registration must end no later than the panel does.
SmugMugUploadViewController::SmugMugUploadViewController(
    std::shared_ptr<const graphics::NSImage> image, std::string imageName, std::string apiKey,
    std::string apiSecret)
    : image_(std::move(image)), imageName_(std::move(imageName)),
      client_(std::move(apiKey), std::move(apiSecret), this) {
  urlEvents_ = URLEventRegistry::shared().registerHandler(
      [this](const std::string& url) { handleIncomingURL(url); });
}

SmugMugUploadViewController::~SmugMugUploadViewController() {
  // The pop-over goes first because it uses this panel as its data source and delegate. The client
  // loses its delegate before cancel(), so that nothing can be reported to a panel already being
  // destroyed.
  removeAlbumPopover();
  client_.setDelegate(nullptr);
  client_.cancel();
  urlEvents_.reset();
}

// ---- view ------------------------------------------------------------------------------------

std::unique_ptr<appkit::View> SmugMugUploadViewController::loadView() {
  // Vertical positions count upward from the bottom edge: the heading sits at 380 - 60 = 320 and
  // the buttons at 30.
  auto root = std::make_unique<appkit::View>(Rect({0, 0}, kViewSize));
  root->setObjectName("smugMugPanel");
  addLabel(*root, localized("Upload to SmugMug"), Rect(30, kHeight - 60, kWidth - 60, 30), 20,
           appkit::TextAlignment::Center);
  infoTextField_ = addLabel(*root, "", Rect(30, kHeight - 100, kWidth - 60, 24), 14,
                            appkit::TextAlignment::Center);
  infoTextField_->setObjectName("smugMugInfo");

  addLabel(*root, localized("Album:"), Rect(40, kHeight - 156, 110, 24), 14,
           appkit::TextAlignment::Right);
  auto* albums = new kit::QVButton(Rect(160, kHeight - 160, 320, 28));
  albums->setDropDown(true);
  albums->setObjectName("smugMugAlbumComboBox");
  albums->setAction([this](appkit::Control&) { buttonAlbumClick(); });
  root->addSubview(albums);
  albumComboBox_ = albums;

  addLabel(*root, localized("Title:"), Rect(40, kHeight - 206, 110, 24), 14,
           appkit::TextAlignment::Right);
  titleTextField_ = addTextField(*root, "smugMugTitle",
                                 Rect(160, kHeight - 210, 320, kit::LXTextView::kSkinHeight));

  // Hidden until an upload runs; updateControls() shows it together with the Cancel button.
  auto* bar = new kit::LXProgressBar(Rect(60, 96, kWidth - 120, 16));
  bar->setHidden(true);
  root->addSubview(bar);
  progressBar_ = bar;

  const double buttonHeight = kit::LXDialogButton::kNormalHeight;
  // This title is only a start value: updateControls() switches it between Log Out and Sign In.
  accountButton_ = addButton(*root, "Log Out", "smugMugAccount", Rect(40, 30, 120, buttonHeight),
                             [this] { buttonAccountClick(); });
  cancelButton_ =
      addButton(*root, "Cancel", "smugMugCancel", Rect((kWidth - 120) / 2, 30, 120, buttonHeight),
                [this] { buttonCancelClick(); });
  uploadButton_ =
      addButton(*root, "Upload", "smugMugUpload", Rect(kWidth - 160, 30, 120, buttonHeight),
                [this] { buttonUploadClick(); });
  return root;
}

void SmugMugUploadViewController::viewDidLoad() {
  titleTextField_->setString(imageName_);
  // A stored token is used without asking the service first. If it was withdrawn, the album
  // request fails and smugMugClientDidFail() starts a new sign-in.
  client_.setAccessToken(
      web::OAToken::initWithUserDefaultsUsingServiceProviderName(kTokenProvider, kTokenPrefix));
  if (client_.accessToken())
    listAlbums();
  else
    signIn();
}

void SmugMugUploadViewController::showState(const std::string& text) {
  if (infoTextField_) infoTextField_->setStringValue(text);
}

// Works out every control from the current state instead of switching single ones, so it can be
// called after any change. It reads client_.isRunning(), so callers start or cancel a request
// before calling it.
void SmugMugUploadViewController::updateControls() {
  const bool signedIn = isSignedIn();
  if (accountButton_) {
    accountButton_->setTitle(localized(signedIn ? "Log Out" : "Sign In"));
    // Log Out stays available while albums are being read, since forgetSignIn() cancels that
    // request. Sign In waits for a running request, but not for the browser: while the user is
    // there nothing runs, so the sign-in can be started afresh.
    accountButton_->setEnabled(!uploading_ && (signedIn || !client_.isRunning()));
  }
  if (uploadButton_)
    uploadButton_->setEnabled(signedIn && !albums_.empty() && !uploading_ && !client_.isRunning());
  if (cancelButton_) cancelButton_->setHidden(!uploading_);
  if (progressBar_) progressBar_->setHidden(!uploading_);
  if (albumComboBox_) albumComboBox_->setEnabled(!uploading_ && !albums_.empty());
  if (titleTextField_) titleTextField_->setEnabled(!uploading_);
}

// ---- sign-in ---------------------------------------------------------------------------------

void SmugMugUploadViewController::signIn() {
  // Both halves of an earlier attempt are dropped first, so a late callback from its browser page
  // finds no sign-in to answer.
  requestToken_.reset();
  signIn_.reset();
  client_.fetchRequestToken();
  showState(localized("Connecting to SmugMug..."));
  updateControls();
}

void SmugMugUploadViewController::smugMugClientDidObtainRequestToken(SmugMugClient&,
                                                                     const web::OAToken& token) {
  // Kept because the exchange for the access token needs this same token when the callback comes.
  requestToken_ = token;
  signIn_.open(token.key().value_or(""), SmugMugClient::authorizationURL(token));
  showState(localized("Allow Lumiscope Pro to add photos in the browser window that opened."));
  updateControls();
}

void SmugMugUploadViewController::handleIncomingURL(const std::string& url) {
  const std::optional<web::OAuthCallback> callback = signIn_.answer(url);
  // A rejected address must stop here: fetchAccessToken() would silence the request under way,
  // which may be an upload.
  if (!callback || !requestToken_) {
    std::fprintf(stderr,
                 "SmugMug: a callback address that answers no pending sign-in was ignored\n");
    return;
  }
  client_.fetchAccessToken(*requestToken_, callback->verifier);
  showState(localized("Signing in to SmugMug..."));
  updateControls();
}

void SmugMugUploadViewController::smugMugClientDidObtainAccessToken(SmugMugClient&,
                                                                    const web::OAToken& token) {
  requestToken_.reset();
  // Stored so that the next panel's viewDidLoad() can skip the browser.
  token.storeInUserDefaultsWithServiceProviderName(kTokenProvider, kTokenPrefix);
  listAlbums();
}

// Clears the sign-in in the store, in the client and in the panel. The remembered album address
// stays, as chosenAlbumRow() copes with one that matches nothing. Callers refresh the text and
// controls themselves and make sure that uploading_ is already false.
void SmugMugUploadViewController::forgetSignIn() {
  web::OAToken::removeFromUserDefaultsWithServiceProviderName(kTokenProvider, kTokenPrefix);
  defaults().synchronize();
  client_.cancel();
  client_.setAccessToken(std::nullopt);
  requestToken_.reset();
  signIn_.reset();
  userName_.clear();
  albums_.clear();
  removeAlbumPopover();
  updateAlbumButton();
}

void SmugMugUploadViewController::buttonAccountClick() {
  if (uploading_) return;
  if (!isSignedIn()) {
    signIn();
    return;
  }
  forgetSignIn();
  showState(localized("You are signed out of SmugMug."));
  updateControls();
}

// ---- albums ----------------------------------------------------------------------------------

void SmugMugUploadViewController::listAlbums() {
  // Started before updateControls(), which keeps Upload disabled while the request runs.
  client_.fetchAlbums();
  showState(localized("Reading your albums..."));
  updateControls();
}

void SmugMugUploadViewController::smugMugClientDidListAlbums(
    SmugMugClient&, const std::string& userName, const std::vector<SmugMugAlbum>& albums) {
  userName_ = userName;
  albums_ = albums;
  // Comes after albums_ is replaced, because the button title is looked up in that list.
  updateAlbumButton();
  showState(albums_.empty()
                ? localized("This SmugMug account has no album yet. Make one on SmugMug first.")
                : localized("Signed in as ") + userName_ + ". " +
                      localized("Choose the album and the title."));
  updateControls();
}

// Finds the remembered album by its address, so the choice survives a changed order: if the stored
// address is now third in the list, the result is 2. The result is also 0 for an empty list, so
// callers must test albums_ before using it as an index.
size_t SmugMugUploadViewController::chosenAlbumRow() const {
  const std::string chosen =
      defaults().hasKey(kSelectedAlbumKey) ? defaults().stringForKey(kSelectedAlbumKey) : "";
  // An album of another account, or one since deleted, gives the first.
  for (size_t row = 0; row < albums_.size(); ++row)
    if (albums_[row].uri == chosen) return row;
  return 0;
}

void SmugMugUploadViewController::updateAlbumButton() {
  if (albumComboBox_)
    albumComboBox_->setTitle(albums_.empty() ? std::string()
                                             : "    " + albums_[chosenAlbumRow()].title);
}

void SmugMugUploadViewController::buttonAlbumClick() {
  // A second click on the button closes the open list.
  if (albumPopoverView_) {
    removeAlbumPopover();
    return;
  }
  appkit::View* panel = albumComboBox_ ? albumComboBox_->superview() : nullptr;
  if (!panel || albums_.empty()) return;
  // Over the whole window, as the other panels' lists: a long list may reach past the panel.
  appkit::View* container = panel;
  if (appkit::Window* window = panel->window(); window && window->contentView())
    container = window->contentView();
  // The button's origin is in panel coordinates, while the pop-over is placed in the container's.
  appkit::Point anchor = container->convertPointFromView(albumComboBox_->frame().origin, panel);
  // Lowers the anchor by the height of the rows, counting at most ten, plus 10. Three albums give
  // 3 * 26 + 10 = 88, and forty give 10 * 26 + 10 = 270.
  anchor.y -=
      double(qvPopoverViewTableCellHeight()) * double(std::min<size_t>(albums_.size(), 10)) + 10;
  albumPopoverView_ = kit::QVLXPopoverView::presentIn(*container, anchor, this, this);
}

void SmugMugUploadViewController::removeAlbumPopover() {
  kit::QVLXPopoverView::dismiss(albumPopoverView_);
  // Cleared so that the next click on the album button opens a list instead of closing one.
  albumPopoverView_ = nullptr;
}

int64_t SmugMugUploadViewController::qvPopoverViewTableViewWidth() {
  return albumComboBox_ ? int64_t(albumComboBox_->frame().size.width) : 0;
}

std::vector<std::string> SmugMugUploadViewController::qvPopoverViewTableViewCellsArray() {
  std::vector<std::string> titles;
  // The order must stay that of albums_, since the selected row comes back as an index into it.
  for (const SmugMugAlbum& album : albums_)
    titles.push_back(album.title);
  return titles;
}

appkit::Font SmugMugUploadViewController::qvPopoverViewFont() {
  return appkit::Font::fontWithName("Helvetica", 13);
}

void SmugMugUploadViewController::qvPopoverViewDidSelectCellAtIndex(kit::QVLXPopoverView& popover,
                                                                    int64_t row) {
  // Ignores a pop-over that is no longer the current one, and any row outside the list. The sign
  // is tested before the cast to the unsigned type.
  if (&popover != albumPopoverView_.data() || row < 0 || size_t(row) >= albums_.size()) return;
  // The choice is kept in the user defaults alone; the button title and the upload read it back
  // through chosenAlbumRow().
  defaults().setString(albums_[size_t(row)].uri, kSelectedAlbumKey);
  defaults().synchronize();
  updateAlbumButton();
}

void SmugMugUploadViewController::qvPopoverViewWantsRelease(kit::QVLXPopoverView& popover, bool) {
  if (&popover == albumPopoverView_.data()) removeAlbumPopover();
}

// ---- upload ----------------------------------------------------------------------------------

void SmugMugUploadViewController::buttonUploadClick() {
  // The check for albums also protects the indexing below, where chosenAlbumRow() gives 0 for an
  // empty list.
  if (uploading_ || !isSignedIn() || albums_.empty()) return;
  // Encoding comes before any state changes, so a missing or unencodable image leaves the panel as
  // it was.
  const std::vector<uint8_t> jpeg =
      image_ ? NSDataQVExtesions::dataFromNSImage(*image_) : std::vector<uint8_t>();
  if (jpeg.empty()) {
    notify(localized("Image cannot be saved"));
    return;
  }
  removeAlbumPopover();
  const std::string title = titleTextField_ ? titleTextField_->string() : imageName_;
  // Set before the request starts, because smugMugClientSentBytes() drops reports while it is
  // false.
  uploading_ = true;
  progressBar_->setDoubleValue(0);
  // An image named "beach" is sent as "beach.jpg", and one without a name as
  // "Lumiscope_image.jpg". QByteArray copies the bytes, so the local vector may end with this
  // method.
  client_.uploadPhoto(
      albums_[chosenAlbumRow()].uri, title,
      (imageName_.empty() ? std::string("Lumiscope_image") : imageName_) + ".jpg",
      QByteArray(reinterpret_cast<const char*>(jpeg.data()), qsizetype(jpeg.size())));
  showState(localized("Uploading to SmugMug..."));
  updateControls();
}

void SmugMugUploadViewController::smugMugClientSentBytes(SmugMugClient&, uint64_t sent,
                                                         uint64_t total) {
  // A total of zero is left out because it would be the divisor below.
  if (!uploading_ || total == 0 || !progressBar_) return;
  // Whole percent, rounded down and capped at 100: 1 of 3 bytes shows 33, and 999 of 1000 still
  // shows 99.
  progressBar_->setDoubleValue(std::floor(double(std::min(sent, total)) / double(total) * 100));
}

void SmugMugUploadViewController::endUpload() {
  uploading_ = false;
  updateControls();
}

void SmugMugUploadViewController::buttonCancelClick() {
  if (!uploading_) return;
  // A cancelled request reports nothing, so the panel has to end the upload itself. The cancel
  // comes first because endUpload() updates the controls from isRunning().
  // SmugMugUploadWindow::closeCurrent() also calls this method, with or without an upload running.
  client_.cancel();
  endUpload();
  showState(localized("The upload was cancelled."));
}

void SmugMugUploadViewController::smugMugClientDidUpload(SmugMugClient&, const std::string&) {
  if (progressBar_) progressBar_->setDoubleValue(100);
  endUpload();
  const std::string done = localized("The photo is on SmugMug.");
  showState(done);
  notify(done);
}

void SmugMugUploadViewController::smugMugClientDidFail(SmugMugClient&,
                                                       const SmugMugFailure& failure) {
  std::fprintf(stderr, "SmugMug error: %s\n", failure.message.c_str());
  // The flag is read and cleared in one step: the cases below depend on whether an upload failed,
  // while forgetSignIn() and updateControls() need it to be false already.
  const bool wasUploading = std::exchange(uploading_, false);
  if (failure.kind == SmugMugFailure::SignInWithdrawn && !wasUploading) {
    // The stored sign-in was withdrawn: ask for a new one rather than fail for ever.
    forgetSignIn();
    signIn();
    return;
  }
  const std::string text = localized("SmugMug: ") + failure.message;
  // Only a failed upload gets here with a withdrawn sign-in. The user is signed out but sees the
  // message, and the browser does not open unasked.
  if (failure.kind == SmugMugFailure::SignInWithdrawn) forgetSignIn();
  // Outside an upload the panel shows a plain hint about the network, while the notification below
  // still carries the client's message.
  if (failure.kind == SmugMugFailure::Unreachable && !wasUploading) {
    showState(localized("SmugMug cannot be reached. Check the network connection and try again."));
  } else {
    showState(text);
  }
  notify(text);
  // Must come last, since forgetSignIn() leaves the controls as they were.
  updateControls();
}

} // namespace sharing
