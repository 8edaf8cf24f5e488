/*
 * Ties the share window's buttons, service panels, size pop-over and upload dialog together. A
 * button handler passes a service to openPanel; the open panel then calls back here, asking for
 * the picture through the imageFor... methods and reporting its upload through the qv...
 * callbacks. The finish, percent and account callbacks end in the shared finishUploading,
 * uploadPercents and updateControls, so behaviour common to the services belongs there. Panels and
 * dialogs are owned here through unique_ptr, while the widgets are only watched through QPointer
 * and can turn null.
 */
#pragma once

#include "sharing/QVFacebookViewControllerDataSource.h"
#include "sharing/QVFacebookViewControllerDelegate.h"
#include "sharing/QVFlickrViewControllerDataSource.h"
#include "sharing/QVFlickrViewControllerDelegate.h"
#include "sharing/QVMailViewControllerDataSource.h"
#include "sharing/QVMailViewControllerDelegate.h"
#include "sharing/QVServicePendingViewController.h"
#include "sharing/QVTumblrViewControllerDataSource.h"
#include "sharing/QVTumblrViewControllerDelegate.h"
#include "sharing/QVTwitterViewControllerDataSource.h"
#include "sharing/QVTwitterViewControllerDelegate.h"
#include "sharing/SharingServicePanel.h"

#include "app/ProgressViewController.h"
#include "app/ShareWindowHooks.h"
#include "kit/LXDialog.h"
#include "kit/LXDialogButton.h"
#include "kit/QVButton.h"
#include "kit/QVLXPopoverView.h"
#include "kit/QVPopoverViewDataSource.h"
#include "kit/QVPopoverViewDelegate.h"
#include "kit/QVWindowControllerDelegate.h"
#include "platform/appkit/TextField.h"
#include "platform/graphics/Geometry.h"

#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace sharing {

