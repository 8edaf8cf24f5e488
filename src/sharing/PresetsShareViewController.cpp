/*
 * Shares one effects preset. The constructor writes it to a temporary file, viewDidLoad starts a
 * worker that uploads it, and the success callback shows the code and enables the four buttons
 * that pass it on. Those buttons read the code back from its label, which is the one place it is
 * kept. Both upload callbacks go through endUpload, which joins the worker and deletes the file.
 * The Twitter and Facebook panels use one dialog, built on first use, whose buttons updateControls
 * fits to the open panel.
 */
#include "sharing/PresetsShareViewController.h"

#include "engine/CustomPreset.h"
#include "kit/DeploymentPages.h"
#include "kit/LXDialogButton.h"
#include "kit/LXProgressBar.h"
#include "platform/appkit/DeferredTarget.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/PrivateTempFolder.h"
#include "platform/foundation/Thread.h"
#include "platform/services/VAZozuvadAzazi.h"
#include "sharing/PanelControls.h"
#include "sharing/QVCURLHandle.h"
#include "sharing/QVFacebookViewController.h"
#include "sharing/QVMailComposer.h"
#include "sharing/QVTwitterViewController.h"
#include "sharing/SharedPresetFile.h"
#include "sharing/SharingServicePanel.h"
#include "web/ServiceEndpoints.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

using appkit::Rect;
using sharing::QVFacebookViewController;
using sharing::QVTwitterViewController;
using web::ServiceEndpoints;

// Where the panels sit in the service area: above its row of buttons.
constexpr double kPanelBottom = 96;
constexpr double kButtonWidth = 84;
constexpr double kButtonGap = 8;

using sharing::panel::localized;

// A text of the string tables, or `fallback` when the tables have none for `key`.
std::string localizedOr(const std::string& key, const std::string& fallback) {
  // A missing text can come back empty or as the key itself, so both count as absent.
  const std::string text = localized(key);
  return text.empty() || text == key ? fallback : text;
}

using sharing::panel::addButton;

// The preset window's labels are white.
appkit::TextField* addLabel(appkit::View& root, const std::string& text, const Rect& frame,
                            double size, appkit::TextAlignment alignment) {
  appkit::TextField* label = sharing::panel::addLabel(root, text, frame, size, alignment);
  label->setTextColor({1, 1, 1, 1});
  return label;
}

