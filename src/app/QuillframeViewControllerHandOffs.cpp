// The window's hand-offs that do not go through sharing: plug-in mode's Apply and Cancel,
// batch processing, the media library, and the small menu commands (about,
// acknowledgements, support, the store pages, plug-in installation).
#include "app/QuillframeViewController.h"

#include "app/BatchWindowController.h"
#include "app/LXDocumentController.h"
#include "app/MediaLibraryPanel.h"
#include "app/PhotoFile.h"
#include "app/QVSAboutWindow.h"
#include "app/QVWorkspace.h"
#include "engine/DetachedRender.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "kit/AcknowledgementsWindowController.h"
#include "kit/DeploymentPages.h"
#include "kit/QVButton.h"
#include "platform/foundation/UndoManager.h"
#include "platform/imageio/ImageSource.h"
#include "platform/services/QVSLocalization.h"
#include "platform/services/QVSPluginsInstallWindow.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>

#include <cstdio>
#include <string_view>

namespace {

using services::localized;

PostProcessesManager& engine() {
  return PostProcessesManager::sharedPostProcessesManager();
}

// Releases a secondary window's controller once its window has closed.
class WindowReleaser : public kit::QVWindowControllerDelegate {
public:
  explicit WindowReleaser(std::function<void()> release) : release_(std::move(release)) {}
  void qvWindowControllerWantsRelease(appkit::WindowController&, bool) override { release_(); }

private:
  std::function<void()> release_;
};

WindowReleaser* acknowledgementsReleaser(std::function<void()> release) {
  static std::unique_ptr<WindowReleaser> releaser;
  releaser = std::make_unique<WindowReleaser>(std::move(release));
  return releaser.get();
}

} // namespace

// ---- plug-in mode ------------------------------------------------------------------------------

void QuillframeViewController::setUpPluginMode() {
  outlets_.applyPluginButton->setAction([this](appkit::Control&) { applyPlugin(); });
  outlets_.cancelPluginButton->setAction([this](appkit::Control&) { cancelPlugin(); });
  handOff_.installPresetWriter();
}

// The session ends as applied only once the edit is written whole into the host's file; a
// failed write leaves the window open (the user may retry or cancel) and a later close
// cancels. With no step applied nothing is handed back: the host keeps its file as it came,
// not the working copy of a reduced photo.
void QuillframeViewController::applyPlugin() {
  if (!_image || applyFirstThen([this] { applyPlugin(); })) return;
  if (!hasUnsavedWork()) {
    cancelPlugin();
    return;
  }
  if (handOff_.hostEnded()) {
    askToKeepWorkTheHostLetGo();
    return;
  }
  if (!saveImageAtPath(handOff_.savePath(), app::PhotoFile::handBackType(saveRoad_.imageUTType()),
                       _imageProperties, true))
    return;
  // A host that gets no preset would record an action that cannot replay the edit: the user
  // hears why the edit is cancelled before the window goes.
  std::string reason;
  if (!handOff_.recordAppliedPreset(&reason)) {
    beginAlertSheet("The looks cannot be recorded for the host application.",
                    reason + "\n\nThe edit is cancelled: the host keeps its photo as it was.",
                    {"OK"}, [this](int) { cancelPlugin(); });
    return;
  }
  handOff_.setApplied(true);
  close();
}

void QuillframeViewController::cancelPlugin() {
  handOff_.setApplied(false);
  close();
}

bool QuillframeViewController::hasUnsavedWork() const {
  return _image && (edited_ || (_undoManager && _undoManager->canUndo()));
}

void QuillframeViewController::hostEndedEdit() {
  if (!handOff_.isPluginMode() || handOff_.hostEnded()) return;
  handOff_.setHostEnded();
  recordPendingChanges();
  if (!hasUnsavedWork()) {
    cancelPlugin();
    return;
  }
  askToKeepWorkTheHostLetGo();
}

