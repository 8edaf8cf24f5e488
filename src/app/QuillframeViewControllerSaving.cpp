// Saving and export: Save in place, Save As with the export options, the plug-in save,
// handing the photo to other applications, the end of the window's life, and the presets
// backup.
#include "app/LXDocumentController.h"
#include "app/QuillframeViewController.h"

#include "kit/DeploymentPages.h"

#include "app/ExportController.h"
#include "app/PhotoFile.h"
#include "app/QVExportOptionsView.h"
#include "app/QVFileDialogSavePanel.h"
#include "app/QVWorkspace.h"
#include "app/SelectPostProcessViewController.h"
#include "engine/CustomPresetsManager.h"
#include "engine/PhotoWriter.h"
#include "engine/PostProcess.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PrivateTempFolder.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/services/QVSLocalization.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace {

using services::localized;

// Fills the "%@" marks of a localised format in order.
std::string formatted(std::string format, const std::vector<std::string>& arguments) {
  size_t from = 0;
  for (const auto& argument : arguments) {
    size_t mark = format.find("%@", from);
    if (mark == std::string::npos) break;
    format.replace(mark, 2, argument);
    from = mark + argument.size();
  }
  return format;
}

graphics::ImageRef bitmapOf(const QuillframeViewController::ImagePtr& image) {
  return image && !image->representations().empty() ? image->representations().front() : nullptr;
}

} // namespace

// ---- apply first -------------------------------------------------------------------------------

bool QuillframeViewController::needApplyCurrentPostProcessOrPreset() const {
  switch (tool()) {
  case ToolEffects:
    return selectedPreset() != nullptr ||
           (selectedPostProcess() && !selectedPostProcess()->isFrame());
  case ToolAdjust:
    // Sliders moved but not applied count too: the canvas shows them.
    return selectedPostProcess() != nullptr || (superFilter() && !isSuperFilterAtDefaults());
  case ToolPainter:
    return true;
  default:
    return false;
  }
}

// The open tool is applied first; `operation` runs again once the result is in.
bool QuillframeViewController::applyFirstThen(std::function<void()> operation) {
  if (!needApplyCurrentPostProcessOrPreset()) return false;
  // In the painter its own Apply comes first, so the render keeps the look where painted.
  if (tool() == ToolPainter) {
    exitFromPainter();
    if (!needApplyCurrentPostProcessOrPreset()) return false;
  }
  setContinueAfterApplyingSelector(std::move(operation));
  generateImageForShownChanges();
  return true;
}

void QuillframeViewController::generateImageForShownChanges() {
  if (tool() == ToolAdjust && !selectedPostProcess())
    applyController_.setSelectedPostProcess(superFilter());
  generateImageForSelectedPostProcessOrPreset();
}

// ---- writing -----------------------------------------------------------------------------------

// The photo's transparency goes back into a file that holds it while the edit keeps the
// photo's size: before it is flattened over the file itself, the user is asked once for the
// photo.
bool QuillframeViewController::confirmFlatteningInPlace() {
  const graphics::ImageRef bitmap = bitmapOf(_image);
  if (!bitmap || !saveRoad_.needsFlatteningConsent(*bitmap)) return true;
  QMessageBox* alert =
      beginAlertSheet("This photo has transparent areas.",
                      "Saving over the file fills them with white. Use Save As to keep the "
                      "original as it is.",
                      {"Save", "Cancel"}, [this](int answer) {
                        if (answer != 0) return;
                        saveRoad_.acceptFlattening();
                        saveMenuItemClick();
                      });
  // Return keeps the file as it is: filling its transparency takes a deliberate click.
  if (auto* cancel = qobject_cast<QPushButton*>(alert->escapeButton()))
    alert->setDefaultButton(cancel);
  return false;
}

