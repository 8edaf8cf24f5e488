#pragma once

#include "app/ApplyController.h"
#include "app/DocumentEditor.h"
#include "app/DocumentSaveRoad.h"
#include "app/FilterToolbarViewController.h"
#include "app/HandOffState.h"
#include "app/MyDocumentWindow.h"
#include "app/PreferencesWindowController.h"
#include "app/ProgressViewController.h"
#include "app/QVExifViewController.h"
#include "app/QVShareViewController.h"
#include "app/QVSharingService.h"
#include "app/QVWorkspace.h"
#include "app/SelectPostProcessViewController.h"
#include "app/SelectPostProcessViewControllerOwner.h"
#include "app/ShareWindowHooks.h"
#include "app/SuperFilterToolbarViewController.h"
#include "app/ToolState.h"
#include "canvas/CIMicroPaintView.h"
#include "canvas/DrawingToolbarController.h"
#include "canvas/QVImageViewDelegate.h"
#include "effects/PP_SuperFilter.h"
#include "kit/AMIndeterminateProgressIndicatorCell.h"
#include "kit/LXDialog.h"
#include "kit/LXDropView.h"
#include "kit/QVPopoverViewDataSource.h"
#include "kit/QVPopoverViewDelegate.h"
#include "kit/QVReviewAppViewController.h"
#include "kit/QVWindowControllerDelegate.h"
#include "platform/appkit/Timer.h"
#include "platform/appkit/WindowController.h"
#include "platform/appkit/WindowDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/NSImage.h"

#include <QPointer>
#include <QSize>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MyDocument;
class QFileDialog;
class QAction;
class QMenu;
class QMessageBox;
class QMimeData;
class QObject;

namespace appkit {
class ViewController;
}
namespace foundation {
class UndoManager;
}
namespace app {
class BatchWindowController;
class MediaLibraryPanel;
class QVCameraBrowserWindowController;
class QVFileDialogSavePanel;
} // namespace app
namespace kit {
class AcknowledgementsWindowController;
class LXTextView;
class LXView;
class QVButton;
class QVLXPopoverView;
} // namespace kit
namespace appkit {
class TextField;
}