// The edit cannot go back to the host any more: kept, it goes to a file of the user's
// choosing (the session then ends as cancelled), or it is dropped.
void QuillframeViewController::askToKeepWorkTheHostLetGo() {
  beginAlertSheet("The application that started this edit has ended it.",
                  "Your changes can no longer go back to it. Save them as a new file, or close "
                  "without them.",
                  {"Save As...", "Don't Save"}, [this](int answer) {
                    if (answer != 0) {
                      cancelPlugin();
                      return;
                    }
                    saveRoad_.setContinuationAfterSaving(Continuation::Close);
                    saveImage();
                  });
}

bool QuillframeViewController::writeAppliedPresetToPath(const std::string& path) {
  return app::HandOffState::writeAppliedPresetToPath(path);
}

// ---- the photo library's extension ------------------------------------------------------------

// Hosted, only the library's Done writes: nothing may open an unhosted window of the
// application's on the library's photo (nor any other) beside the hosted editor.
void QuillframeViewController::setHostedInExtension(bool hosted) {
  handOff_.setHostedInExtension(hosted);
  if (hosted) LXDocumentController::sharedDocumentController().setEditorHosted(true);
}

// ---- batch processing --------------------------------------------------------------------------

app::BatchWindowController* QuillframeViewController::batchWindowController() const {
  return batchWindowController_.get();
}

void QuillframeViewController::batchProcessingButtonPressed() {
  if (batchWindowController_) {
    batchWindowController_->window()->raise();
    return;
  }
  if (!selectedPostProcess() && !selectedPreset()) {
    beginAlertSheet("To launch batch processing, select a photo effect first from the bottom "
                    "toolbar. But don't click Apply.",
                    "", {"OK"}, nullptr);
    return;
  }
  // The look and its settings are taken now, on the main thread; the batch's workers never
  // read the selection, which may change once the batch is over. Each file renders with
  // effect objects and a working image of its own, beside the others and the editor's.
  auto look = selectedPreset() ? std::make_shared<const DetachedRender>(engine(), *selectedPreset())
                               : std::make_shared<const DetachedRender>(*selectedPostProcess());
  engine().cancelGeneratingImage();
  engine().setGeneratingOn(false);
  app::BatchImageProcessBlock block = [look](const app::BatchImageRequest& request) -> ImagePtr {
    ImagePtr image = croppedImageFromUrl(request.url, request.size, request.isThumbnail);
    if (!image || !request.shouldProcess) return image;
    return look->render(std::move(image));
  };
  batchWindowController_ = std::make_unique<app::BatchWindowController>(window(), block);
  batchWindowController_->setFileRender(
      [look](StreamedPhoto& photo, const std::string& output, const std::string& type,
             const foundation::Value& properties, foundation::Error* error) {
        return look->renderInto(photo, output, type, properties, error);
      });
  batchWindowController_->showWithCloseHandler([this] {
    appkit::performAfter(*this, "batchWindowDidClose", 0, [this] { batchWindowDidClose(); });
  });
}

void QuillframeViewController::batchWindowDidClose() {
  batchWindowController_.reset();
  engine().cancelGeneratingImage();
  engine().setGeneratingOn(true);
  if (selectedPreset())
    engine().pushPresetForGenerating(selectedPreset());
  else if (selectedPostProcess())
    engine().pushEffectForGenerating(selectedPostProcess());
}

// ---- media library -----------------------------------------------------------------------------

app::MediaLibraryPanel* QuillframeViewController::mediaLibraryPanel() const {
  return mediaLibraryPanel_.get();
}

void QuillframeViewController::importFromIMediaMenuItemClick() {
  if (!mediaLibraryPanel_) {
    mediaLibraryPanel_ =
        std::make_unique<app::MediaLibraryPanel>(window(), [this](const std::string& path) {
          return libraryControllerDidDoubleClickSelectedObject(path);
        });
  }
  if (mediaLibraryPanel_->isVisible()) {
    mediaLibraryPanel_->hide();
    return;
  }
  mediaLibraryPanel_->setFolders(app::MediaLibraryPanel::defaultFolders());
  mediaLibraryPanel_->show();
}