// A photo reduced as it was opened would replace the file's full-size original: the user
// is asked once for the photo, with Save As at hand.
bool QuillframeViewController::confirmReplacingReducedPhoto() {
  if (!saveRoad_.needsReplacingConsent()) return true;
  beginAlertSheet("This photo was reduced when it was opened.",
                  "Saving over the file replaces the full-size original with the reduced photo. "
                  "Use Save As to keep the original as it is.",
                  {"Save", "Save As...", "Cancel"}, [this](int answer) {
                    if (answer == 1) saveImage();
                    if (answer != 0) return;
                    saveRoad_.acceptReplacing();
                    saveMenuItemClick();
                  });
  return false;
}

bool QuillframeViewController::hasChangesToSave() const {
  return needSaveDocument() || needApplyCurrentPostProcessOrPreset();
}

// The toolbar button and the menu item alike: a photo whose file holds what the canvas
// shows is not written again, whichever road opened it.
void QuillframeViewController::saveMenuItemClick() {
  // Inside the photo library only Done hands the edit back.
  if (!_image || handOff_.isHostedInExtension()) return;
  // An edit made in this pass (an apply just finished) counts as one.
  recordPendingChanges();
  if (!hasChangesToSave()) return;
  if (!saveRoad_.savesInPlace()) {
    saveImage();
    return;
  }
  if (applyFirstThen([this] { saveMenuItemClick(); })) return;
  if (!confirmFlatteningInPlace() || !confirmReplacingReducedPhoto()) return;
  const std::string& path = saveRoad_.representedFilename();
  if (!PhotoWriter::canWrite(path, saveRoad_.imageUTType())) {
    saveImage();
    return;
  }
  if (graphics::ImageRef bitmap = bitmapOf(_image)) {
    std::string reason, notice;
    // A failed write keeps the edited mark: the changes are not on disk.
    if (!saveRoad_.write(bitmap, path, saveRoad_.imageUTType(), _imageProperties,
                         handOff_.returnsToHost(path), &reason, &notice)) {
      showSaveErrorAlert(reason);
      return;
    }
    showSaveNotice(notice);
  } else {
    std::fprintf(stderr, "*** saveImageToPath - no image\n");
  }
  clearDocumentEdited();
}

void QuillframeViewController::saveCurrentImage() {
  appkit::performAfter(*this, "saveImage", 0, [this] { saveImage(); });
}

void QuillframeViewController::saveImage() {
  if (!_image) {
    saveRoad_.dropWorkAfterSaving(false);
    return;
  }
  if (applyFirstThen([this] { saveImage(); })) return;
  if (handOff_.handsBackToHost()) {
    // Camera raw and types without a writer (a layered document) go back as TIFF.
    saveImageAtPath(handOff_.savePath(), app::PhotoFile::handBackType(saveRoad_.imageUTType()),
                    _imageProperties, true);
    return;
  }
  if (saveRoad_.savePanel()) return; // one Save As panel at a time
  auto savePanel = std::make_shared<app::QVFileDialogSavePanel>(
      window(), saveRoad_.savePanelFolder(), saveRoad_.proposedName());
  saveRoad_.setSavePanel(savePanel);
  auto options = app::QVExportOptionsView::exportOptionsViewWithMetadata(
      _imageProperties, saveRoad_.imageUTType(), 0);
  // TIFF offers its 16-bit depth.
  options->setShowsDepthsSelection(true);
  options->addViewToSavePanel(*savePanel);
  savePanel->setOtherWritableTypes(app::QVExportOptionsView::saveTypes());
  // The panel's dialog owns the view from here on.
  QPointer<app::QVExportOptionsView> view = options.release();
  savePanel->beginSheet([this, view](std::optional<std::string> path) {
    std::shared_ptr<app::QVFileDialogSavePanel> panel = saveRoad_.takeSavePanel();
    if (!path || !view) {
      // A cancelled Save As also drops the work that waited for it (a close, an open).
      saveRoad_.dropWorkAfterSaving(false);
      return;
    }
    // A name typed with another type's extension is written as that type.
    view->selectType(app::QVFileDialogSavePanel::typeForPath(*path));
    std::string type = view->type();
    foundation::Value properties = view->imageProperties();
    if (!confirmFlatteningInCopy(type, [this, path = *path, type, properties] {
          saveImageAtPath(path, type, properties, false);
        }))
      return;
    saveImageAtPath(*path, type, properties, false);
  });
}

