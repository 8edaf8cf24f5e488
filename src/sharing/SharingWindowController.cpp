/*
 * Runs the share window: a row of service buttons, a size chooser, one current service panel and a
 * progress dialog for uploads. openPanel dismisses the current panel, makes the next one and
 * places its view; the panel then answers through delegate calls that end in releasePanel or drive
 * the progress dialog. updateControls works out Back, Log Out and Upload from the current panel,
 * so it follows each change of panel or sign-in. Panels and dialogs may be the caller when they
 * are closed, so their destruction is put off to a later pass.
 */
#include "sharing/SharingWindowController.h"

#include "sharing/PanelControls.h"
#include "sharing/QVMailViewController.h"

#include "app/LXDocumentController.h"
#include "app/QuillframeViewController.h"
#include "kernels/NSImageAdditional.h"
#include "kit/LXDialogButton.h"
#include "kit/QVButton.h"
#include "kit/QVLXPopoverView.h"
#include "platform/appkit/Cursor.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/Window.h"
#include "platform/services/VAZozuvadAzazi.h"

#include <cmath>

namespace sharing {

using appkit::Rect;
using graphics::Size;
using namespace panel;

namespace {

// Gives the order of the buttons from left to right; loadView and turnOffButtons both walk this
// list.
constexpr SharingService kServices[] = {SharingService::Mail, SharingService::Twitter,
                                        SharingService::Facebook, SharingService::Tumblr,
                                        SharingService::Flickr};
// Long sides in pixels, largest first, which is also the order in which the sizes are listed.
constexpr double kResolutionSides[] = {1600, 1280, 1024, 800, 640};
constexpr double kServiceButtonSide = 100;
constexpr double kServiceButtonGap = 16;
constexpr double kResolutionButtonWidth = 200;
// The dialog's close button sits in the top-left corner, above the row of services.
constexpr double kServiceRowY = SharingWindowController::kHeight - 180;
constexpr double kSizeRowY = kServiceRowY - 48;

// Being local to the function, the map is built on first use, so a factory can be registered at
// any point of start-up.
std::map<SharingService, SharingWindowController::PanelFactory>& panelFactories() {
  static std::map<SharingService, SharingWindowController::PanelFactory> factories;
  return factories;
}

std::string imageStem(SharingService service) {
  switch (service) {
  case SharingService::Mail:
    return "email";
  case SharingService::Twitter:
    return "twitter";
  case SharingService::Facebook:
    return "facebook";
  case SharingService::Tumblr:
    return "tumblr";
  case SharingService::Flickr:
    return "flickr";
  }
  return {};
}

// Cuts fractions off for display: a 1500 x 1000 picture at a long side of 1280 has a short side of
// 853.33 and reads "1280 x 853".
std::string resolutionText(const Size& size) {
  return std::to_string(long(size.width)) + " x " + std::to_string(long(size.height));
}

kit::LXDialogButton* makeButton(appkit::View& root, const char* title, const char* name, double x,
                                std::function<void()> action) {
  return addButton(root, title, name, Rect(x, 30, 110, kit::LXDialogButton::kNormalHeight),
                   std::move(action));
}

} // namespace

SharingWindowController::SharingWindowController() = default;

SharingWindowController::~SharingWindowController() {
  // Panels go first, each stopping its request, so no reply finds this window gone.
  dismissViewControllers();
  // Handles panels that did not release themselves when asked to quit. Delegates are cleared
  // before the request is cancelled, so cancelling cannot call back into a window being destroyed.
  for (auto& [service, panel] : panels_) {
    panel->clearDelegates();
    panel->cancelRequest();
  }
  panels_.clear();
  removeResolutionPopover();
  if (currentDialog_) {
    // Hiding without animation and without a delegate leaves nothing that would report to this
    // window later.
    currentDialog_->setDelegate(nullptr);
    currentDialog_->hideDialogWithoutAnimation();
  }
  if (uploadProgressViewController_) uploadProgressViewController_->setDelegate(nullptr);
}

// An empty factory removes the entry, after which makePanel falls back to its built-in choice for
// that service.
void SharingWindowController::setPanelFactory(SharingService service, PanelFactory factory) {
  if (factory) {
    panelFactories()[service] = std::move(factory);
  } else {
    panelFactories().erase(service);
  }
}

std::string SharingWindowController::serviceName(SharingService service) {
  switch (service) {
  case SharingService::Mail:
    return "E-mail";
  case SharingService::Twitter:
    return "Twitter";
  case SharingService::Facebook:
    return "Facebook";
  case SharingService::Tumblr:
    return "Tumblr";
  case SharingService::Flickr:
    return "Flickr";
  }
  return {};
}

// Entry 0 is the picture's own size; the rest are the listed sides below its long side, with
// proportions kept. A 4000 x 3000 picture adds 1600 x 1200, 1280 x 960, 1024 x 768, 800 x 600 and
// 640 x 480.
std::vector<Size> SharingWindowController::resolutionsForPixelSize(double width, double height) {
  std::vector<Size> sizes{Size{width, height}};
  const double longSide = std::max(width, height);
  const double shortSide = std::min(width, height);
  for (double side : kResolutionSides) {
    // A side equal to the long side is skipped too, since it would repeat entry 0; a picture is
    // never enlarged.
    if (!(longSide > side)) continue;
    const double scaledShort = shortSide / (longSide / side);
    sizes.push_back(width > height ? Size{side, scaledShort} : Size{scaledShort, side});
  }
  return sizes;
}

// ---- view ---------------------------------------------------------------------------------------

std::unique_ptr<appkit::View> SharingWindowController::loadView() {
  auto root = std::make_unique<appkit::View>(Rect(0, 0, kWidth, kHeight));
  root->setObjectName("sharingView");
  // The top controls keep their distance from the top when the smaller layout takes height.
  const unsigned keepTop = appkit::ViewMinYMargin;
  // Five buttons and four gaps make 564 points, centred in the window. Both counts have to follow
  // kServices.
  const double rowWidth = 5 * kServiceButtonSide + 4 * kServiceButtonGap;
  double x = (kWidth - rowWidth) / 2;
  for (SharingService service : kServices) {
    auto* button = new kit::QVButton(Rect(x, kServiceRowY, kServiceButtonSide, kServiceButtonSide));
    button->setImage(appkit::imageNamed(imageStem(service) + "_off"));
    button->setObjectName(QString::fromStdString(imageStem(service) + "Button"));
    button->setAutoresizingMask(keepTop);
    // The service is captured by value, since the loop variable is gone by the time the button is
    // clicked.
    button->setAction([this, service](appkit::Control&) { openPanel(service); });
    button->awakeFromNib();
    root->addSubview(button);
    serviceButtons_[service] = button;
    buttonsOn_[service] = false;
    x += kServiceButtonSide + kServiceButtonGap;
  }

  addLabel(*root, localized("Size:"),
           Rect(kWidth / 2 - kResolutionButtonWidth / 2 - 70, kSizeRowY + 2, 60, 24))
      ->setAutoresizingMask(keepTop);
  auto* resolution = new kit::QVButton(
      Rect((kWidth - kResolutionButtonWidth) / 2, kSizeRowY, kResolutionButtonWidth, 28));
  resolution->setDropDown(true);
  resolution->setObjectName("resolutionComboBox");
  resolution->setAutoresizingMask(keepTop);
  resolution->setAction([this](appkit::Control&) { buttonResolutionClick(); });
  root->addSubview(resolution);
  resolutionComboBox_ = resolution;

  infoTextField_ =
      addLabel(*root, localized("Choose where to share your photo, and the size to share it at."),
               Rect(40, 330, kWidth - 80, 26), 15, appkit::TextAlignment::Center);
  infoTextField_->setAutoresizingMask(keepTop);
  infoTextField_->setObjectName("sharingInfoText");

  buttonBack_ = makeButton(*root, "Back", "buttonBack", 40, [this] { buttonBackClick(); });
  buttonLogOut_ = makeButton(*root, "Log Out", "buttonLogOut", (kWidth - 110) / 2,
                             [this] { buttonLogOutClick(); });
  buttonUpload_ =
      makeButton(*root, "Upload", "buttonUpload", kWidth - 150, [this] { buttonUploadClick(); });
  return root;
}

void SharingWindowController::viewDidLoad() {
  // Needs the picture in place already; without one the list stays empty and the size button gets
  // no title.
  possibleResolutions_.clear();
  if (sharingImage_) {
    const Size pixels = NSImageAdditional::realSize(*sharingImage_);
    possibleResolutions_ = resolutionsForPixelSize(pixels.width, pixels.height);
  }
  if (!possibleResolutions_.empty()) setResolutionTitle(0);
  resolutionComboBox_->awakeFromNib();
  removeResolutionPopover();
  // A choice of size lasts for one share window.
  defaults().removeObjectForKey(kResolutionsPopoverSelectedCellKey);
  updateControls();
  appkit::Cursor::arrowCursor()->set();
}

appkit::View* SharingWindowController::infoTextField() {
  // Loads the view first, because loadView is what sets the pointer returned here.
  view();
  return infoTextField_;
}

kit::QVButton* SharingWindowController::serviceButton(SharingService service) const {
  auto found = serviceButtons_.find(service);
  return found == serviceButtons_.end() ? nullptr : found->second.data();
}

SharingServicePanel* SharingWindowController::panelForService(SharingService service) const {
  auto found = panels_.find(service);
  return found == panels_.end() ? nullptr : found->second.get();
}

std::string SharingWindowController::serviceButtonImageName(SharingService service) const {
  auto found = buttonsOn_.find(service);
  const bool on = found != buttonsOn_.end() && found->second;
  return imageStem(service) + (on ? "_on" : "_off");
}

// ---- the picture at the chosen size ------------------------------------------------------------

std::optional<size_t> SharingWindowController::storedResolutionIndex() const {
  // No stored choice and a stored 0 end the same way for both callers: the picture's own size.
  if (!defaults().hasKey(kResolutionsPopoverSelectedCellKey)) return std::nullopt;
  const int64_t index = defaults().integerForKey(kResolutionsPopoverSelectedCellKey);
  // A stored choice from elsewhere may not fit this picture's list: its own size then.
  if (index < 0 || size_t(index) >= possibleResolutions_.size()) return std::nullopt;
  return size_t(index);
}

// With no choice, or entry 0, the picture itself is returned without redrawing. The same happens
// when the scaled image or its drawing context cannot be made, so a caller may receive a larger
// picture than the chosen size.
SharingWindowController::ImagePtr SharingWindowController::imageForSharing() {
  std::optional<size_t> index = storedResolutionIndex();
  if (!index || *index < 1 || !sharingImage_) return sharingImage_;
  // The chosen size is in pixels, on any screen.
  const Size size = possibleResolutions_[*index];
  auto image = graphics::NSImage::imageWithSize(size);
  if (!image) return sharingImage_;
  graphics::BitmapContext* context = image->lockFocus();
  if (!context) return sharingImage_;
  // The source rectangle uses the picture's size(), which can differ from the pixel size the list
  // was built from, while the target is in pixels. Together they draw the whole picture into the
  // new size.
  sharingImage_->drawInRect(*context, graphics::Rect({0, 0}, size),
                            graphics::Rect({0, 0}, sharingImage_->size()),
                            graphics::CompositingOperation::SourceOver, 1.0);
  image->unlockFocus();
  return image;
}

// ---- panels
// --------------------------------------------------------------------------------------

std::unique_ptr<SharingServicePanel> SharingWindowController::makePanel(SharingService service) {
  // A registered factory wins, even for Mail. It receives the window and has to set the panel's
  // delegate itself, as the two fallbacks below do.
  auto factory = panelFactories().find(service);
  if (factory != panelFactories().end()) return factory->second(*this);
  if (service == SharingService::Mail) {
    auto panel = std::make_unique<QVMailViewController>();
    panel->setDelegate(this);
    panel->setDataSource(this);
    return panel;
  }
  // Stands in for a service that has no factory; it gets a delegate but no data source.
  auto panel = std::make_unique<QVServicePendingViewController>(service, serviceName(service));
  panel->setDelegate(this);
  return panel;
}

// Opens a service's panel in place of the current one. Clicking the button of a panel that is
// already open does nothing.
void SharingWindowController::openPanel(SharingService service) {
  view();
  // Mail is let through without a connection; the other services stop here with a notice, leaving
  // the current panel open.
  if (service != SharingService::Mail && !services::VAZozuvadAzazi::connectedToNetwork()) {
    notify(frameworkText("kStringNoInternetConnectionAlertText"));
    return;
  }
  if (panels_.count(service)) return;
  // Has to come before the new button is lit: releasing the old panel switches all the buttons
  // off.
  dismissViewControllers();
  turnOffButtons();
  setButtonOn(service, true);
  std::unique_ptr<SharingServicePanel> panel = makePanel(service);
  if (!panel) return;
  // Moving the unique_ptr into the map does not move the panel, so this reference stays valid.
  SharingServicePanel& opened = *panel;
  panels_[service] = std::move(panel);
  currentViewController_ = &opened;
  updateControls();
  const bool shifted = service == SharingService::Facebook || service == SharingService::Tumblr;
  placePanelView(opened, shifted ? -7 : 0);
  // Called last, once the panel is current and its view is in the window; no other service is
  // started from here.
  if (service == SharingService::Facebook) opened.run();
}

// The shifts are added to the frame the panel's view already has, so this is meant to run once for
// each panel; a second call would move and shrink the view again.
void SharingWindowController::placePanelView(SharingServicePanel& panel, double xShift) {
  appkit::View* panelView = panel.view();
  Rect frame = panelView->frame();
  frame.origin.x += xShift;
  frame.origin.y += kPanelBottom;
  if (services::VAZozuvadAzazi::needsToShowSmallerSharings())
    frame.size.height -= kSmallerLayoutReduction;
  panelView->setFrame(frame);
  view()->addSubview(panelView);
}

// Takes a panel out of the window. The steps run in order: silence it, stop its request, remove
// its views, give up ownership, then refresh the buttons.
void SharingWindowController::releasePanel(SharingServicePanel& panel) {
  auto found = panels_.find(panel.service());
  // A panel that was already released, or that is not the one held for its service, is ignored, so
  // a repeated request to quit changes nothing.
  if (found == panels_.end() || found->second.get() != &panel) return;
  // For Mail and for no panel, updateControls keeps the enabled state it finds, so a button
  // disabled by a click is enabled again here.
  if (panel.service() == SharingService::Mail && buttonUpload_) buttonUpload_->setEnabled(true);
  turnOffButtons();
  panel.clearDelegates();
  panel.cancelRequest();
  panel.view()->removeFromSuperview();
  if (appkit::View* second = panel.secondView()) second->removeFromSuperview();
  // The panel may be the caller (its quitController): it is destroyed on the next pass.
  std::shared_ptr<SharingServicePanel> released = std::move(found->second);
  panels_.erase(found);
  // The empty callback holds the last reference, so the panel outlives this call and the
  // references to it below are still good.
  appkit::performAfter(*this, "releasePanel", 0, [released] {});
  // Must be cleared before updateControls, which calls methods on the current panel.
  if (currentViewController_ == &panel) currentViewController_ = nullptr;
  updateControls();
  if (infoTextField_) infoTextField_->setHidden(false);
}

void SharingWindowController::releaseServicePanel(SharingService service) {
  if (SharingServicePanel* panel = panelForService(service)) releasePanel(*panel);
}

void SharingWindowController::qvMailViewControllerWantsRelease(QVMailViewController& panel) {
  releasePanel(panel);
}
// This and the three handlers like it ignore the sender and look the panel up by service; the map
// holds at most one panel for each.
void SharingWindowController::qvTwitterViewControllerWantsRelease(QVTwitterViewController&) {
  releaseServicePanel(SharingService::Twitter);
}
void SharingWindowController::qvFacebookViewControllerWantsRelease(QVFacebookViewController&) {
  releaseServicePanel(SharingService::Facebook);
}
void SharingWindowController::qvTumblrViewControllerWantsRelease(QVTumblrViewController&) {
  releaseServicePanel(SharingService::Tumblr);
}
void SharingWindowController::qvFlickrViewControllerWantsRelease(QVFlickrViewController&) {
  releaseServicePanel(SharingService::Flickr);
}
void SharingWindowController::qvServicePendingViewControllerWantsRelease(
    QVServicePendingViewController& panel) {
  releasePanel(panel);
}

foundation::Value SharingWindowController::sharedImageProperties() {
  return delegate_ ? foundation::Value(delegate_->sharedImageProperties()) : foundation::Value();
}

// Resets the whole row, so that at most one button is lit once openPanel turns its own on.
void SharingWindowController::turnOffButtons() {
  for (SharingService service : kServices)
    setButtonOn(service, false);
}

void SharingWindowController::setButtonOn(SharingService service, bool on) {
  // The flag is stored first because serviceButtonImageName reads it to pick the image.
  buttonsOn_[service] = on;
  if (kit::QVButton* button = serviceButton(service))
    button->setImage(appkit::imageNamed(serviceButtonImageName(service)));
}

// Asks the current panel to quit, which normally comes back through releasePanel. That shows the
// info text again, so hiding it has to come last. The pointer is cleared in any case, even if the
// panel did not ask for its release.
void SharingWindowController::dismissViewControllers() {
  if (currentViewController_) currentViewController_->quitController();
  currentViewController_ = nullptr;
  updateControls();
  if (infoTextField_) infoTextField_->setHidden(true);
}

void SharingWindowController::updateControls() {
  // Panels can be dismissed before the view is loaded, when these buttons do not exist yet.
  if (!buttonUpload_ || !buttonLogOut_) return;
  bool uploadShown = false, uploadEnabled = buttonUpload_->isEnabled(), logOutShown = false;
  SharingServicePanel* panel = currentViewController_;
  // No panel is treated as Mail. That case must not touch panel, which may be null there; the
  // other cases are reached only with a panel.
  const SharingService service = panel ? panel->service() : SharingService::Mail;
  switch (service) {
  case SharingService::Mail:
    break;
  case SharingService::Twitter:
    uploadShown = true;
    // Upload stays visible but disabled while a post is on its way, so it cannot be sent twice.
    uploadEnabled = panel->canUpload() && !panel->isPosting();
    break;
  case SharingService::Tumblr:
    uploadShown = true;
    uploadEnabled = panel->canUpload();
    logOutShown = panel->respondsToLogOut() && panel->isSignedIn();
    break;
  case SharingService::Facebook:
    // One answer decides all three here: without a sign-in, neither Upload nor Log Out is shown.
    uploadShown = uploadEnabled = logOutShown = panel->canUpload();
    break;
  case SharingService::Flickr:
    uploadShown = uploadEnabled = panel->canUpload();
    logOutShown = panel->respondsToLogOut() && panel->isSignedIn();
    break;
  }
  buttonUpload_->setHidden(!uploadShown);
  buttonUpload_->setEnabled(uploadEnabled);
  buttonLogOut_->setHidden(!logOutShown);
  if (buttonBack_) {
    buttonBack_->setHidden(panel == nullptr);
    // Leaving during a post would lose it, so Back waits until the post is over.
    buttonBack_->setEnabled(!panel || !panel->isPosting());
  }
}

void SharingWindowController::pressServiceButton(app::ShareWindow::Service service) {
  // Converts by number, so both enumerations have to keep the same order.
  openPanel(static_cast<SharingService>(static_cast<int>(service)));
}

void SharingWindowController::buttonBackClick() {
  // releasePanel may run inside this call and clear currentViewController_, so the pointer must
  // not be kept across it.
  if (currentViewController_) currentViewController_->quitController();
  updateControls();
}

void SharingWindowController::buttonUploadClick() {
  // Disabled before the operation starts: a second click cannot start another upload, and an
  // operation that ends at once can still enable the button again.
  if (buttonUpload_) buttonUpload_->setEnabled(false);
  if (currentViewController_) currentViewController_->performOperation();
}

void SharingWindowController::buttonLogOutClick() {
  if (currentViewController_ && currentViewController_->respondsToLogOut())
    currentViewController_->logOut();
  // Logging out changes what the panel answers about its sign-in, so the buttons are worked out
  // afresh.
  updateControls();
}

// ---- upload progress
// ------------------------------------------------------------------------------

void SharingWindowController::qvStartUpladingTwitterViewController(QVTwitterViewController&) {
  startUploading("kStringTwitterImageUploadProgressTitle");
}
void SharingWindowController::qvStartUpladingFacebookViewController(QVFacebookViewController&) {
  startUploading("kStringFacebookImageUploadProgressTitle");
}
void SharingWindowController::qvStartUpladingTumblrViewController(QVTumblrViewController&) {
  startUploading("kStringTumblrImageUploadProgressTitle");
}
void SharingWindowController::qvStartUpladingFlickrViewController(QVFlickrViewController&) {
  startUploading("kStringFlickrImageUploadProgressTitle");
}

void SharingWindowController::startUploading(const std::string& titleKey) {
  // Creates the progress controller that the next line uses, so the order is fixed.
  showUploadProgress();
  uploadProgressViewController_->setTitle(localized(titleKey));
}

void SharingWindowController::uploadPercents(int percent) {
  // Progress that arrives after the dialog was closed is dropped.
  if (uploadProgressViewController_) uploadProgressViewController_->updateProgress(percent);
}

void SharingWindowController::finishUploading() {
  // Does not close the dialog itself; that is left to modalViewControllerDidFinish.
  if (uploadProgressViewController_) uploadProgressViewController_->processFinish();
  if (buttonUpload_) buttonUpload_->setEnabled(true);
}

// Prefers the main document window's content, so the progress dialog covers the editor, and falls
// back to the share window when no document is open.
appkit::View* SharingWindowController::progressHostView() {
  if (auto* main = LXDocumentController::sharedDocumentController().currentDocumentController())
    if (appkit::View* content = main->contentView()) return content;
  return popoverHostView();
}

// Before the view is in a window, the root view itself serves as the host.
appkit::View* SharingWindowController::popoverHostView() {
  appkit::View* root = view();
  if (appkit::Window* window = root->window())
    if (window->contentView()) return window->contentView();
  return root;
}

// Builds a fresh dialog. Title and progress are read from the old controller before
// closeUploadProgress takes it away, so a dialog shown again carries on where it was.
void SharingWindowController::showUploadProgress() {
  std::string title = uploadProgressViewController_ ? uploadProgressViewController_->title() : "";
  int progress = uploadProgressViewController_ ? uploadProgressViewController_->progress() : 0;
  closeUploadProgress();
  uploadProgressViewController_ = std::make_unique<ProgressViewController>();
  uploadProgressViewController_->setDelegate(this);
  uploadProgressViewController_->setTitle(title.empty() ? "Check one" : title);
  appkit::View* panel = uploadProgressViewController_->view();
  uploadProgressViewController_->updateProgress(progress);
  uploadProgressViewController_->cancelButton()->setTitle(localized("Cancel"));
  currentDialog_ = std::make_unique<kit::LXDialog>(kit::LXDialog::StylePlain);
  currentDialog_->setDelegate(this);
  // The dialog takes the size of the progress view, which therefore has to be loaded by now.
  currentDialog_->setDialogSize(panel->frame().size);
  currentDialog_->showInView(*progressHostView(), "");
  currentDialog_->addSubview(panel);
}

void SharingWindowController::closeUploadProgress() {
  // The panel's Cancel button may be the caller: both go on the next pass.
  std::shared_ptr<kit::LXDialog> dialog = std::move(currentDialog_);
  if (dialog) {
    // Without a delegate, hiding the dialog cannot call back into this window. Both members are
    // already empty after the moves, so a nested call would find nothing to close.
    dialog->setDelegate(nullptr);
    dialog->hideDialogWithoutAnimation();
  }
  std::shared_ptr<ProgressViewController> panel = std::move(uploadProgressViewController_);
  if (panel) panel->setDelegate(nullptr);
  if (dialog || panel) appkit::performAfter(*this, "releaseProgress", 0, [dialog, panel] {});
}

void SharingWindowController::modalViewControllerDidFinish(appkit::ViewController& controller,
                                                           bool isCanceled) {
  // Only a cancelled dialog stops the request; one that ended normally leaves the panel's request
  // alone. The panel itself stays open in both cases.
  if (isCanceled && currentViewController_) currentViewController_->cancelRequest();
  // Another controller finishing must not take the progress dialog with it.
  if (&controller == uploadProgressViewController_.get()) closeUploadProgress();
  updateControls();
}

// ---- resolution pop-over
// ----------------------------------------------------------------------------

void SharingWindowController::setResolutionTitle(size_t index) {
  if (!resolutionComboBox_ || index >= possibleResolutions_.size()) return;
  resolutionComboBox_->setTitle("    " + resolutionText(possibleResolutions_[index]));
}

void SharingWindowController::buttonResolutionClick() {
  // Works as a toggle: the first click opens the list, the next one closes it.
  isResolutionPopUpActive_ = !isResolutionPopUpActive_;
  if (!isResolutionPopUpActive_) {
    removeResolutionPopover();
    return;
  }
  appkit::View* content = popoverHostView();
  // The button's frame is in the root view's coordinates, while the pop-over is placed in the
  // host's.
  appkit::Point origin = content->convertPointFromView(resolutionComboBox_->frame().origin, view());
  // Moves the origin down by the height of all rows plus 10 points, so the list hangs below the
  // button. With 6 sizes and cells of, say, 20 points that is 130.
  origin.y -= double(qvPopoverViewTableCellHeight()) * double(possibleResolutions_.size()) + 10;
  resolutionPopoverView_ = kit::QVLXPopoverView::presentIn(*content, origin, this, this);
}

void SharingWindowController::removeResolutionPopover() {
  kit::QVLXPopoverView::dismiss(resolutionPopoverView_);
  resolutionPopoverView_ = nullptr;
  // Resets the flag as well, so the next click on the size button opens the list however it was
  // closed.
  isResolutionPopUpActive_ = false;
}

int64_t SharingWindowController::qvPopoverViewTableViewWidth() {
  return resolutionComboBox_ ? int64_t(resolutionComboBox_->frame().size.width) : 0;
}

// Keeps the order of possibleResolutions_, so a selected row is directly an index into that list.
std::vector<std::string> SharingWindowController::qvPopoverViewTableViewCellsArray() {
  std::vector<std::string> texts;
  for (const Size& size : possibleResolutions_)
    texts.push_back(resolutionText(size));
  return texts;
}

int64_t SharingWindowController::qvPopoverViewSelectedCellIndex() {
  if (!resolutionPopoverView_) return 0;
  return int64_t(storedResolutionIndex().value_or(0));
}

appkit::Font SharingWindowController::qvPopoverViewFont() {
  return appkit::Font::fontWithName("Helvetica", 13);
}

void SharingWindowController::qvPopoverViewDidSelectCellAtIndex(kit::QVLXPopoverView& popover,
                                                                int64_t row) {
  // A call from a pop-over that is no longer the current one is ignored, and so is a row outside
  // the list.
  if (&popover != resolutionPopoverView_.data()) return;
  if (row < 0 || size_t(row) >= possibleResolutions_.size()) return;
  // Only the index is kept; imageForSharing reads it when a panel next asks for the picture, so an
  // open panel needs no notice here.
  defaults().setInteger(row, kResolutionsPopoverSelectedCellKey);
  defaults().synchronize();
  setResolutionTitle(size_t(row));
}

void SharingWindowController::qvPopoverViewWantsRelease(kit::QVLXPopoverView& popover, bool) {
  // A late call from an earlier pop-over must not close the one now open.
  if (&popover != resolutionPopoverView_.data()) return;
  if (buttonUpload_) buttonUpload_->setEnabled(true);
  removeResolutionPopover();
}

} // namespace sharing