// One write may take fewer bytes than asked, so the loop goes on from `done`: if 6 of 10 bytes go
// out first, the next call asks for 4 at offset 6. A result of zero or less ends it with false; an
// empty vector gives true without a write.
bool writeAll(int descriptor, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(descriptor, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// The compiled-in account names a host that never resolves: until the installation names
// its own, no upload can succeed, and the network is not to blame.
bool presetServerConfigured() {
  return ServiceEndpoints::value(ServiceEndpoints::PresetFtpRoot) !=
         ServiceEndpoints::defaultValue(ServiceEndpoints::PresetFtpRoot);
}

} // namespace

PresetsShareViewController::PresetsShareViewController(std::shared_ptr<CustomPreset> preset)
    : preset_(std::move(preset)) {
  // Without a preset the file path stays empty, and startUpload then reports a failed share.
  if (!preset_) return;
  presetDictionary_ = SharedPresetFile::dictionaryForPreset(*preset_);
  writePresetFile();
}

// The panels are released first, while the dialog they sit in still exists. The dialog loses its
// delegate before it is hidden, so that hiding cannot call back into an object being destroyed.
// endUpload blocks until the worker has returned, which is needed because the worker's lambda
// holds `this`.
PresetsShareViewController::~PresetsShareViewController() {
  releaseFacebookPanel();
  releaseTwitterPanel();
  if (ownDialog_) {
    ownDialog_->setDelegate(nullptr);
    ownDialog_->hideDialogWithoutAnimation();
  }
  progressObserver_.reset();
  endUpload();
}

std::string PresetsShareViewController::emailBodyForCode(const std::string& code) {
  // The space belongs to the link, so an empty link leaves no gap: the text reads "preset with
  // Lumiscope", or "preset with", the link and "Lumiscope".
  const std::string link = iPhoneStorePage();
  return "I just created effects preset with" + (link.empty() ? "" : " " + link) +
         " Lumiscope. Feel free to use it on your iDevice by entering this code: " + code;
}

// The page of the phone edition, when the installation names one.
std::string PresetsShareViewController::iPhoneStorePage() {
  return kit::DeploymentPages::address(kit::DeploymentPages::IPhoneStore).value_or("");
}

// The file has a name of its own in the private folder: two shares never write over each
// other, and the bytes uploaded are the bytes whose checksum names them.
void PresetsShareViewController::writePresetFile() {
  const std::vector<uint8_t> bytes = SharedPresetFile::bytesForPreset(*preset_);
  // Each failure in this method leaves presetFilePath_ empty, which is how startUpload learns that
  // there is nothing to send.
  if (bytes.empty()) return;
  std::filesystem::path path;
  const int descriptor = foundation::PrivateTempFolder::createUniqueFile("preset", ".plist", &path);
  if (descriptor < 0) return;
  const bool written = writeAll(descriptor, bytes);
  ::close(descriptor);
  // The path is stored only after a complete write. A partial file has to be removed here, because
  // endUpload deletes only the file named by presetFilePath_.
  if (written) {
    presetFilePath_ = path.string();
  } else {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
}

bool PresetsShareViewController::isUploading() const {
  // A finished thread stays in upload_ until endUpload clears it, so the pointer alone does not
  // mean that an upload is running.
  return upload_ && !upload_->isFinished();
}

// The value labels start empty: viewDidLoad fills in the name, the success callback the code, and
// showStatus the status line. The controls are remembered in QPointers, which turn null when a
// control is destroyed; that is why later code tests them before use.
std::unique_ptr<appkit::View> PresetsShareViewController::loadView() {
  auto root = std::make_unique<appkit::View>(Rect({0, 0}, kViewSize));
  addLabel(*root, localized("Share Preset"), Rect(40, 250, 300, 24), 18,
           appkit::TextAlignment::Center);
  addLabel(*root, localized("Preset Name:"), Rect(20, 200, 120, 22), 16,
           appkit::TextAlignment::Right);
  presetNameTextField_ =
      addLabel(*root, "", Rect(150, 200, 210, 22), 16, appkit::TextAlignment::Left);
  addLabel(*root, localized("Preset Code:"), Rect(20, 160, 120, 22), 16,
           appkit::TextAlignment::Right);
  presetCodeTextField_ =
      addLabel(*root, "", Rect(150, 158, 210, 26), 20, appkit::TextAlignment::Left);
  presetCodeTextField_->setSelectable(true);
  auto* bar = new kit::LXProgressBar(Rect(40, 122, 300, 16));
  root->addSubview(bar);
  progressBar_ = bar;
  statusTextField_ = addLabel(*root, "", Rect(20, 92, 340, 18), 12, appkit::TextAlignment::Center);
  statusTextField_->setTextColor({1, 1, 1, 0.6});
  // Centres the row of buttons: 4 × 84 + 3 × 8 = 360 of the 380 units of width, so the first
  // starts at 10 and the others at 102, 194 and 286.
  double x = (kViewSize.width - 4 * kButtonWidth - 3 * kButtonGap) / 2;
  // Each call returns the current frame and then moves x on, so the order of the calls below is
  // the order of the buttons from left to right.
  auto next = [&x] {
    const Rect frame(x, 35, kButtonWidth, kit::LXDialogButton::kNormalHeight);
    x += kButtonWidth + kButtonGap;
    return frame;
  };
  emailButton_ = addButton(*root, "E-mail", "presetEmail", next(), [this] { buttonEmailClick(); });
  twitterButton_ =
      addButton(*root, "Twitter", "presetTwitter", next(), [this] { buttonTwitterClick(); });
  facebookButton_ =
      addButton(*root, "Facebook", "presetFacebook", next(), [this] { buttonFacebookClick(); });
  clipboardButton_ =
      addButton(*root, "Copy Code", "presetCopy", next(), [this] { buttonClipboardClick(); });
  // There is no code to pass on yet; the success callback enables the buttons.
  enablePassingOn(false);
  return root;
}

void PresetsShareViewController::viewDidLoad() {
  if (preset_) presetNameTextField_->setStringValue(preset_->name());
  // Started only here because the upload reports through the labels and the bar that loadView
  // makes.
  startUpload();
}

void PresetsShareViewController::startUpload() {
  if (presetFilePath_.empty()) {
    showStatus("kStringPresetShareFailed");
    return;
  }
  // Tested before the network, so that an unset server is not reported as a missing connection.
  if (!presetServerConfigured()) {
    if (progressBar_) progressBar_->setHidden(true);
    showStatus("kStringNoPresetServer");
    return;
  }
  if (!services::VAZozuvadAzazi::connectedToNetwork()) {
    std::fprintf(stderr, "ERROR: no network connection\n");
    showStatus("kStringNoNetworkConnection");
    return;
  }
  // Registered before the worker starts, so that no early progress is missed. A notification
  // without a percentage leaves the bar as it is. The lambda uses `this`, so both upload callbacks
  // and the destructor reset the token.
  progressObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
      QVCURLHandle::kProgressNotification, nullptr, [this](const foundation::Notification& n) {
        if (const foundation::Value* percent = n.userInfo.get(QVCURLHandle::kPercentKey))
          if (progressBar_) progressBar_->setDoubleValue(double(percent->toInteger()));
      });
  showStatus("kStringPresetShareUploading");
  // The path and the account settings are copied into locals here and captured by value, so the
  // worker's lambda reads no member of the panel. `this` is passed along only as the delegate.
  const std::string path = presetFilePath_;
  const std::string root = ServiceEndpoints::value(ServiceEndpoints::PresetFtpRoot);
  const std::string user = ServiceEndpoints::value(ServiceEndpoints::PresetFtpUser);
  const std::string password = ServiceEndpoints::value(ServiceEndpoints::PresetFtpPassword);
  upload_ = std::make_unique<foundation::Thread>([=, this](foundation::Thread&) {
    QVCURLHandle::uploadFileFromPath(path, root, user, password, this);
  });
  upload_->start();
}

// Stops an upload still running, waits for its worker and removes the file.
void PresetsShareViewController::endUpload() {
  // The join comes before the file is removed, because the worker may still be reading it. The
  // thread and the path are both cleared, so a repeated call, such as the destructor's after a
  // finished upload, does nothing.
  if (upload_) {
    upload_->cancel();
    upload_->join();
    upload_.reset();
  }
  if (!presetFilePath_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(presetFilePath_, ignored);
    presetFilePath_.clear();
  }
}

void PresetsShareViewController::showStatus(const std::string& key) {
  // Without the label, before loadView or after the view is gone, the status is dropped.
  if (statusTextField_) statusTextField_->setStringValue(localized(key));
}

void PresetsShareViewController::qvCurlHandleUploadSucceededWithCRC32(const std::string& code) {
  endUpload();
  progressObserver_.reset();
  // The code goes into its label before the buttons are enabled, since their handlers read it from
  // there and return when it is empty.
  if (presetCodeTextField_) presetCodeTextField_->setStringValue(code);
  enablePassingOn(true);
  showStatus("kStringPresetShareDone");
}

void PresetsShareViewController::qvCurlHandleUploadFailedWithErrorString(const std::string& error) {
  endUpload();
  progressObserver_.reset();
  // The detailed error goes to stderr only; the panel shows a general text. The buttons stay
  // disabled, as loadView left them, because there is no code.
  std::fprintf(stderr, "%s\n", error.c_str());
  if (progressBar_) progressBar_->setHidden(true);
  showStatus("kStringPresetShareFailed");
}

std::string PresetsShareViewController::presetCode() const {
  return presetCodeTextField_ ? presetCodeTextField_->stringValue() : std::string();
}

void PresetsShareViewController::enablePassingOn(bool enabled) {
  for (kit::LXDialogButton* button : {emailButton_.data(), twitterButton_.data(),
                                      facebookButton_.data(), clipboardButton_.data()})
    if (button) button->setEnabled(enabled);
}

// ---- passing the code on
// -------------------------------------------------------------------------

void PresetsShareViewController::buttonClipboardClick() {
  // The handlers are public and can be called without the button, so each checks for a code itself
  // instead of relying on the disabled state.
  if (presetCode().empty()) return;
  QGuiApplication::clipboard()->setText(QString::fromStdString(presetCode()));
  showStatus("kStringPresetCodeCopied");
}

void PresetsShareViewController::buttonEmailClick() {
  if (presetCode().empty()) return;
  const sharing::QVMailComposer::Message message{kEmailSubject, emailBodyForCode(presetCode()), ""};
  if (!sharing::QVMailComposer::compose(message, nullptr))
    showStatus("No e-mail program is set up on this computer.");
}

void PresetsShareViewController::buttonTwitterClick() {
  // A second click while the panel is open does nothing. showServiceArea has to come first,
  // because it makes the secondView_ that placePanelView adds the panel to.
  if (presetCode().empty() || twitterViewController_) return;
  showServiceArea();
  twitterViewController_ =
      std::make_shared<QVTwitterViewController>(QVTwitterViewController::PostPresetCode);
  twitterViewController_->setDelegate(this);
  twitterViewController_->setDataSource(this);
  placePanelView(*twitterViewController_);
  updateControls();
}

void PresetsShareViewController::buttonFacebookClick() {
  if (presetCode().empty() || facebookViewController_) return;
  showServiceArea();
  facebookViewController_ =
      std::make_shared<QVFacebookViewController>(QVFacebookViewController::PostPresetCode);
  facebookViewController_->setDelegate(this);
  facebookViewController_->setDataSource(this);
  placePanelView(*facebookViewController_);
  // Called once the delegate, the data source and the view are in place, so that the panel can
  // reach this object from the start. updateControls follows, to show the state that run() leaves.
  facebookViewController_->run();
  updateControls();
}

std::string PresetsShareViewController::presetCodePrefixToPostOnTwitter() {
  return localized("kStringTwitterPresetShareText");
}

std::string PresetsShareViewController::presetCodePrefixToPostOnFacebook() {
  return localized("kStringFacebookPresetShareText");
}

std::string PresetsShareViewController::appLinkToPostOnFacebook() {
  // A text in the tables wins over the store page; the result is empty when neither is set.
  return localizedOr("kStringFacebookAppLink", iPhoneStorePage());
}

std::string PresetsShareViewController::appLinkNameToPostOnFacebook() {
  return localizedOr("kStringFacebookAppLinkName", "Lumiscope");
}

// ---- the service area ------------------------------------------------------------------------

// The window's content when the panel is in one; else the outermost view it sits in.
appkit::View* PresetsShareViewController::serviceAreaHost() {
  appkit::View* host = view();
  if (appkit::Window* window = host->window())
    if (window->contentView()) return window->contentView();
  // Reached when there is no window or the window has no content view. A view without a superview
  // is its own host.
  while (host->superview())
    host = host->superview();
  return host;
}

void PresetsShareViewController::showServiceArea() {
  // The dialog, its area and the three buttons are built on the first call and reused afterwards;
  // hiding the dialog does not discard them.
  if (!ownDialog_) {
    ownDialog_ = std::make_unique<kit::LXDialog>(kit::LXDialog::StyleCloseOnly);
    ownDialog_->setDelegate(this);
    ownDialog_->setDialogSize(kServiceAreaSize);
    auto* area = new appkit::View(Rect({0, 0}, kServiceAreaSize));
    area->setObjectName("presetServiceArea");
    buttonBack_ = addButton(*area, "Back", "presetServiceBack", Rect(40, 30, 110, 30),
                            [this] { buttonBackClick(); });
    buttonLogOut_ = addButton(*area, "Log Out", "presetServiceLogOut",
                              Rect((kServiceAreaSize.width - 110) / 2, 30, 110, 30),
                              [this] { buttonLogOutClick(); });
    buttonUpload_ =
        addButton(*area, "Upload", "presetServiceUpload",
                  Rect(kServiceAreaSize.width - 150, 30, 110, 30), [this] { buttonUploadClick(); });
    secondView_ = area;
  }
  ownDialog_->showInView(*serviceAreaHost(), localized(kServiceAreaMessage));
  // Done on each showing, also when the dialog is reused, unlike the building above.
  ownDialog_->addSubview(secondView_);
  secondView_->setFrameOrigin({0, 0});
  // The close button stays above the service area.
  ownDialog_->addSubview(ownDialog_->closeButton());
}

void PresetsShareViewController::placePanelView(appkit::ViewController& panel) {
  appkit::View* panelView = panel.view();
  Rect frame = panelView->frame();
  // Lifts the panel over the buttons, which take up 30 to 60: a view with its origin at 0 moves to
  // 96. The offset is added to the current origin, so this must run once per panel view.
  frame.origin.y += kPanelBottom;
  panelView->setFrame(frame);
  secondView_->addSubview(panelView);
}

void PresetsShareViewController::updateControls() {
  // The buttons exist only after showServiceArea has run, so an earlier call has nothing to
  // update.
  if (!buttonUpload_ || !buttonLogOut_ || !buttonBack_) return;
  bool posting = false;
  if (facebookViewController_) {
    // While the Facebook panel cannot upload, Log Out and Upload are both hidden and only Back is
    // left.
    const bool canUpload = facebookViewController_->canUpload();
    buttonLogOut_->setHidden(!canUpload);
    buttonUpload_->setHidden(!canUpload);
    buttonUpload_->setEnabled(canUpload);
    posting = facebookViewController_->isPosting();
  } else if (twitterViewController_) {
    // Twitter has no Log Out here, and its Upload stays visible: it is merely disabled while the
    // panel cannot upload or a post is running.
    buttonLogOut_->setHidden(true);
    buttonUpload_->setHidden(false);
    buttonUpload_->setEnabled(twitterViewController_->canUpload() &&
                              !twitterViewController_->isPosting());
    posting = twitterViewController_->isPosting();
  } else {
    return;
  }
  // Leaving while a post is on its way would lose it without a word.
  buttonBack_->setEnabled(!posting);
}

void PresetsShareViewController::buttonUploadClick() {
  if (twitterViewController_) twitterViewController_->performOperation();
  if (facebookViewController_) facebookViewController_->performOperation();
  // performOperation may have started a post, in which case Back has to be disabled at once.
  updateControls();
}

void PresetsShareViewController::buttonBackClick() {
  // Nothing is released here: the panel asks for that through its WantsRelease callback, which
  // also hides the dialog.
  if (twitterViewController_) twitterViewController_->quitController();
  if (facebookViewController_) facebookViewController_->quitController();
}

void PresetsShareViewController::buttonLogOutClick() {
  if (facebookViewController_) facebookViewController_->logOut();
  updateControls();
}

void PresetsShareViewController::qvTwitterViewControllerWantsRelease(QVTwitterViewController&) {
  releaseTwitterPanel();
  if (ownDialog_) ownDialog_->hideDialogWithoutAnimation();
}

void PresetsShareViewController::qvFacebookViewControllerWantsRelease(QVFacebookViewController&) {
  releaseFacebookPanel();
  if (ownDialog_) ownDialog_->hideDialogWithoutAnimation();
}

void PresetsShareViewController::destructiveButtonClickInDialog(kit::LXDialog&) {
  // Closing the dialog does not go through quitController, so the panels are released directly; a
  // release method returns at once when its panel is not open.
  releaseFacebookPanel();
  releaseTwitterPanel();
  if (ownDialog_) ownDialog_->hideDialogWithoutAnimation();
}

// The panel may be the caller (its quitController): it is destroyed on the next pass.
void PresetsShareViewController::releaseTwitterPanel() {
  // Moving the member out empties it at once, so a nested call returns at the next check and
  // updateControls no longer sees the panel.
  std::shared_ptr<QVTwitterViewController> panel = std::move(twitterViewController_);
  if (!panel) return;
  // The delegates are cleared before the request is cancelled, so that cancelling cannot call back
  // into this object.
  panel->clearDelegates();
  panel->cancelRequest();
  panel->view()->removeFromSuperview();
  // The empty lambda works through its capture: it holds a reference to the panel, so that
  // returning from here does not destroy it while one of its own methods is still running.
  appkit::performAfter(*this, "releaseTwitterPanel", 0, [panel] {});
}

void PresetsShareViewController::releaseFacebookPanel() {
  std::shared_ptr<QVFacebookViewController> panel = std::move(facebookViewController_);
  if (!panel) return;
  panel->clearDelegates();
  panel->cancelRequest();
  panel->view()->removeFromSuperview();
  // The Facebook panel can have a second view besides its main one, which must be taken out
  // separately; null means there is none.
  if (appkit::View* second = panel->secondView()) second->removeFromSuperview();
  appkit::performAfter(*this, "releaseFacebookPanel", 0, [panel] {});
}