// A copy that cannot keep the photo's transparency (a JPEG, or an edit that changed the
// photo's size) says so before it is written; `save` writes it once the user agrees.
bool QuillframeViewController::confirmFlatteningInCopy(const std::string& type,
                                                       std::function<void()> save) {
  const graphics::ImageRef bitmap = bitmapOf(_image);
  if (!bitmap || !saveRoad_.losesTransparency(*bitmap, type)) return true;
  const std::string why = imageio::holdsTransparency(type)
                              ? "The edit changed the photo's size, so saving fills them with "
                                "white."
                              : "This file type cannot hold them, so saving fills them with white.";
  QMessageBox* alert = beginAlertSheet("This photo has transparent areas.", why, {"Save", "Cancel"},
                                       [this, save](int answer) {
                                         if (answer == 0) {
                                           save();
                                           return;
                                         }
                                         saveRoad_.dropWorkAfterSaving(false);
                                       });
  if (auto* cancel = qobject_cast<QPushButton*>(alert->escapeButton()))
    alert->setDefaultButton(cancel);
  return false;
}

bool QuillframeViewController::saveImageAtPath(const std::string& path, const std::string& type,
                                               const foundation::Value& properties, bool silent) {
  const graphics::ImageRef bitmap = bitmapOf(_image);
  const bool keepsTransparency = bitmap && saveRoad_.keepsTransparency(*bitmap, type);
  if (bitmap) {
    std::string reason, notice;
    // The host gets its pixels back in the document's own colours.
    if (!saveRoad_.write(bitmap, path, type, properties, handOff_.returnsToHost(path), &reason,
                         &notice)) {
      saveRoad_.dropWorkAfterSaving(true);
      showSaveErrorAlert(reason);
      return false;
    }
    showSaveNotice(notice);
    if (!silent) addRecentWithURL(path);
  } else {
    std::fprintf(stderr, "*** saveImageToPath - no image\n");
  }
  if (!silent) {
    // The written file becomes the one a later Save rewrites, with its type and the
    // transparency it kept, if any.
    saveRoad_.noteSavedAs(type, keepsTransparency);
    setWindowTitleForFile(path, handOff_.titleFor(std::filesystem::path(path).filename().string()));
    clearDocumentEdited();
  }
  performAfterSaving();
  return true;
}

void QuillframeViewController::performAfterSaving() {
  auto [continuation, exportOperation] = saveRoad_.takeWorkAfterSaving();
  if (continuation != Continuation::None)
    appkit::performAfter(*this, "continuationAfterSaving", 0,
                         [this, continuation] { performContinuation(continuation); });
  if (exportOperation) appkit::performAfter(*this, "exportAfterSaving", 0, exportOperation);
}

void QuillframeViewController::showSaveErrorAlert(const std::string& reason) {
  showSaveAlert(localized("Image cannot be saved"), reason);
}

void QuillframeViewController::showSaveNotice(const std::string& notice) {
  if (!notice.empty())
    showSaveAlert(localized("Image saved without some of its information"), notice);
}

void QuillframeViewController::showSaveAlert(const std::string& title, const std::string& text) {
  auto* alert = new QMessageBox(window());
  alert->setIcon(QMessageBox::Warning);
  alert->setText(QString::fromStdString(title));
  alert->setInformativeText(QString::fromStdString(text));
  alert->setWindowModality(Qt::ApplicationModal);
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setDefaultButton(
      alert->addButton(QString::fromStdString(localized("OK")), QMessageBox::AcceptRole));
  currentAlert_ = alert;
  // show(), not open(): open() would make the alert modal to its window only.
  alert->show();
}

