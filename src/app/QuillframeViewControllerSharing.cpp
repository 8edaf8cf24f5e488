// Sharing from the main window: the Share button's pop-over, the File menu's export and
// share items, the copy handed to other programs, and the share window in its in-window
// dialog. A share picked while an effect or preset is previewed renders it at full size
// first and shares the rendered picture, never the unrendered one.
#include "app/QuillframeViewController.h"

#include "app/LXDocumentController.h"
#include "app/SmugMugUploadHooks.h"
#include "kit/QVButton.h"
#include "platform/foundation/PrivateTempFolder.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/services/QVSLocalization.h"
#include "platform/services/QVStatistics.h"
#include "platform/services/VAZozuvadAzazi.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QUrl>

#include <filesystem>

namespace {

constexpr const char* kMenuTagProperty = "lumiTag";
constexpr appkit::Size kSharingDialogSize{650, 800};
constexpr appkit::Size kSmallerSharingDialogSize{650, 650};
constexpr double kSmallerLayoutReduction = 150;
constexpr double kSmallerLayoutInfoLift = 75;

using services::localized;

QuillframeViewController* currentController() {
  return LXDocumentController::sharedDocumentController().currentDocumentController();
}

std::function<bool(const std::string&)>& exportedFileOpener() {
  static std::function<bool(const std::string&)> opener;
  return opener;
}

QAction* itemWithTag(QMenu& menu, int tag) {
  for (QAction* item : menu.actions())
    if (item->property(kMenuTagProperty).toInt() == tag) return item;
  return nullptr;
}

// The share dialog's close button, kept apart from the window's other dialogs.
class SharingDialogCloser : public kit::LXDialogDelegate {
public:
  explicit SharingDialogCloser(std::function<void()> close) : close_(std::move(close)) {}
  void destructiveButtonClickInDialog(kit::LXDialog&) override { close_(); }

private:
  std::function<void()> close_;
};

class SharingWindowOwner : public kit::QVWindowControllerDelegate {
public:
  explicit SharingWindowOwner(std::function<foundation::Dictionary()> properties)
      : properties_(std::move(properties)) {}
  foundation::Dictionary sharedImageProperties() override { return properties_(); }

private:
  std::function<foundation::Dictionary()> properties_;
};

} // namespace

// ---- share targets -----------------------------------------------------------------------------

const std::vector<QuillframeViewController::ShareEntry>& QuillframeViewController::shareEntries() {
  if (!shareEntries_.empty()) return shareEntries_;
  using Service = app::ShareWindow::Service;
  // The desktop services stand for the system's own: they get the picture itself, which is
  // why a previewed effect is rendered for them first.
  auto service = [this](const char* title, Service which) {
    return std::make_shared<app::QVSharingService>(
        title, title, [this, which](const std::vector<ImagePtr>& items) {
          showSharingWindowWithImage(items.front());
          if (!sharingController_) return false;
          appkit::performAfter(*this, "pressShareButton", 0, [this, which] {
            if (sharingController_) sharingController_->pressServiceButton(which);
          });
          return true;
        });
  };
  // E-mail and Tumblr open their panels by identifier; they too wait for a previewed effect.
  shareEntries_ = {
      {"E-mail", kSharingMailIdentifier, service("E-mail", Service::Mail)},
      {"Twitter", "", service("Twitter", Service::Twitter)},
      {"Facebook", "", service("Facebook", Service::Facebook)},
      {"Tumblr", kSharingTumblrIdentifier, service("Tumblr", Service::Tumblr)},
      {"Flickr", "", service("Flickr", Service::Flickr)},
      {"SmugMug", "",
       std::make_shared<app::QVSharingService>(kSmugMugIdentifier, kSmugMugIdentifier,
                                               [this](const std::vector<ImagePtr>& items) {
                                                 return showSmugMugWindowWithImage(items.front());
                                               })}};
  return shareEntries_;
}

bool QuillframeViewController::showSmugMugWindowWithImage(ImagePtr image) {
  if (!image || !outlets_.contentView) return false;
  std::string name = std::filesystem::path(saveRoad_.representedFilename()).stem().string();
  if (name.empty()) name = window()->title();
  if (!app::SmugMugUploadHooks::smugMugInWindow(*outlets_.contentView, std::move(image), name,
                                                kSmugMugAPIKey, kSmugMugAPISecret))
    return false;
  services::QVStatistics::shareTo("16");
  return true;
}