// The main window: the photo being edited and everything about it, the current tool, the
// panels of each tool, the top bar, the start view shown while no photo is open, and the
// canvas. Owned by the one document. Main thread only.
class QuillframeViewController : public appkit::WindowController,
                                 public app::DocumentEditor,
                                 public appkit::WindowDelegate,
                                 public QVImageViewDelegate,
                                 public kit::LXDialogDelegate,
                                 public kit::QVPopoverViewDataSource,
                                 public kit::QVPopoverViewDelegate,
                                 public SelectPostProcessViewControllerOwner,
                                 public app::SuperFilterToolbarViewControllerDelegate,
                                 public canvas::DrawingToolbarControllerDelegate,
                                 public kit::QVReviewAppViewControllerDelegate {
public:
  using ImagePtr = std::shared_ptr<const graphics::NSImage>;
  using Handler = std::function<void()>;

  // Tool numbers; 3 is never used.
  enum Tool {
    ToolNone = 0,
    ToolRotate = 1,
    ToolCrop = 2,
    ToolEffects = 4,
    ToolPainter = 5,
    ToolAdjust = 6
  };
  // Work left for after a save prompt or a save.
  using Continuation = app::DocumentSaveRoad::Continuation;
  // Answers of the save prompt, in the order of its buttons.
  enum SaveAnswer { SaveAnswerSave = 0, SaveAnswerDontSave = 1, SaveAnswerCancel = 2 };

  static constexpr const char* kWindowFrameAutosaveName = "QuillframeSavedFrame";
  static constexpr const char* kBackgroundSelectedCellKey = "kBackgroundPopoverSelectedCellKey";
  static constexpr const char* kPreviewQualityKey = "k_Preview_Quality";
  static constexpr const char* kDoubleClickActionKey = "k_Double_Click_Action";
  static constexpr const char* kCropProportionsSelectedCellKey =
      "k_Crop_Proportions_Popover_Selected_Cell_Key";
  static constexpr const char* kOriginalImageDidChangeNotification =
      "QuillframeOriginalImageDidChange";
  static constexpr const char* kEffectsSidebarStateWasChanged = "effectsSidebarStateWasChanged";

  QuillframeViewController();
  ~QuillframeViewController() override;

  // ---- as the document's editor ------------------------------------------------------------
  QuillframeViewController& mainWindow() override { return *this; }
  appkit::Window* window() override { return WindowController::window(); }
  void showWindow() override { WindowController::showWindow(); }
  void performDocumentCommand(const std::string& action) override;
  // Whether performDocumentCommand knows the action: the menu's names must match its own.
  static bool hasDocumentCommand(const std::string& action);

  // ---- accessors ---------------------------------------------------------------------------
  foundation::UndoManager* undoManager() { return _undoManager; }
  void setUndoManager(foundation::UndoManager* undoManager) override;
  int tool() const { return toolState_.tool(); }
  const ImagePtr& image() const { return _image; }
  const ImagePtr& originalImage() const { return _originalImage; }
  void setOriginalImage(ImagePtr image) { _originalImage = std::move(image); }
  const foundation::Value& imageProperties() const { return _imageProperties; }
  const std::string& imageUTType() const { return saveRoad_.imageUTType(); }
  const std::optional<std::string>& savedURL() const { return _savedURL; }
  const ImagePtr& savedImage() const { return _savedImage; }
  appkit::View* contentView();
  QVImageView* imageView();
  appkit::View* splashView() const { return _splashView; }
  bool isSplashViewShown() const;
  bool fullScreen() const { return fullScreen_; }
  bool isAlreadyLoaded() const { return _isAlreadyLoaded; }
  bool pluginsChecked() const { return _pluginsChecked; }
  bool isDisabledInteraction() const { return _isDisabledInteraction; }
  kit::LXDialog* currentDialog() const { return _currentDialog.get(); }
  const MyDocumentWindowOutlets& outlets() const { return outlets_; }
  // The first recent document that must not be reopened by itself: its open just failed.
  const std::optional<std::string>& failedRecentURL() const { return failedRecentURL_; }
  QMessageBox* currentAlert() const;

  // ---- frame effect (undoable setters) -----------------------------------------------------
  PostProcess* currentFrameEffect() override { return _currentFrameEffect; }
  double frameParametr() { return _frameParametr; }
  void setCurrentFrameEffect(PostProcess* effect);
  // The browser's frame button: on with a frame over the photo; off without one, and then
  // enabled only when a hidden frame can be shown again.
  void validateFrameButton();
  void setFrameParametr(double value);
  ImagePtr savedImageWithoutFrame() const;
  void setSavedImageWithoutFrame(ImagePtr image);
  ImagePtr imageForHistogram();

  // ---- set-up ------------------------------------------------------------------------------
  void awakeFromNib();
  void configureTopBar();
  // The shared spinner tick: advances both spinners by a twelfth of a turn.
  void spinnerAnimation();
  // Starts or stops a spinner; the tick runs only while one of them spins.
  void setSpinning(kit::AMIndeterminateProgressIndicatorCell& cell, bool spinning);
  void validatePreviewQualityParametr();
  void validateUndoRedoButtonsState();
  void validateResizebleButtons();
  void validateTools();
  void showCurrentFrameInEffectsTool();
  void validateRotationAngleLabel();
  static std::string rotationAngleLabel(double degrees);

  // ---- start view --------------------------------------------------------------------------
  void _showSplashView();
  void _hideSplashView();
  void openImageFromSplashClick();
  void openRecentFromSplashClick();
  // The recent documents, without one whose open has just failed.
  std::vector<std::string> openableRecentURLs() const;

  // ---- canvas background -------------------------------------------------------------------
  static std::vector<std::string> backgroundNames();
  static std::optional<appkit::Color> backgroundColorForIndex(long index);
  static long selectedBackgroundIndex();
  void _createBackgroundsMenu();
  void onBackgroundMenuItemClick(long tag);
  bool getStateForBackgroundWithIndex(long index) const;
  std::optional<appkit::Color> currentBackgroundColor() const;
  void validateBackgroundForIndex(long index);
  void validateBackgroundForIndex();

  // ---- opening -----------------------------------------------------------------------------
  void openImage();
  void openImageFromSender(const void* sender);
  void openWithSavingCurrentImageURL(const std::string& path) override;
  void openWithSavingCurrentImageNewImage(ImagePtr image);
  void openImageWhithSavedUrl();
  void openImageWhithSavedImage();
  void openImageURL(const std::string& path);
  ImagePtr imageFromURL(const std::string& path, bool shouldBeOpened);
  void continueOpenImage(ImagePtr image);
  void openNewImage(ImagePtr image, const std::string& title);
  void addRecentWithURL(const std::string& path);
  void setImage(ImagePtr image);
  void _setImage(ImagePtr image, bool animated);
  // The opening alert, with the reason of the last failed read when there is one.
  void showErrorOpeningFile();
  static ImagePtr resizeImageToCoverSize(const graphics::NSImage& image, graphics::Size size);
  static void resizeInBackgroundImage(ImagePtr image, std::function<void(ImagePtr)> handler);
  bool isReducingImage() const { return reducingImage_; }
  // A `size` picture for batch processing: a thumbnail cut from the photo's centre, or the
  // whole photo stretched over it. Null when the file cannot be read. Any thread.
  static ImagePtr croppedImageFromUrl(const std::string& path, graphics::Size size,
                                      bool isThumbnail);

  // ---- pasteboard --------------------------------------------------------------------------
  void copy();
  void paste();
  bool canReadDataFromPasteboard(const QMimeData& pasteboard) const;
  void readDataFromPasteboard(const QMimeData& pasteboard);
  // The pictures a drop or paste offers: each file's image, or the pasteboard's image.
  std::vector<ImagePtr> allImagesFromPaseboard(const QMimeData& pasteboard) const;

  // ---- save prompt and document state ------------------------------------------------------
  void saveDocumentIfUserNeededWithContinueSelector(Continuation continuation);
  void alertDidEnd(int answer, Continuation continuation);
  void performContinuation(Continuation continuation);
  // The window's edited mark; the document sets it from its change count.
  bool isDocumentEdited() const override { return edited_; }
  void setDocumentEdited(bool edited) override;
  // The document this window belongs to; none for a window made on its own.
  void setDocument(MyDocument* document) override { document_ = document; }
  MyDocument* document() const { return document_; }
  // The photo on screen is the saved one: the document's change count and the window's
  // mark are cleared together.
  void clearDocumentEdited();
  // A step still being recorded (its group closes on the next pass of the loop) counts now:
  // asked before any decision whether the photo needs saving.
  void recordPendingChanges() override;

  // ---- later parts of the workflow (kept minimal until they arrive) ------------------------
  void setTool(int tool) override;
  void fxToolButtonClick();
  void newTabSelected(unsigned tab) override;
  // The parameter panel's small-size toggle and draw button, passed on by the apply road.
  void smallSizeClick(app::FilterToolbarViewController& toolbar);
  void drawButtonDidClick(app::FilterToolbarViewController& toolbar);
  void setDisabledInteractions(bool disabled);
  bool needSaveDocument() const;
  // Save has something to write: unsaved edits, or changes the open tool shows.
  bool hasChangesToSave() const;
  void saveImage();
  bool shouldCloseDocument() override;
  void closeDocumentWithSaving() override;
  void closeApplication() override;
  void close() override;
  void importItemClick();
  app::QVCameraBrowserWindowController* importWindowController() const {
    return _importWindowController.get();
  }
  // The camera import window hands back the file it downloaded.
  void openImageWithUrl(const std::string& path, appkit::WindowController* controller);
  // How the process ends when the window closes; tests replace it.
  static void setProcessExitHandler(std::function<void(int status)> handler);
  static constexpr int kCloseExitStatus = 112;

  // ---- window delegate ---------------------------------------------------------------------
  bool windowShouldClose(appkit::Window& window) override;
  void windowDidBecomeKey(appkit::Window& window) override;
  void windowDidResize(appkit::Window& window) override;
  void windowDidMove(appkit::Window& window) override;
  void quickCompareButtonClick();
  void windowDidBecomeMain();

  // ---- canvas delegate ---------------------------------------------------------------------
  void showCropErrorWithMessage(const std::string& message, const std::string& infoString) override;
  void setStateForCropButton(bool enabled) override;
  void imageScaleDidChange(double scale, QVImageView* view) override;
  long currentMainTool() override { return tool(); }
  void compareModeIsReady(bool ready) override;

  // ---- in-window dialog --------------------------------------------------------------------
  void hideCurrentDialog();

  // ---- tool switching, panels and window commands ------------------------------------------
  // The tool a running switch goes to.
  int tempTool() const { return toolState_.tempTool(); }
  SelectPostProcessViewController* selectPostProcessViewController() const {
    return _selectPostProcessViewController.get();
  }
  app::FilterToolbarViewController* filterToolbarViewController() const {
    return _filterToolbarViewController.get();
  }
  app::SuperFilterToolbarViewController* superFilterToolbarViewController() const {
    return _superFilterToolbarViewController.get();
  }
  canvas::DrawingToolbarController* drawingToolbarController() const {
    return _drawingToolbarController.get();
  }
  PP_SuperFilter* superFilter() const { return toolState_.superFilter(); }
  app::QVExifViewController* exifViewController() const { return _exifViewController.get(); }
  app::PreferencesWindowController* preferencesWindowController() const {
    return preferencesWindowController_.get();
  }
  // Enabled and not held pushed by its tool.
  static bool isToolButtonClickable(const kit::QVButton* button);
  void enterRotationMode();
  void buttonCropClick();
  void buttonAdjustClick();
  void hideEffectsToolbarAnimated(bool animated);
  void showEffectsToolbar();
  void showEffectsSidebar() override;
  // Places the parameter panel for its small or full size and fits the canvas beside it
  // (what the panel's small-size toggle asks of the window).
  void layoutEffectsSidebarForSmallSize();
  void hideEffectSidebarAnimated(bool animated);
  void hideSuperfilterToolbarAnimated(bool animated);
  void removeFromSuperviewSubview(appkit::View* view);
  void changeEnabledStateForCompareButton(bool enabled);
  void rearrangeTopView();
  // Zoom, compare, keys, full screen.
  void zoomInClick();
  void zoomOutClick();
  void zoomToActualSizeClick();
  void zoomToFitClick();
  void delayedFit();
  void resetImageViewFrameWithHeight(double height);
  void buttonCompareClick();
  void validateSpinnerCenter();
  void buttonUndoClick();
  void buttonRedoClick();
  void keyDown(const appkit::Event& event);
  void keyUp(const appkit::Event& event);
  void flagsChanged(const appkit::Event& event);
  void escapeDetectorClick();
  void enterFullScreenMode();
  void toggleFullScreen() { enterFullScreenMode(); }
  void hideToolbars();
  void showToolbars();
  void windowWillStartLiveResize();
  void windowDidEndLiveResize();
  bool isLiveResize() const { return _isLiveResize; }
  void windowDidMiniaturize(appkit::Window& window) override;
  void windowDidDeminiaturize(appkit::Window& window) override;
  void applicationDidUnhide();
  // Whether the menu command named by its action ("zoomInClick", "copy", ...) may run now.
  bool validateUserInterfaceItem(const std::string& action) const override;
  void showEXIFInfoForCurrentImage();
  void preferencesMenuItemClick();

  // ---- effect preview and apply ------------------------------------------------------------
  // The apply road (`app::ApplyController`) receives the renders, the parameter panel and
  // the progress dialog; the window passes its own callers on to it.
  using ContinueSelector = app::ApplyController::ContinueSelector;
  app::ApplyController& applyController() { return applyController_; }
  ImagePtr image() override { return _image; }
  void selectPostProcess(PostProcess* effect) override {
    applyController_.selectPostProcess(effect);
  }
  void selectPreset(std::shared_ptr<CustomPreset> preset) override {
    applyController_.selectPreset(std::move(preset));
  }
  PostProcess* selectedPostProcess() const { return applyController_.selectedPostProcess(); }
  const std::shared_ptr<CustomPreset>& selectedPreset() const {
    return applyController_.selectedPreset();
  }
  void reloadPreviewWithPP(PostProcess* effect, bool animated) {
    applyController_.reloadPreviewWithPP(effect, animated);
  }
  void reloadPreviewWithPP(PostProcess* effect) { reloadPreviewWithPP(effect, true); }
  void reloadPreviewWithPreset(const std::shared_ptr<CustomPreset>& preset) {
    applyController_.reloadPreviewWithPreset(preset);
  }
  void generateImageForSelectedPostProcessOrPreset() {
    applyController_.generateImageForSelectedPostProcessOrPreset();
  }
  void slidersDidChange() override { applyController_.slidersDidChange(); }
  void frameButtonClick() override;
  // The review prompt's end (the progress dialog's goes to the apply road).
  void modalViewControllerDidFinish(appkit::ViewController& controller, bool isCanceled) override;
  // Applies the open tool and blocks the calling thread (never the main thread) until the
  // render ends, whatever its outcome.
  void applyCurrentToolAndWait() { applyController_.applyCurrentToolAndWait(); }

  // ---- hosted in the photo library's editing extension ---------------------------------------
  // Set before the window loads: the window itself is never shown (its content view lives in
  // the library's window), so the painter is entered as soon as its render ends, the effect
  // browser drops its preset, frame, search and arrow controls, and a photo that cannot be
  // opened goes first to `openFailureHandler`, which answers whether it took the failure
  // (otherwise the editor's alert follows).
  void setHostedInExtension(bool hosted);
  bool isHostedInExtension() const { return handOff_.isHostedInExtension(); }
  void setOpenFailureHandler(std::function<bool()> handler) {
    handOff_.setOpenFailureHandler(std::move(handler));
  }
  void revertImageToOriginal();
  void updateHistogram();
  bool isEffectsSidebarShowed();
  appkit::View* effectCenterProgress() override { return outlets_.effectCenterProgress; }
  appkit::View* spinnerBackground() override { return outlets_.spinnerBackground; }
  void setEffectCenterProgressSpinning(bool spinning) override;
  ProgressViewController* progressViewController() const {
    return applyController_.progressViewController();
  }
  PostProcess* savedFrameEffect() const { return _savedFrameEffect; }
  double savedFrameParametr() const { return _savedFrameParametr; }
  void setSavedFrameEffect(PostProcess* effect);
  void setSavedFrameParametr(double value);
  void setContinueAfterApplyingSelector(ContinueSelector selector) {
    applyController_.setContinueAfterApplyingSelector(std::move(selector));
  }
  bool hasContinueAfterApplying() const { return applyController_.hasContinueAfterApplying(); }
  bool hasContinueAfterHidden() const { return applyController_.hasContinueAfterHidden(); }

  // ---- saving and export -------------------------------------------------------------------
  // Menu titles of the applications a photo can be handed to.
  static constexpr const char* kExportPhotoshop = app::DocumentSaveRoad::kExportPhotoshop;
  static constexpr const char* kExportPhotoshopElements =
      app::DocumentSaveRoad::kExportPhotoshopElements;
  static constexpr const char* kExportLightroom = app::DocumentSaveRoad::kExportLightroom;
  static constexpr const char* kExportMendora = app::DocumentSaveRoad::kExportMendora;
  static constexpr const char* kExportClaritor = app::DocumentSaveRoad::kExportClaritor;
  static constexpr const char* kExportDockstrip = app::DocumentSaveRoad::kExportDockstrip;
  static constexpr const char* kPresetsBackupName = "presets.backup";
  // Save in place; Save As when the photo has no file type or its file cannot be written.
  void saveMenuItemClick();
  // Save As (in plug-in mode: straight back to the host's file).
  void saveCurrentImage();
  // Writes the photo; false (after the error alert) when the file could not be written.
  bool saveImageAtPath(const std::string& path, const std::string& type,
                       const foundation::Value& properties, bool silent);
  bool needApplyCurrentPostProcessOrPreset() const;
  bool isCurrentSaveDestinationExist() const;
  const std::string& representedFilename() const { return saveRoad_.representedFilename(); }
  app::QVFileDialogSavePanel* currentSavePanel() const { return saveRoad_.savePanel(); }
  QFileDialog* currentPresetsPanel() const;
  // Export to another application, by its menu title; unknown titles do nothing.
  void preExportToApplicationWithName(const std::string& name);
  void preExportAlertDidEnd(int answer, const std::string& name);
  void forgetExportPath();
  // The installed image editors and photo managers of the Export menu.
  void exportToImageApplication(const app::QVWorkspace::ImageApplication& application) override;
  void saveExportedImage();
  // The TIFF copy in the temporary folder, named after the current file.
  const std::string& exportPath();
  void exportToPhotoshopItemClick();
  void exportToPhotoshopElementsItemClick();
  void exportToLightroomItemClick();
  void exportToMendora(const std::string& itemTitle);
  void exportToClaritor(const std::string& itemTitle);
  void offerMissingApplication(const std::string& name);
  void exportToIPhotoItemClick();
  void exportToApertureItemClick();
  static std::string availableMendoraIdentifier();
  static std::string availableClaritorIdentifier();
  // Presets backup and restore.
  void backupPresetsClick();
  void restorePresetsClick();
  void restorePresetsWithURL(const std::string& path);
  void showReplacingPresetsAlert();
  void helpMenuItemClick() {}
  // The review prompt over the window; its answer comes back through
  // modalViewControllerDidFinish. "No" means never ask again.
  static constexpr const char* kNeverShowReviewKey = "LumiscopeNeverShowReviewAppBoolValue";
  void showWriteReviewAlert();
  kit::QVReviewAppViewController* reviewAppViewController() const {
    return _reviewAppViewController.get();
  }
  // The launcher asks for the photo: it is exported, then handed to `completion`.
  void prepareImageForDockstrip(std::function<void(const std::vector<std::string>&)> completion);

  // ---- hand-offs: plug-in mode, batch, media library, small menu commands --------------------
  // Plug-in mode's Apply: the photo is saved back to the host's file (the looks applied are
  // recorded as its preset), then the window closes; a failed save keeps the window open,
  // and with no step applied the file is left as it came. Cancel closes and leaves the file
  // be.
  void applyPlugin();
  void cancelPlugin();
  // The host let go of the edit mid-way (it quit): the session ends, after asking whether
  // unsaved work is to be kept in a file of its own.
  void hostEndedEdit();
  // The applied looks as one preset file at `path` (none when nothing was applied); false
  // when the file could not be written.
  static bool writeAppliedPresetToPath(const std::string& path);
  // Opens the batch window over the selected effect or preset; asks for one first.
  void batchProcessingButtonPressed();
  app::BatchWindowController* batchWindowController() const;
  // Shows or hides the media-library panel.
  void importFromIMediaMenuItemClick();
  app::MediaLibraryPanel* mediaLibraryPanel() const;
  // A media-library double-click: a readable photo opens through the save-first road.
  bool libraryControllerDidDoubleClickSelectedObject(const std::string& path);
  void aboutMenuItemClick();
  void acknowledgementsMenuItemClick();
  kit::AcknowledgementsWindowController* acknowledgementsWindowController() const;
  void supportMenuItemClick();
  void lumiscopeForIPhone();
  void lumiscopeForIPad();
  // Opens a web page in the desktop's browser; when none opens, an alert says so and shows
  // the address.
  void openWebPage(const std::string& address) override;
  // Puts a secondary window in the middle of the main window.
  void centreOverWindow(QWidget& secondary) override;
  void installPlugins();

  // ---- sharing -----------------------------------------------------------------------------
  // Represented objects of the share entries that open a panel of the share window.
  static constexpr const char* kSharingMailIdentifier = "SharingMailIdentifier";
  static constexpr const char* kSharingTumblrIdentifier = "SharingTubmlrIdentifier";
  static constexpr const char* kSmugMugIdentifier = "SmugMug";
  // The build's SmugMug credentials.
  static constexpr const char* kSmugMugAPIKey = "Q7mXc2Lr9TzK4wHn8Vd3Bp6Yf1Js5Ga0";
  static constexpr const char* kSmugMugAPISecret = "3e9a1c7f5b2d8e604a9c1f7e3b5d2a86";
  static constexpr int kExportMenuItemTag = 10;
  static constexpr int kShareMenuItemTag = 9;
  // One share target of the pop-over and of the File menu's share item: a sharing service
  // that takes the picture (used when a previewed effect must be rendered first), and for
  // the e-mail and Tumblr targets the identifier of the share window panel they open.
  struct ShareEntry {
    std::string title;
    std::string identifier;
    std::shared_ptr<app::QVSharingService> service;
  };
  const std::vector<ShareEntry>& shareEntries();
  // Adds the File menu's export item and, outside plug-in mode, its share item (once).
  void createSharingMenu();
  static QMenu* fileMenu();
  void sharingItemClicked(const ShareEntry& entry);
  void buttonShareClick();
  app::QVShareViewController& shareViewController();
  // Writes one image file; false (after the "Image cannot be saved" alert) on failure.
  bool saveImageURLTypeProperties(const ImagePtr& image, const std::string& path,
                                  const std::string& type, const foundation::Value& properties);
  // The photo as "<name>_edit.tiff" in a new private folder, for other programs.
  std::vector<std::string> prepareSharedImages();
  // Hands the prepared copy to the desktop's default application for it.
  void exportMenuItemClick();
  // How exported copies are opened; tests replace it.
  static void setExportedFileOpener(std::function<bool(const std::string& path)> opener);
  void showSharingWindow();
  void showSharingWindowWithImage(ImagePtr image);
  // The SmugMug upload window over this window, for `image`; false when there is none.
  bool showSmugMugWindowWithImage(ImagePtr image);
  // The share dialog's close button (also the e-mail panel's way out of full screen).
  void closeSharingWindow();
  app::ShareWindow* sharingController() const { return sharingController_.get(); }
  kit::LXDialog* sharingDialog() const { return lxDialogSharing.get(); }
  foundation::Dictionary sharedImageProperties() const;
  app::QVSharingService* serviceToRunAfterProcess() const {
    return _serviceToRunAfterProcess.get();
  }
  // A share that waited for the full-size render gets its result (never a preview).
  void runServiceAfterProcess(const ImagePtr& result, bool isPreview);

private:
  std::vector<ShareEntry> shareEntries_;
  std::shared_ptr<app::QVSharingService> _serviceToRunAfterProcess;
  std::unique_ptr<app::QVShareViewController> _shareViewController;
  std::unique_ptr<kit::LXDialog> lxDialogSharing;
  std::unique_ptr<kit::LXDialogDelegate> sharingDialogDelegate_;
  std::unique_ptr<kit::QVWindowControllerDelegate> sharingWindowDelegate_;
  std::unique_ptr<app::ShareWindow> sharingController_;
  QSize sharingSavedMinimumSize_;
  QSize sharingSavedMaximumSize_;

public:
  // ---- rotate and crop tools ---------------------------------------------------------------
  // What the tool switch calls: entering slides the tool's panel in at the right edge,
  // leaving slides it out. Before leaving the crop tool with `hasPendingCropChanges`, the
  // switch calls `resolvePendingCropChanges`: when the user framed the crop it asks, then
  // applies or drops the changes (dropped without asking under Undo or Redo); an untouched
  // frame changes nothing.
  void enterRotateTool();
  void leaveRotateTool();
  void enterCropTool();
  void leaveCropTool();
  bool hasPendingCropChanges() const;
  void resolvePendingCropChanges();
  void noteCropChangedByUser();
  void cancelCropChanges();
  // The answer of "Apply Transform Changes?" (1 Yes, 0 No); tests replace the modal alert.
  static void setTransformChangesPrompt(std::function<int()> prompt);
  appkit::View* rotationView();
  appkit::View* cropToolbarView();
  bool isRotationViewShown() const;
  bool isCropToolbarViewShown() const;
  // rotate tool
  void rotateLeftButtonClick();
  void rotateRightButtonClick();
  void flipHorizontalClick();
  void flipVerticalClick();
  void rotateByDegrees(double degrees);
  void finalizeRotationGesture() override;
  void blockRotateControlsOnTime(double seconds);
  void unblockRotateControls();
  void resetRotationSpeed();
  int rotationSpeed() const { return toolState_.rotationSpeed(); }
  int degreesForCurrentSpeed() const;
  static int degreesForSpeed(int rapidClicks);
  static double angleAfterRotatingLeft(double degrees);
  static double angleAfterRotatingRight(double degrees);
  static double straightenedAngle(double degrees, int step, bool left);
  static ImagePtr flippedImage(const ImagePtr& image, bool horizontally);
  // crop tool
  void cropRotateLeft();
  void cropRotateRigth();
  void cropRotate();
  void applyCropClick();
  void lockProportionsClick();
  void updateProportion();
  void proportionsComboBoxDidChange();
  void selectCropProportionRow(int64_t row);
  void cropResolutionWidthFieldDidChange();
  void cropResolutionHeightFieldDidChange();
  void cropResolutionWidth(unsigned width, unsigned height, QVImageView* view) override;
  static int32_t proportionsConstrainForRow(int64_t row);
  // The other side of a typed crop side, keeping the aspect; both at least the minimum.
  static appkit::Size linkedCropSize(double typed, bool typedWidth, appkit::Size aspect);
  kit::QVLXPopoverView* proportionsPopover() const;
  kit::QVLXPopoverView* backgroundPopover() const;
  // background list (right click beside the photo)
  void showBackgroundPopUpFromPoint(graphics::Point point, QVImageView* view) override;
  // pop-over lists
  int64_t qvPopoverViewTableCellHeight() override { return 20; }
  int64_t qvPopoverViewMaxPopoverHeight() override { return 800; }
  int64_t qvPopoverViewTableViewWidth() override;
  std::vector<std::string> qvPopoverViewTableViewCellsArray() override;
  int64_t qvPopoverViewSelectedCellIndex() override;
  appkit::Font qvPopoverViewFont() override;
  void qvPopoverViewDidSelectCellAtIndex(kit::QVLXPopoverView& popover, int64_t row) override;
  void qvPopoverViewWantsRelease(kit::QVLXPopoverView& popover, bool release) override;
  bool qvPopoverViewHasBottomSeparatorAtIndex(kit::QVLXPopoverView&, int64_t) override {
    return false;
  }

  // ---- adjustments -------------------------------------------------------------------------
  // The adjustments panel's calls (a panel other than the current one is ignored); the
  // histogram image and the compare button come through imageForHistogram and
  // changeEnabledStateForCompareButton above.
  void applyButtonDidClick(app::SuperFilterToolbarViewController& panel) override;
  void slidersDidChange(app::SuperFilterToolbarViewController& panel) override;
  void smallSizeClick(app::SuperFilterToolbarViewController& panel) override;
  void cancelButtonDidClick(app::SuperFilterToolbarViewController& panel) override;
  void drawButtonDidClick(app::SuperFilterToolbarViewController& panel) override;
  void hideMaskButtonDidClick(app::SuperFilterToolbarViewController& panel) override;
  // Every parameter of the adjustments effect back to its default.
  void restoreSuperFilterDefaults();
  bool isSuperFilterAtDefaults() const;
  // A tool tab's switch out of the adjustments: with changes not applied it first asks
  // "Apply Adjustments?"; Yes applies them and switches once the photo is rendered, No
  // switches and keeps them for the next visit.
  void switchToolLeavingAdjustments(std::function<void()> switchTool);
  // The answer of "Apply Adjustments?" (1 Yes, 0 No); tests replace the modal alert.
  static void setAdjustmentChangesPrompt(std::function<int()> prompt);

  // ---- mask painting workflow ---
  // Enters the painter on the selected effect (the adjustments in tool 6); the parameter
  // panel's draw button comes through drawButtonDidClick above.
  void enterToPainterWithEffect(PostProcess* effect);
  // One undo step "Apply Drawing": the painted mask goes to the effect manager.
  void exitFromPainter();
  void cancelFromPainter();
  // Without a painter the mask waits until one is built.
  void applyMask(const coreimage::CIImageRef& mask);
  canvas::DrawingToolbarController* drawingToolbar() const {
    return _drawingToolbarController.get();
  }
  const coreimage::CIImageRef& laterMaskApplying() const {
    return toolState_.painter().laterMask();
  }
  void setLaterMaskApplying(coreimage::CIImageRef mask) {
    toolState_.painter().setLaterMask(std::move(mask));
  }
  canvas::CIMicroPaintView* painterView() const { return _painterView.data(); }
  bool isEnteringPainter() const { return toolState_.painter().isEntering(); }
  void applyButtonDidClick(canvas::DrawingToolbarController& toolbar) override;
  void cancelButtonDidClick(canvas::DrawingToolbarController& toolbar) override;
  void invertMaskForDrawingToolbarController(canvas::DrawingToolbarController& toolbar) override;
  void drawingToolbarControllerShowMask(canvas::DrawingToolbarController& toolbar,
                                        bool showMask) override;
  void drawingToolbarControllerEraseMask(canvas::DrawingToolbarController& toolbar,
                                         bool eraseMask) override;
  void drawingToolbarControllerMoveImage(canvas::DrawingToolbarController& toolbar,
                                         bool moveImage) override;
  void clearMaskForDrawingToolbarController(canvas::DrawingToolbarController& toolbar) override;
  void drawingToolbarControllerBrushSizeDidChange(canvas::DrawingToolbarController& toolbar,
                                                  double size) override;
  void drawingToolbarControllerSoftnessDidChange(canvas::DrawingToolbarController& toolbar,
                                                 double softness) override;
  void drawingToolbarControllerOpacityDidChange(canvas::DrawingToolbarController& toolbar,
                                                double opacity) override;
  std::shared_ptr<graphics::NSImage>
  previewImageForDrawingToolbarController(canvas::DrawingToolbarController& toolbar,
                                          appkit::Size size, double brushSize, double brushSoftness,
                                          double brushOpacity) override;
  void drawingToolbarControllerApplyMask(canvas::DrawingToolbarController& toolbar,
                                         const coreimage::CIImageRef& mask) override;
  // Builds the painter over the canvas once the window is visible; tears it down.
  void _beginEnterPainter();
  void painterRenderDidFinish(ImagePtr result, ImagePtr beforeFrame);
  void painterRenderDidEnd();
  void _finalizeEnterPainter();
  void _beginLeavePainter();

private:
  bool isDrawingToolbar(const canvas::DrawingToolbarController& toolbar) const {
    return &toolbar == _drawingToolbarController.get();
  }
  void leavePainterToEffectTool();
  QPointer<canvas::CIMicroPaintView> _painterView;
  QPointer<kit::QVScroller> _hScroller;
  QPointer<kit::QVScroller> _vScroller;
  QPointer<appkit::View> _scrollerSquare;
  // Holds the painter: the painter keeps room at its host's right for a toolbar that here
  // lies along the bottom, so the host reaches past the window's right edge by that much.
  QPointer<appkit::View> _painterHost;

public:
protected:
  std::unique_ptr<appkit::Window> loadWindow() override;
  void windowDidLoad() override;

private:
  void preExportWithOperation(const std::string& name, std::function<void()> operation);
  void preExportAlertDidEndWithOperation(int answer, std::function<void()> operation);
  void exportToPhotoManager(const std::string& identifier);
  void installKeyEquivalents();
  void restoreWindowFrame();
  void saveWindowFrame();
  void buildShadowsAndBackground();
  void observeNotifications();
  void createEffectBrowser();
  void rebuildExifPanel(const foundation::Value& properties);
  bool hasUnsavedWork() const;
  void askToKeepWorkTheHostLetGo();
  std::optional<TransparencyPlane> openedTransparency(const graphics::ImageRef& decoded,
                                                      const graphics::ImageRef& flattened,
                                                      int orientation) const;
  void closeExifPanel();
  void startResizeSpinner(kit::LXDialog& dialog);
  void showReductionDialog();
  void finishOpeningURL(const std::string& path);
  bool refusesHostPhotoAboveWorkingSize(const std::string& path);
  void setWindowTitleForFile(const std::string& path, const std::string& title);
  void forgetFrameAndPresetStack(bool presetStackFirst);
  void installPhoto(ImagePtr image);
  void resetEngineForUnframedImage();
  void validateToolsForNewImage();
  void registerCanvasForDrops(bool registered);
  void runOpenPanelInFolder(const std::string& folder);
  void refreshBottomMargin();
  QMessageBox* beginAlertSheet(const std::string& messageKey, const std::string& infoKey,
                               const std::vector<std::string>& buttonKeys,
                               std::function<void(int answer)> completion);

  // photo
  ImagePtr _image;
  ImagePtr _originalImage;
  ImagePtr _savedImageWithoutFrame;
  foundation::Value _imageProperties;
  std::optional<std::string> _savedURL;
  ImagePtr _savedImage;
  // frame effect
  PostProcess* _currentFrameEffect = nullptr;
  double _frameParametr = 0;
  PostProcess* _savedFrameEffect = nullptr;
  double _savedFrameParametr = 0;
  // tool
  // The tool in use, the adjustments not yet applied, the painter's way in.
  app::ToolState toolState_;
  foundation::UndoManager* _undoManager = nullptr;
  // panels created by their own parts of the workflow: the effect browser (the canvas's
  // data source), the EXIF panel
  std::unique_ptr<SelectPostProcessViewController> _selectPostProcessViewController;
  std::unique_ptr<app::QVExifViewController> _exifViewController;
  std::unique_ptr<kit::LXDialog> _currentDialog;
  QPointer<QMessageBox> currentAlert_;
  // window
  MyDocumentWindowOutlets outlets_;
  appkit::View* _splashView = nullptr;
  kit::LXDropViewDelegate splashDropDelegate_;
  std::unique_ptr<QObject> canvasDropFilter_;
  // The strip's band passes the mouse to the canvas where the strip is not.
  std::unique_ptr<QObject> bottomAreaMouseFilter_;
  // Receiver of the shared main menu's calls into this controller.
  std::unique_ptr<QObject> menuContext_;
  kit::AMIndeterminateProgressIndicatorCell effectCenterProgressCell_;
  kit::AMIndeterminateProgressIndicatorCell resizeSpinnerCell_;
  appkit::View* _resizeSpinner = nullptr;
  std::unique_ptr<appkit::Timer> theTimer;
  std::map<int, bool> _effectsSideBarStates;
  std::vector<foundation::ObserverToken> observers_;
  std::optional<std::string> failedRecentURL_;
  std::optional<std::string> pendingRecentURL_;
  std::optional<std::string> openPanelFolderAfterAlert_;
  std::string lastOpenFailure_;         // why the last read of a photo failed, for the alert
  bool wideGamutNoticePending_ = false; // the opened photo's colours were clipped to sRGB
  // Tells a background reduction whether the controller still exists when it ends.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // flags
  bool _isAlreadyLoaded = false;
  bool _pluginsChecked = false;
  bool _isSharingShowed = false;
  bool _hideShowFrameButtonClicked = false;
  bool _isLiveResize = false;
  bool _isDisabledInteraction = false;
  bool fullScreen_ = false;
  bool edited_ = false;
  MyDocument* document_ = nullptr;
  bool reducingImage_ = false;
  bool photoFitted_ = true;
  uint64_t openGeneration_ = 0;
  bool becameMainOnce_ = false;
  bool closing_ = false;
  std::vector<std::string> cropProportionsArray;
  // tool switching, panels and window commands: state
  void installWindowCommands();
  void connectToolButtons();
  void dropPreviewedSelection(bool forgetSelectedEffect);
  void leaveTool(int oldTool, int newTool);
  void enterTool(int newTool, int oldTool);
  void enterEffectsTool();
  void enterPainterTool();
  void enterAdjustTool();
  void createEffectsSidebarPanel();
  // Fills the parameter panel with the selection and slides it in; false without one.
  bool fillAndShowEffectsSidebar();
  void createAdjustPanel();
  void setToolButtonsEnabled(bool enabled);
  void slidePanelIn(appkit::View& panel, double topOffset, const std::string& removalKey);
  void fitCanvasBesidePanel(double rightMargin);
  void layoutAfterWindowResize();
  void restoreWindowGeometry();
  void releaseToolPanels();
  void renderPreviewAgain();
  void releasePreferencesWindow();
  std::unique_ptr<app::FilterToolbarViewController> _filterToolbarViewController;
  std::unique_ptr<app::SuperFilterToolbarViewController> _superFilterToolbarViewController;
  std::unique_ptr<canvas::DrawingToolbarController> _drawingToolbarController;
  std::unique_ptr<app::PreferencesWindowController> preferencesWindowController_;
  std::unique_ptr<kit::QVWindowControllerDelegate> preferencesReleaser_;
  void closeModalWindows();
  std::unique_ptr<app::QVCameraBrowserWindowController> _importWindowController;
  std::unique_ptr<kit::QVWindowControllerDelegate> importDelegate_;
  std::unique_ptr<QObject> keyFilter_;
  // The menu items this window adds (QActions named by their action), owned by menuContext_.
  std::vector<QObject*> windowCommandItems_;
  // The window as it was before the application's own full screen.
  QRect previouseWindowFrame;

  // effect preview and apply: the selection, the progress dialog and the work left for
  // after an apply; it reaches into the tool state, the dialog, the pending share and the
  // photo kept under the frame.
  friend class app::ApplyController;
  app::ApplyController applyController_{*this};

  // saving and export: state
  bool applyFirstThen(std::function<void()> operation);
  // Renders at full size what the open tool shows (moved adjustment sliders included).
  void generateImageForShownChanges();
  void showSaveErrorAlert(const std::string& reason);
  // A save that wrote the file but not all of its information says what it left out.
  void showSaveNotice(const std::string& notice);
  void showSaveAlert(const std::string& title, const std::string& text);
  void performAfterSaving();
  void performExportOperation(const std::string& name);
  bool confirmFlatteningInPlace();
  bool confirmFlatteningInCopy(const std::string& type, std::function<void()> save);
  bool confirmReplacingReducedPhoto();
  void showWideGamutNotice();
  void runPresetsPanel(bool saving);
  // Where and how the photo is written, and the work that waits for a save.
  app::DocumentSaveRoad saveRoad_;
  // Plug-in mode and the photo library's extension: who gets the edit back.
  app::HandOffState handOff_;
  std::optional<std::string> presetsBackupToRestore_;
  std::unique_ptr<kit::QVReviewAppViewController> _reviewAppViewController;
  void finishReviewPrompt(bool isCanceled);
  QPointer<QFileDialog> presetsPanel_;

  // rotate and crop tools: state
  void buildRotationView();
  void buildCropToolbarView();
  void slideToolPanelIn(appkit::View& panel, const char* removalKey);
  void slideToolPanelOut(appkit::View& panel, const char* removalKey);
  void countRotateClick();
  void showRotationDegrees(double degrees);
  void replacePhotoKeepingTool(ImagePtr image, ImagePtr unframed, bool animated);
  void turnPhoto(double counterClockwiseDegrees, const std::string& actionName, bool gesture);
  void commitTransformedPhoto(ImagePtr unframed, const std::string& actionName, bool animated);
  void setProportionsTitle(int64_t row);
  void setLockImages(bool locked);
  void releasePopovers();
  QPointer<kit::LXView> _rotationView;
  QPointer<kit::LXView> _cropToolbarView;
  QPointer<kit::QVButton> _rotateLeftButton;
  QPointer<kit::QVButton> _rotateRightButton;
  QPointer<kit::QVButton> _flipHorizontalButton;
  QPointer<kit::QVButton> _flipVerticalButton;
  QPointer<appkit::TextField> _rotationDegrees;
  QPointer<kit::QVButton> _applyCropButton;
  QPointer<kit::LXTextView> _cropResolutionX;
  QPointer<kit::LXTextView> _cropResolutionY;
  QPointer<kit::QVButton> _lockButton;
  QPointer<kit::LXView> _lockOnStripes;
  QPointer<kit::QVButton> _proportionsComboBox;
  QPointer<kit::QVLXPopoverView> _popoverView;
  QPointer<kit::QVLXPopoverView> _popoverChangingBackgroundView;
  std::vector<foundation::ObserverToken> cropFieldObservers_;

  // hand-offs: state
  void setUpHandOffs();
  static void showOnlyWithItsPage(QMenu& menu, QAction& item);
  void setUpPluginMode();
  void batchWindowDidClose();
  std::unique_ptr<app::BatchWindowController> batchWindowController_;
  std::unique_ptr<app::MediaLibraryPanel> mediaLibraryPanel_;
  std::unique_ptr<kit::AcknowledgementsWindowController> _acknowledgementsWindowController;
};