// ---- document state and closing ----------------------------------------------------------------

bool QuillframeViewController::isCurrentSaveDestinationExist() const {
  return saveRoad_.isCurrentSaveDestinationExist();
}

bool QuillframeViewController::needSaveDocument() const {
  return _image && (edited_ || !isCurrentSaveDestinationExist());
}

bool QuillframeViewController::shouldCloseDocument() {
  recordPendingChanges();
  if (!edited_) return true;
  saveDocumentIfUserNeededWithContinueSelector(Continuation::Close);
  return false;
}

void QuillframeViewController::closeDocumentWithSaving() {
  closeModalWindows();
  recordPendingChanges();
  if (needSaveDocument() &&
      !LXDocumentController::sharedDocumentController().noNeedSaveDocument()) {
    saveDocumentIfUserNeededWithContinueSelector(Continuation::Close);
    return;
  }
  close();
}

void QuillframeViewController::closeApplication() {
  if (handOff_.isPluginMode()) {
    handOff_.setApplied(false);
    close();
    return;
  }
  closeDocumentWithSaving();
}

// ---- export to other applications --------------------------------------------------------------

const std::string& QuillframeViewController::exportPath() {
  return saveRoad_.exportPath();
}

void QuillframeViewController::forgetExportPath() {
  saveRoad_.forgetExportPath();
}

void QuillframeViewController::preExportToApplicationWithName(const std::string& name) {
  if (!app::DocumentSaveRoad::isExportTarget(name)) {
    forgetExportPath();
    return;
  }
  preExportWithOperation(name, [this, name] { performExportOperation(name); });
}

// The TIFF copy for the application called `name` (or the file itself, when it is an
// unedited TIFF), then `operation` hands it over.
void QuillframeViewController::preExportWithOperation(const std::string& name,
                                                      std::function<void()> operation) {
  forgetExportPath();
  if (!_image) return;
  // The file itself only while the canvas shows nothing more than it holds.
  if (!needSaveDocument() && !needApplyCurrentPostProcessOrPreset() &&
      saveRoad_.imageUTType() == imageio::kTypeTIFF) {
    saveRoad_.exportFileItself();
    operation();
    return;
  }
  std::string bundleName = foundation::Bundle::mainBundle()
                               .objectForInfoDictionaryKey("CFBundleName")
                               .value_or("Lumiscope Pro");
  std::string message =
      formatted(localized("kStringSaveBeforeExportMessageText"), {bundleName, name});
  std::string information =
      formatted(localized("kStringSaveBeforeExportInformativeText"), {exportPath()});
  beginAlertSheet(message, information, {"OK", "Cancel"},
                  [this, operation = std::move(operation)](int answer) {
                    preExportAlertDidEndWithOperation(answer == 0 ? 1 : 0, operation);
                  });
}

void QuillframeViewController::preExportAlertDidEnd(int answer, const std::string& name) {
  preExportAlertDidEndWithOperation(answer, [this, name] { performExportOperation(name); });
}

void QuillframeViewController::preExportAlertDidEndWithOperation(int answer,
                                                                 std::function<void()> operation) {
  if (answer != 1) {
    forgetExportPath();
    return;
  }
  saveRoad_.setExportAfterSaving(std::move(operation));
  saveExportedImage();
}

// An installed image editor gets the TIFF copy as the export commands make it; a photo
// manager gets a JPEG copy, as the photo libraries do.
void QuillframeViewController::exportToImageApplication(
    const app::QVWorkspace::ImageApplication& application) {
  if (application.photoManager) {
    exportToPhotoManager(application.identifier);
    return;
  }
  preExportWithOperation(application.name, [this, identifier = application.identifier] {
    app::ExportController::exportFile(exportPath(), identifier);
  });
}