// The share window: a button per service, a pop-over of sizes to share the picture at, and
// Upload, Log Out and Back. A service button opens that service's panel inside the share
// view (one panel at a time); while a panel uploads, a progress dialog with Cancel covers
// the main window. The window is every panel's delegate and data source.
class SharingWindowController : public appkit::ViewController,
                                public app::ShareWindow,
                                public QVMailViewControllerDelegate,
                                public QVMailViewControllerDataSource,
                                public QVTwitterViewControllerDelegate,
                                public QVTwitterViewControllerDataSource,
                                public QVFacebookViewControllerDelegate,
                                public QVFacebookViewControllerDataSource,
                                public QVTumblrViewControllerDelegate,
                                public QVTumblrViewControllerDataSource,
                                public QVFlickrViewControllerDelegate,
                                public QVFlickrViewControllerDataSource,
                                public QVServicePendingViewControllerDelegate,
                                public kit::LXDialogDelegate,
                                public kit::QVPopoverViewDataSource,
                                public kit::QVPopoverViewDelegate,
                                public ProgressViewControllerControllerDelegate {
public:
  using ImagePtr = std::shared_ptr<const graphics::NSImage>;
  using PanelFactory =
      std::function<std::unique_ptr<SharingServicePanel>(SharingWindowController&)>;

  static constexpr const char* kResolutionsPopoverSelectedCellKey =
      "kResolutionsPopoverSelectedCellKey";
  static constexpr double kWidth = 650;
  static constexpr double kHeight = 800;
  // How far panels sit above the share view's bottom, and what the smaller layout takes off.
  static constexpr double kPanelBottom = 96;
  static constexpr double kSmallerLayoutReduction = 150;

  SharingWindowController();
  ~SharingWindowController() override;

  // The panel each service button opens; without one, a panel saying that the service is
  // being set up. The factory makes the panel and makes the window its delegate.
  static void setPanelFactory(SharingService service, PanelFactory factory);
  static std::string serviceName(SharingService service);
  // The sizes offered for a picture of `width` by `height` pixels: its own first.
  static std::vector<graphics::Size> resolutionsForPixelSize(double width, double height);

  kit::QVWindowControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(kit::QVWindowControllerDelegate* delegate) { delegate_ = delegate; }
  // Returns a reference to the member, so it follows a later setSharingImage; copy the pointer to
  // hold on to this particular picture.
  const ImagePtr& sharingImage() const { return sharingImage_; }
  // Swaps only the pointer: this call touches neither possibleResolutions_ nor the open panel. The
  // old picture lives on for as long as another shared_ptr refers to it.
  void setSharingImage(ImagePtr image) { sharingImage_ = std::move(image); }
  const std::vector<graphics::Size>& possibleResolutions() const { return possibleResolutions_; }
  // The picture at the chosen size (the very picture given when its own size is chosen).
  ImagePtr imageForSharing();

  // ---- outlets and state ------------------------------------------------------------------
  SharingServicePanel* currentViewController() const { return currentViewController_; }
  SharingServicePanel* panelForService(SharingService service) const;
  kit::QVButton* serviceButton(SharingService service) const;
  // This and the button getters below turn a QPointer into a plain pointer, which is null before
  // the widget is made and after it is destroyed, so callers have to check it.
  kit::QVButton* resolutionComboBox() const { return resolutionComboBox_; }
  kit::LXDialogButton* buttonUpload() const { return buttonUpload_; }
  kit::LXDialogButton* buttonLogOut() const { return buttonLogOut_; }
  kit::LXDialogButton* buttonBack() const { return buttonBack_; }
  kit::QVLXPopoverView* resolutionPopoverView() const { return resolutionPopoverView_; }
  bool isResolutionPopUpActive() const { return isResolutionPopUpActive_; }
  // Borrowed, and null while there is no upload dialog. Do not store it: resetting the owning
  // unique_ptr destroys the object.
  ProgressViewController* uploadProgressViewController() const {
    return uploadProgressViewController_.get();
  }
  kit::LXDialog* currentDialog() const { return currentDialog_.get(); }
  // Which image a service button shows ("_on" or "_off").
  std::string serviceButtonImageName(SharingService service) const;

  // ---- actions ------------------------------------------------------------------------------
  void buttonEmailClick() { openPanel(SharingService::Mail); }
  // As with mail, the handler only picks the service, so anything that must happen on every
  // service click goes in openPanel.
  void buttonTwitterClick() { openPanel(SharingService::Twitter); }
  void buttonFacebookClick() { openPanel(SharingService::Facebook); }
  void buttonTumblrClick() { openPanel(SharingService::Tumblr); }
  void buttonFlickrClick() { openPanel(SharingService::Flickr); }
  void buttonBackClick();
  void buttonUploadClick();
  void buttonLogOutClick();
  void buttonResolutionClick();
  void turnOffButtons();
  void dismissViewControllers();

  // ---- app::ShareWindow -----------------------------------------------------------------------
  appkit::View* shareView() override { return view(); }
  appkit::View* infoTextField() override;
  void pressServiceButton(app::ShareWindow::Service service) override;
  // The dialog's existence is the whole test, so the owning pointer has to be reset when the
  // dialog closes, or the app would go on seeing an upload.
  bool hasUploadProgress() const override { return uploadProgressViewController_ != nullptr; }
  void showUploadProgress() override;

  // ---- panels' delegate and data source -------------------------------------------------------
  foundation::Value sharedImageProperties() override;
  // Each service gets its picture through the same call, so the size chosen in the pop-over holds
  // for all of them. The result can be the original object itself, shared rather than copied; the
  // const in ImagePtr keeps a panel from altering it.
  ImagePtr imageForMailUpload() override { return imageForSharing(); }
  ImagePtr imageForTwitPicUpload() override { return imageForSharing(); }
  ImagePtr imageForFacebookUpload() override { return imageForSharing(); }
  ImagePtr imageForTumblrUpload() override { return imageForSharing(); }
  ImagePtr imageForFlickrUpload() override { return imageForSharing(); }
  // The panel asking for release is owned by panels_, so erasing its entry destroys it. A panel
  // must therefore not touch its own members after this call unless the release is put off.
  void qvMailViewControllerWantsRelease(QVMailViewController& panel) override;
  void qvTwitterViewControllerWantsRelease(QVTwitterViewController& panel) override;
  void qvFacebookViewControllerWantsRelease(QVFacebookViewController& panel) override;
  void qvTumblrViewControllerWantsRelease(QVTumblrViewController& panel) override;
  void qvFlickrViewControllerWantsRelease(QVFlickrViewController& panel) override;
  void qvServicePendingViewControllerWantsRelease(QVServicePendingViewController& panel) override;
  // Only Twitter, Facebook, Tumblr and Flickr report start, finish and percentages here; the mail
  // and pending panels have no such callbacks in this class.
  void qvStartUpladingTwitterViewController(QVTwitterViewController&) override;
  void qvStartUpladingFacebookViewController(QVFacebookViewController&) override;
  void qvStartUpladingTumblrViewController(QVTumblrViewController&) override;
  void qvStartUpladingFlickrViewController(QVFlickrViewController&) override;
  // The finish callbacks ignore which panel is speaking. That works because there is a single
  // progress dialog and one open panel at a time.
  void qvFinishUpladingTwitterViewController(QVTwitterViewController&) override {
    finishUploading();
  }
  void qvFinishUpladingFacebookViewController(QVFacebookViewController&) override {
    finishUploading();
  }
  void qvFinishUpladingTumblrViewController(QVTumblrViewController&) override { finishUploading(); }
  void qvFinishUpladingFlickrViewController(QVFlickrViewController&) override { finishUploading(); }
  // The percentage is passed on unchanged, so any limiting to a range has to happen in
  // uploadPercents or before the panel reports it.
  void qvUpladingTwitterViewControllerUploadPercents(QVTwitterViewController&, int p) override {
    uploadPercents(p);
  }
  void qvUpladingFacebookViewControllerUploadPercents(QVFacebookViewController&, int p) override {
    uploadPercents(p);
  }
  void qvUpladingTumblrViewControllerUploadPercents(QVTumblrViewController&, int p) override {
    uploadPercents(p);
  }
  void qvUpladingFlickrViewControllerUploadPercents(QVFlickrViewController&, int p) override {
    uploadPercents(p);
  }
  // A change of account data only refreshes the controls; the panel itself stays open and no
  // upload is started or stopped by this.
  void qvTwitterControllerDidChangePassword(QVTwitterViewController&) override { updateControls(); }
  void qvFacebookControllerDidChangeAccessToken(QVFacebookViewController&) override {
    updateControls();
  }
  void qvTumblrControllerDidChangePassword(QVTumblrViewController&) override { updateControls(); }
  void qvFlickrControllerDidChangeAuthToken(QVFlickrViewController&) override { updateControls(); }
  void updateControls() override;

  // The upload's common steps, whichever panel reports them.
  void startUploading(const std::string& titleKey);
  void finishUploading();
  void uploadPercents(int percent);

  // ---- progress panel and resolution pop-over -------------------------------------------------
  void modalViewControllerDidFinish(appkit::ViewController& controller, bool isCanceled) override;
  // Together with the maximum height of 800 below, rows of 20 leave room for 800 / 20 = 40 sizes,
  // before any padding of the pop-over's own.
  int64_t qvPopoverViewTableCellHeight() override { return 20; }
  int64_t qvPopoverViewTableViewWidth() override;
  std::vector<std::string> qvPopoverViewTableViewCellsArray() override;
  int64_t qvPopoverViewSelectedCellIndex() override;
  // Equal to kHeight but not tied to it: changing the window's height leaves this limit as it is.
  int64_t qvPopoverViewMaxPopoverHeight() override { return 800; }
  appkit::Font qvPopoverViewFont() override;
  // The row is signed while setResolutionTitle takes a size_t, so a row of -1 has to be caught
  // before the conversion, where it would become a huge index.
  void qvPopoverViewDidSelectCellAtIndex(kit::QVLXPopoverView& popover, int64_t row) override;
  void qvPopoverViewWantsRelease(kit::QVLXPopoverView& popover, bool release) override;
  bool qvPopoverViewHasBottomSeparatorAtIndex(kit::QVLXPopoverView&, int64_t) override {
    return false;
  }

protected:
  std::unique_ptr<appkit::View> loadView() override;
  void viewDidLoad() override;

private:
  void openPanel(SharingService service);
  std::unique_ptr<SharingServicePanel> makePanel(SharingService service);
  void placePanelView(SharingServicePanel& panel, double xShift);
  // The argument refers to an object that panels_ owns. Once the entry is erased the reference
  // dangles, so whatever is needed from the panel has to be read first.
  void releasePanel(SharingServicePanel& panel);
  void releaseServicePanel(SharingService service);
  void setButtonOn(SharingService service, bool on);
  void setResolutionTitle(size_t index);
  // The stored choice, when it names an entry of the list.
  std::optional<size_t> storedResolutionIndex() const;
  void closeUploadProgress();
  void removeResolutionPopover();
  appkit::View* progressHostView();
  appkit::View* popoverHostView();

  // Not owned and null until set, so it has to be checked before use, and whoever sets it must
  // outlive the window or clear it first.
  kit::QVWindowControllerDelegate* delegate_ = nullptr;
  // Shared with whoever took a copy, so an upload that holds the picture keeps it alive even if
  // the window gets another one or closes.
  ImagePtr sharingImage_;
  // Owns the panels, at most one per service. Erasing an entry destroys its panel and with it the
  // panel's view of the work in hand.
  std::map<SharingService, std::unique_ptr<SharingServicePanel>> panels_;
  // A plain pointer to a panel that is owned elsewhere. Nothing clears it by itself, so it has to
  // be set to null or to another panel before its panel is destroyed.
  SharingServicePanel* currentViewController_ = nullptr;
  // The QPointers from here on do not own their widgets; they turn null when the widget is
  // destroyed, so no stale pointer is left behind.
  std::map<SharingService, QPointer<kit::QVButton>> serviceButtons_;
  // Reading a missing service with operator[] gives false, that is off, and adds the entry. A
  // const method such as serviceButtonImageName cannot use operator[] and has to look the service
  // up with find or at.
  std::map<SharingService, bool> buttonsOn_;
  QPointer<appkit::TextField> infoTextField_;
  QPointer<kit::QVButton> resolutionComboBox_;
  QPointer<kit::LXDialogButton> buttonUpload_;
  QPointer<kit::LXDialogButton> buttonLogOut_;
  QPointer<kit::LXDialogButton> buttonBack_;
  // The stored choice is a position in this list, so reordering or shortening the list changes
  // what a saved number stands for; storedResolutionIndex gives no value when the number falls
  // outside.
  std::vector<graphics::Size> possibleResolutions_;
  QPointer<kit::QVLXPopoverView> resolutionPopoverView_;
  // Kept apart from resolutionPopoverView_, which can turn null on its own when the pop-over is
  // destroyed, so the two have to be updated together.
  bool isResolutionPopUpActive_ = false;
  std::unique_ptr<kit::LXDialog> currentDialog_;
  // Members are destroyed in reverse order, so this controller goes before currentDialog_, and
  // both go before the panels. Keep that order when adding members that refer to one another.
  std::unique_ptr<ProgressViewController> uploadProgressViewController_;
};

} // namespace sharing