bool QuillframeViewController::libraryControllerDidDoubleClickSelectedObject(
    const std::string& path) {
  auto source = imageio::ImageSource::createWithPath(path);
  foundation::Value properties = source ? source->propertiesAtIndex(0) : foundation::Value();
  const foundation::Value* width = properties.get("PixelWidth");
  const foundation::Value* height = properties.get("PixelHeight");
  if (!width || !height || width->toDouble() <= 0 || height->toDouble() <= 0) return false;
  // Opened with its file, so its metadata comes along and a later Save knows its type.
  openWithSavingCurrentImageURL(path);
  return true;
}

// ---- small menu commands -----------------------------------------------------------------------

void QuillframeViewController::aboutMenuItemClick() {
  app::QVSAboutWindow::showInWindow(window(), [this] { acknowledgementsMenuItemClick(); });
}

kit::AcknowledgementsWindowController*
QuillframeViewController::acknowledgementsWindowController() const {
  return _acknowledgementsWindowController.get();
}

void QuillframeViewController::acknowledgementsMenuItemClick() {
  if (!_acknowledgementsWindowController) {
    _acknowledgementsWindowController = std::make_unique<kit::AcknowledgementsWindowController>();
    _acknowledgementsWindowController->setDelegate(acknowledgementsReleaser([this] {
      if (!_acknowledgementsWindowController) return;
      _acknowledgementsWindowController->setDelegate(nullptr);
      // Released from inside the window's own close: destroyed once that call returned.
      std::shared_ptr<kit::AcknowledgementsWindowController> released(
          std::move(_acknowledgementsWindowController));
      foundation::MainThread::perform([released] {});
    }));
  }
  if (!_acknowledgementsWindowController->window()->isVisible())
    centreOverWindow(*_acknowledgementsWindowController->window());
  _acknowledgementsWindowController->showWindow();
}

void QuillframeViewController::supportMenuItemClick() {
  openWebPage(kit::DeploymentPages::address(kit::DeploymentPages::CustomerSupport).value_or(""));
}

void QuillframeViewController::lumiscopeForIPhone() {
  openWebPage(kit::DeploymentPages::address(kit::DeploymentPages::IPhoneStore).value_or(""));
}

void QuillframeViewController::lumiscopeForIPad() {
  openWebPage(kit::DeploymentPages::address(kit::DeploymentPages::IPadStore).value_or(""));
}

void QuillframeViewController::openWebPage(const std::string& address) {
  if (address.empty()) {
    beginAlertSheet(kit::DeploymentPages::unconfiguredMessage(), "", {"OK"}, nullptr);
    return;
  }
  if (app::QVWorkspace::openURL(address)) return;
  beginAlertSheet("No web browser could open the page.",
                  localized("Open this address in a browser:") + " " + address, {"OK"}, nullptr);
}

void QuillframeViewController::centreOverWindow(QWidget& secondary) {
  if (!isWindowLoaded()) return;
  const QRect main = window()->frameGeometry();
  QRect placed = secondary.frameGeometry();
  placed.moveCenter(main.center());
  secondary.move(placed.topLeft());
}

void QuillframeViewController::installPlugins() {
  auto result = services::QVSPluginsInstallWindow::installPlugins();
  std::string message;
  std::string details;
  const bool installed = !result.installed.empty() && result.error.empty();
  if (result.installed.empty() && result.error.empty()) {
    message = localized("No host plug-ins are built with this copy of Lumiscope Pro.");
    details = localized("Build them, or install a package that includes them, then try again.");
  } else if (!result.error.empty()) {
    message = localized("The plug-ins could not all be installed.");
    details = result.error;
  } else {
    message = localized("The plug-ins are installed.");
    details = localized("They were copied to") + " " + result.folder + ". " +
              localized("Point the host application's plug-in folder there.");
  }
  QMessageBox* alert = beginAlertSheet(message, details, {"OK"}, nullptr);
  if (installed) alert->setIcon(QMessageBox::Information);
}