void QuillframeViewController::exportToPhotoManager(const std::string& identifier) {
  if (!_image || applyFirstThen([this, identifier] { exportToPhotoManager(identifier); })) return;
  app::ExportController exporter;
  exporter.initWithImage(_image, _imageProperties);
  std::string errorText;
  if (!exporter.exportToApplication(identifier, &errorText) && !errorText.empty())
    beginAlertSheet(errorText, "", {"OK"}, nullptr);
}

void QuillframeViewController::saveExportedImage() {
  if (applyFirstThen([this] { saveExportedImage(); })) return;
  saveImageAtPath(exportPath(), imageio::kTypeTIFF, _imageProperties, true);
}

void QuillframeViewController::performExportOperation(const std::string& name) {
  if (name == kExportDockstrip) {
    if (auto block = saveRoad_.takeDockstripPrepareBlock()) block({exportPath()});
    return;
  }
  std::string identifier = app::DocumentSaveRoad::applicationIdentifierFor(name);
  if (!identifier.empty()) app::ExportController::exportFile(exportPath(), identifier);
}

void QuillframeViewController::exportToPhotoshopItemClick() {
  preExportToApplicationWithName(kExportPhotoshop);
}

void QuillframeViewController::exportToPhotoshopElementsItemClick() {
  preExportToApplicationWithName(kExportPhotoshopElements);
}

void QuillframeViewController::exportToLightroomItemClick() {
  preExportToApplicationWithName(kExportLightroom);
}

std::string QuillframeViewController::availableMendoraIdentifier() {
  return app::DocumentSaveRoad::availableMendoraIdentifier();
}

std::string QuillframeViewController::availableClaritorIdentifier() {
  return app::DocumentSaveRoad::availableClaritorIdentifier();
}

void QuillframeViewController::exportToMendora(const std::string& itemTitle) {
  if (availableMendoraIdentifier().empty())
    offerMissingApplication(itemTitle);
  else
    preExportToApplicationWithName(itemTitle);
}

void QuillframeViewController::exportToClaritor(const std::string& itemTitle) {
  if (availableClaritorIdentifier().empty())
    offerMissingApplication(itemTitle);
  else
    preExportToApplicationWithName(itemTitle);
}

// The installation's store page, when it names one; else the user learns what is missing.
void QuillframeViewController::offerMissingApplication(const std::string& name) {
  if (const auto store = kit::DeploymentPages::address(kit::DeploymentPages::Store))
    app::QVWorkspace::openURL(*store);
  else
    beginAlertSheet(name + " is not installed.", "", {"OK"}, nullptr);
}

void QuillframeViewController::prepareImageForDockstrip(
    std::function<void(const std::vector<std::string>&)> completion) {
  saveRoad_.setDockstripPrepareBlock(std::move(completion));
  preExportToApplicationWithName(kExportDockstrip);
}

// ---- photo libraries ---------------------------------------------------------------------------

void QuillframeViewController::exportToIPhotoItemClick() {
  if (!_image || applyFirstThen([this] { exportToIPhotoItemClick(); })) return;
  app::ExportController exporter;
  exporter.initWithImage(_image, _imageProperties);
  std::string errorText;
  if (!exporter.exportToIPhoto(&errorText) && !errorText.empty())
    beginAlertSheet(errorText, "", {"OK"}, nullptr);
}

void QuillframeViewController::exportToApertureItemClick() {
  if (!_image || applyFirstThen([this] { exportToApertureItemClick(); })) return;
  app::ExportController exporter;
  exporter.initWithImage(_image, _imageProperties);
  std::string errorText;
  if (!exporter.exportToAperture(&errorText) && !errorText.empty())
    beginAlertSheet(errorText, "", {"OK"}, nullptr);
}

// ---- review prompt -----------------------------------------------------------------------------