void QuillframeViewController::sharingItemClicked(const ShareEntry& entry) {
  // Not while a dialog (an apply's progress, the share window itself) holds the window.
  if (!_image || lxDialogSharing || _isDisabledInteraction) return;
  // What is shared is what the user sees: a previewed effect or preset is applied first.
  if (entry.service && needApplyCurrentPostProcessOrPreset()) {
    _serviceToRunAfterProcess = entry.service;
    generateImageForShownChanges();
    return;
  }
  if (entry.service && entry.identifier.empty()) {
    _serviceToRunAfterProcess = entry.service;
    runServiceAfterProcess(_image, false);
    return;
  }
  showSharingWindow();
  std::optional<app::ShareWindow::Service> panel;
  if (entry.identifier == kSharingMailIdentifier) panel = app::ShareWindow::Service::Mail;
  if (entry.identifier == kSharingTumblrIdentifier) panel = app::ShareWindow::Service::Tumblr;
  if (!panel) return;
  appkit::performAfter(*this, "pressShareButton", 0, [this, which = *panel] {
    if (sharingController_) sharingController_->pressServiceButton(which);
  });
}

void QuillframeViewController::runServiceAfterProcess(const ImagePtr& result, bool isPreview) {
  if (!_serviceToRunAfterProcess || !result || isPreview) return;
  std::shared_ptr<app::QVSharingService> service = std::move(_serviceToRunAfterProcess);
  // After the apply that produced `result` has finished its own steps.
  appkit::performAfter(*this, "shareAfterProcess", 0, [this, service, result] {
    service->setDelegate([this](app::QVSharingService& done, bool) {
      done.setDelegate(nullptr);
      window()->activateWindow();
    });
    service->performWithItems({result});
  });
}

// ---- the Share button and its pop-over ----------------------------------------------------------

app::QVShareViewController& QuillframeViewController::shareViewController() {
  if (!_shareViewController) {
    _shareViewController = std::make_unique<app::QVShareViewController>();
    std::vector<std::string> titles;
    for (const ShareEntry& entry : shareEntries())
      titles.push_back(localized(entry.title));
    _shareViewController->setTargets(titles);
    _shareViewController->setChooseHandler([this](size_t index) {
      if (index < shareEntries().size()) sharingItemClicked(shareEntries()[index]);
    });
    _shareViewController->setCloseHandler([this] {
      if (outlets_.shareButton) outlets_.shareButton->setState(0);
    });
  }
  return *_shareViewController;
}

void QuillframeViewController::buttonShareClick() {
  if (!_image || !outlets_.shareButton) return;
  services::QVStatistics::sharingWindowDidOpen();
  app::QVShareViewController& popover = shareViewController();
  popover.showFromView(*outlets_.shareButton, *outlets_.contentView);
  outlets_.shareButton->setState(popover.isShown() ? 1 : 0);
}

// ---- File menu ----------------------------------------------------------------------------------

QMenu* QuillframeViewController::fileMenu() {
  QMenu* main = LXDocumentController::sharedDocumentController().mainMenu();
  for (QAction* item : main->actions())
    if (item->menu() && item->text() == "File") return item->menu();
  return nullptr;
}

void QuillframeViewController::createSharingMenu() {
  QMenu* file = fileMenu();
  if (!file) return;
  // The items serve whichever main window is current, so they are made once per process.
  QAction* exportItem = itemWithTag(*file, kExportMenuItemTag);
  if (!exportItem) {
    QAction* before = nullptr;
    const QList<QAction*> items = file->actions();
    for (qsizetype i = 0; i + 1 < items.size(); ++i)
      if (items[i]->menu() && items[i]->text() == "Export") before = items[i + 1];
    exportItem =
        new QAction(QString::fromStdString(localized("Open Copy in Default Application")), file);
    exportItem->setProperty(kMenuTagProperty, kExportMenuItemTag);
    exportItem->setObjectName("exportMenuItemClick");
    QObject::connect(exportItem, &QAction::triggered, file, [] {
      if (auto* controller = currentController()) controller->exportMenuItemClick();
    });
    file->insertAction(before, exportItem);
  }
  QAction* shareItem = itemWithTag(*file, kShareMenuItemTag);
  if (handOff_.isPluginMode()) {
    // The host takes the picture back: nothing is shared from here.
    if (shareItem) {
      file->removeAction(shareItem);
      shareItem->deleteLater();
    }
    return;
  }
  if (shareItem) return;
  auto* share = new QMenu(QString::fromStdString(localized("Share")), file);
  for (size_t i = 0; i < shareEntries().size(); ++i) {
    share->addAction(QString::fromStdString(localized(shareEntries()[i].title)), file, [i] {
      QuillframeViewController* controller = currentController();
      if (controller && i < controller->shareEntries().size())
        controller->sharingItemClicked(controller->shareEntries()[i]);
    });
  }
  share->menuAction()->setProperty(kMenuTagProperty, kShareMenuItemTag);
  share->menuAction()->setObjectName("sharingItemClicked");
  const QList<QAction*> items = file->actions();
  const qsizetype at = items.indexOf(exportItem);
  file->insertMenu(at + 1 < items.size() ? items[at + 1] : nullptr, share);
}

// ---- files for other programs -------------------------------------------------------------------