// ---- menu items --------------------------------------------------------------------------------

// A link item shows only while the installation names its page: a link to nowhere is no help.
void QuillframeViewController::showOnlyWithItsPage(QMenu& menu, QAction& item) {
  static const std::map<std::string, kit::DeploymentPages::Page> pages{
      {"supportMenuItemClick", kit::DeploymentPages::CustomerSupport},
      {"lumiscopeForIPhone", kit::DeploymentPages::IPhoneStore},
      {"lumiscopeForIPad", kit::DeploymentPages::IPadStore}};
  const auto found = pages.find(item.objectName().toStdString());
  if (found == pages.end()) return;
  const kit::DeploymentPages::Page page = found->second;
  auto follow = [&item, page] { item.setVisible(kit::DeploymentPages::address(page).has_value()); };
  follow();
  QObject::connect(&menu, &QMenu::aboutToShow, &item, follow);
}

void QuillframeViewController::setUpHandOffs() {
  if (handOff_.isPluginMode()) setUpPluginMode();
  // Inside the photo library only its Done writes, and only where the library says: a Save
  // would put the look into the library's photo, past the library's Cancel.
  if (handOff_.isHostedInExtension()) {
    outlets_.saveButton->setHidden(true);
    if (outlets_.openView) outlets_.openView->setHidden(true);
  }
  struct Item {
    const char* menu;
    const char* title;
    const char* action;
    std::function<void()> perform;
    bool first;
  };
  const std::vector<Item> items{
      {"Lumiscope Pro", "About Lumiscope Pro", "aboutMenuItemClick",
       [this] { aboutMenuItemClick(); }, true},
      {"Lumiscope Pro", "Acknowledgements", "acknowledgementsMenuItemClick",
       [this] { acknowledgementsMenuItemClick(); }, false},
      {"File", "Batch Processing...", "batchProcessingButtonPressed",
       [this] { batchProcessingButtonPressed(); }, false},
      {"File", "Media Library...", "importFromIMediaMenuItemClick",
       [this] { importFromIMediaMenuItemClick(); }, false},
      {"Help", "Lumiscope Pro Support", "supportMenuItemClick", [this] { supportMenuItemClick(); },
       false},
      {"Help", "Lumiscope for iPhone", "lumiscopeForIPhone", [this] { lumiscopeForIPhone(); },
       false},
      {"Help", "Lumiscope for iPad", "lumiscopeForIPad", [this] { lumiscopeForIPad(); }, false}};
  QMenu* mainMenu = LXDocumentController::sharedDocumentController().mainMenu();
  auto menuTitled = [mainMenu](const QString& title) -> QMenu* {
    for (QAction* item : mainMenu->actions())
      if (item->menu() && item->text() == title) return item->menu();
    return nullptr;
  };
  for (const Item& entry : items) {
    // The media-library browser is not part of the editing extension.
    if (handOff_.isHostedInExtension() &&
        std::string_view(entry.action) == "importFromIMediaMenuItemClick")
      continue;
    QMenu* menu = menuTitled(entry.menu);
    if (!menu) continue;
    auto* item = new QAction(QString::fromUtf8(entry.title), menuContext_.get());
    item->setObjectName(entry.action);
    std::string action = entry.action;
    QObject::connect(item, &QAction::triggered, menuContext_.get(),
                     [this, action, perform = entry.perform] {
                       if (validateUserInterfaceItem(action)) perform();
                     });
    QList<QAction*> existing = menu->actions();
    if (entry.first && !existing.isEmpty())
      menu->insertAction(existing.front(), item);
    else
      menu->addAction(item);
    showOnlyWithItsPage(*menu, *item);
  }
  if (QAction* install = LXDocumentController::sharedDocumentController().installPluginsMenuItem())
    QObject::connect(install, &QAction::triggered, menuContext_.get(),
                     [this] { installPlugins(); });
}