void QuillframeViewController::showWriteReviewAlert() {
  if (_reviewAppViewController || !isWindowLoaded()) return;
  if (!kit::QVReviewAppViewController::isAvailable()) {
    beginAlertSheet(kit::DeploymentPages::unconfiguredMessage(), "", {"OK"}, nullptr);
    return;
  }
  setDisabledInteractions(true);
  _reviewAppViewController = std::make_unique<kit::QVReviewAppViewController>();
  _reviewAppViewController->setDelegate(this);
  appkit::View* overlay = _reviewAppViewController->view();
  appkit::View* content = contentView();
  overlay->setFrame({0, 0, content->frame().size.width, content->frame().size.height});
  overlay->setAutoresizingMask(appkit::ViewWidthSizable | appkit::ViewHeightSizable);
  content->addSubview(overlay);
}

void QuillframeViewController::finishReviewPrompt(bool isCanceled) {
  if (isCanceled) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setBool(true, kNeverShowReviewKey);
    defaults.synchronize();
  }
  // The prompt's own button is the caller: it goes on the next pass.
  std::shared_ptr<kit::QVReviewAppViewController> prompt = std::move(_reviewAppViewController);
  prompt->setDelegate(nullptr);
  prompt->view()->removeFromSuperview();
  appkit::performAfter(*this, "releaseReviewPrompt", 0, [prompt] {});
  setDisabledInteractions(false);
}

// ---- presets backup ----------------------------------------------------------------------------

QFileDialog* QuillframeViewController::currentPresetsPanel() const {
  return presetsPanel_.data();
}

void QuillframeViewController::backupPresetsClick() {
  runPresetsPanel(true);
}

void QuillframeViewController::restorePresetsClick() {
  runPresetsPanel(false);
}

void QuillframeViewController::runPresetsPanel(bool saving) {
  if (presetsPanel_) return;
  auto* panel = new QFileDialog(window(), saving ? "Back Up Presets" : "Restore Presets");
  panel->setOption(QFileDialog::DontUseNativeDialog);
  panel->setAttribute(Qt::WA_DeleteOnClose);
  panel->setNameFilter("Presets backup (*.backup)");
  if (saving) {
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setDefaultSuffix("backup");
    panel->selectFile(kPresetsBackupName);
  } else {
    panel->setFileMode(QFileDialog::ExistingFile);
  }
  QObject::connect(panel, &QFileDialog::fileSelected, panel, [this, saving](const QString& file) {
    std::string path = file.toStdString();
    auto& presets = CustomPresetsManager::sharedCustomPresetsManager();
    if (saving) {
      foundation::Error error;
      if (!presets.savePresetsAtPaht(path, &error))
        beginAlertSheet("kStringCantBackupPresetsAlertText", error.message, {"OK"}, nullptr);
      return;
    }
    if (presets.presetsCount() == 0) {
      restorePresetsWithURL(path);
      return;
    }
    presetsBackupToRestore_ = path;
    appkit::performAfter(*this, "showReplacingPresetsAlert", 0,
                         [this] { showReplacingPresetsAlert(); });
  });
  presetsPanel_ = panel;
  panel->open();
}

void QuillframeViewController::showReplacingPresetsAlert() {
  beginAlertSheet("kStringReplacingPresetsAlertText", "kStringReplacingPresetsAlertAdditionalText",
                  {"Replace...", "Cancel"}, [this](int answer) {
                    std::optional<std::string> path = std::move(presetsBackupToRestore_);
                    presetsBackupToRestore_.reset();
                    if (answer == 0 && path) restorePresetsWithURL(*path);
                  });
}

void QuillframeViewController::restorePresetsWithURL(const std::string& path) {
  foundation::Error error;
  // A damaged or foreign file changes nothing; the user is told rather than left guessing.
  if (!CustomPresetsManager::sharedCustomPresetsManager().restorePresetsFromPath(path, &error)) {
    beginAlertSheet("kStringCantRestorePresetsAlertText", "kStringCantRestorePresetsAlertInfo",
                    {"OK"}, nullptr);
    return;
  }
  if (_selectPostProcessViewController) _selectPostProcessViewController->reloadEffectsTableView();
}