bool QuillframeViewController::saveImageURLTypeProperties(const ImagePtr& image,
                                                          const std::string& path,
                                                          const std::string& type,
                                                          const foundation::Value& properties) {
  graphics::ImageRef bitmap = image ? image->CGImage() : nullptr;
  if (!bitmap) return false;
  // A copy for another program: the chosen type with all of the photo it can hold.
  if (!saveRoad_.write(bitmap, path, type, properties, false, nullptr)) {
    beginAlertSheet("Image cannot be saved", "", {"OK"}, nullptr);
    return false;
  }
  services::QVStatistics::imageWasSaved();
  return true;
}

std::vector<std::string> QuillframeViewController::prepareSharedImages() {
  if (!_image) return {};
  // A folder of its own keeps the file's plain name unique and private.
  const std::filesystem::path folder = foundation::PrivateTempFolder::createUniqueFolder("share");
  if (folder.empty()) return {};
  std::string name = std::filesystem::path(saveRoad_.representedFilename()).stem().string();
  if (name.empty()) name = window()->title();
  if (name.empty() || name.find('/') != std::string::npos) name = "Untitled";
  const std::string path = (folder / (name + "_edit.tiff")).string();
  if (!saveImageURLTypeProperties(_image, path, imageio::kTypeTIFF, _imageProperties)) return {};
  return {path};
}

void QuillframeViewController::setExportedFileOpener(
    std::function<bool(const std::string&)> opener) {
  exportedFileOpener() = std::move(opener);
}

void QuillframeViewController::exportMenuItemClick() {
  if (_isDisabledInteraction || !_image) return;
  // The copy carries what the canvas shows: a previewed look or painted mask is applied first.
  if (applyFirstThen([this] { exportMenuItemClick(); })) return;
  for (const std::string& path : prepareSharedImages()) {
    if (exportedFileOpener()) {
      exportedFileOpener()(path);
    } else {
      QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    }
  }
}

// ---- the share window
// -----------------------------------------------------------------------------

foundation::Dictionary QuillframeViewController::sharedImageProperties() const {
  const foundation::Dictionary* properties = _imageProperties.asDictionary();
  return properties ? *properties : foundation::Dictionary{};
}

void QuillframeViewController::showSharingWindow() {
  showSharingWindowWithImage(_image);
}

void QuillframeViewController::showSharingWindowWithImage(ImagePtr image) {
  if (!image || sharingController_) return;
  if (!sharingWindowDelegate_)
    sharingWindowDelegate_ =
        std::make_unique<SharingWindowOwner>([this] { return sharedImageProperties(); });
  std::unique_ptr<app::ShareWindow> share =
      app::ShareWindowHooks::makeShareWindow(std::move(image), sharingWindowDelegate_.get());
  if (!share) return;
  // The window keeps its size while the share window is up.
  sharingSavedMinimumSize_ = window()->minimumSize();
  sharingSavedMaximumSize_ = window()->maximumSize();
  window()->setFixedSize(window()->size());

  appkit::View* shareView = share->shareView();
  const bool smaller = services::VAZozuvadAzazi::needsToShowSmallerSharings();
  if (smaller) {
    appkit::Size size = shareView->frame().size;
    shareView->setFrameSize({size.width, size.height - kSmallerLayoutReduction});
    if (appkit::View* info = share->infoTextField()) {
      appkit::Point origin = info->frame().origin;
      info->setFrameOrigin({origin.x, origin.y + kSmallerLayoutInfoLift});
    }
  }
  if (!sharingDialogDelegate_)
    sharingDialogDelegate_ =
        std::make_unique<SharingDialogCloser>([this] { closeSharingWindow(); });
  lxDialogSharing = std::make_unique<kit::LXDialog>(kit::LXDialog::StyleCloseOnly);
  lxDialogSharing->setDelegate(sharingDialogDelegate_.get());
  lxDialogSharing->setDialogSize(smaller ? kSmallerSharingDialogSize : kSharingDialogSize);
  lxDialogSharing->showInView(*outlets_.contentView, localized("Sharing"));
  lxDialogSharing->addSubview(shareView);
  shareView->setFrameOrigin({0, 0});
  // The close button stays above the share view, which covers the whole panel.
  lxDialogSharing->addSubview(lxDialogSharing->closeButton());
  sharingController_ = std::move(share);
}

void QuillframeViewController::closeSharingWindow() {
  if (!lxDialogSharing && !sharingController_) return;
  window()->setMinimumSize(sharingSavedMinimumSize_);
  window()->setMaximumSize(sharingSavedMaximumSize_);
  // The share window (and its open panel) goes now; the dialog, whose close button may be
  // the caller, on the next pass.
  sharingController_.reset();
  std::shared_ptr<kit::LXDialog> dialog = std::move(lxDialogSharing);
  if (dialog) {
    dialog->setDelegate(nullptr);
    dialog->hideDialogWithoutAnimation();
    appkit::performAfter(*this, "releaseSharingDialog", 0, [dialog] {});
  }
}
