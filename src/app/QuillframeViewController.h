#pragma once

#include "app/MyDocumentWindow.h"
#include "canvas/QVImageViewDelegate.h"
#include "engine/PostProcessesManagerDelegate.h"
#include "kit/AMIndeterminateProgressIndicatorCell.h"
#include "kit/LXDialog.h"
#include "kit/LXDropView.h"
#include "platform/appkit/Timer.h"
#include "platform/appkit/WindowController.h"
#include "platform/appkit/WindowDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/NSImage.h"

#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMessageBox;
class QMimeData;
class QObject;

namespace appkit {
class ViewController;
}
namespace foundation {
class UndoManager;
}

// The largest pixel count (width × height) a photo may have to open without reduction.
extern double QuillframeViewControllerMaxPixels;

// The main window: the photo being edited and everything about it, the current tool, the
// panels of each tool, the top bar, the start view shown while no photo is open, and the
// canvas. Owned by the one document. Main thread only.
class QuillframeViewController : public appkit::WindowController,
                                 public appkit::WindowDelegate,
                                 public QVImageViewDelegate,
                                 public PostProcessesManagerDelegate,
                                 public kit::LXDialogDelegate {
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
  enum class Continuation { None, Close, OpenImageWhithSavedUrl, OpenImageWhithSavedImage };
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

  // ---- accessors ---------------------------------------------------------------------------
  foundation::UndoManager* undoManager() override { return _undoManager; }
  void setUndoManager(foundation::UndoManager* undoManager);
  int tool() const { return _tool; }
  const ImagePtr& image() const { return _image; }
  const ImagePtr& originalImage() const { return _originalImage; }
  void setOriginalImage(ImagePtr image) { _originalImage = std::move(image); }
  const foundation::Value& imageProperties() const { return _imageProperties; }
  const std::string& imageUTType() const { return _imageUTType; }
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
  double frameParametr() override { return _frameParametr; }
  void setCurrentFrameEffect(PostProcess* effect);
  void setFrameParametr(double value);
  ImagePtr savedImageWithoutFrame() const;
  void setSavedImageWithoutFrame(ImagePtr image);
  ImagePtr imageForHistogram();

  // ---- set-up ------------------------------------------------------------------------------
  void awakeFromNib();
  void configureTopBar();
  // The shared spinner tick: advances both spinners by a twelfth of a turn.
  void spinnerAnimation();
  void validatePreviewQualityParametr();
  void validateUndoRedoButtonsState();
  void validateResizebleButtons();
  void validateTools();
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
  static const std::vector<std::string>& readableFileTypes();
  void openImage();
  void openImageFromSender(const void* sender);
  void openWithSavingCurrentImageURL(const std::string& path);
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
  void showErrorOpeningFile();
  // The side of the square a photo above the limit is reduced into.
  static int reducedSideForPixelSize(double width, double height);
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
  bool isDocumentEdited() const { return edited_; }
  void setDocumentEdited(bool edited);

  // ---- later parts of the workflow (kept minimal until they arrive) ------------------------
  void setTool(int tool);
  void fxToolButtonClick();
  void setDisabledInteractions(bool disabled);
  bool needSaveDocument() const;
  void saveImage();
  bool shouldCloseDocument();
  void closeDocumentWithSaving();
  void closeApplication();
  void close();
  void importItemClick();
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
  long currentMainTool() override { return _tool; }
  void compareModeIsReady(bool ready) override;

  // ---- in-window dialog --------------------------------------------------------------------
  void hideCurrentDialog();

  // ---- tool switching, panels and window commands ------------------------------------------

  // ---- effect preview and apply ------------------------------------------------------------

  // ---- saving and export -------------------------------------------------------------------

  // ---- rotate and crop tools ---------------------------------------------------------------

protected:
  std::unique_ptr<appkit::Window> loadWindow() override;
  void windowDidLoad() override;

private:
  void installKeyEquivalents();
  void restoreWindowFrame();
  void saveWindowFrame();
  void buildShadowsAndBackground();
  void observeNotifications();
  void createEffectBrowser();
  void rebuildExifPanel(const foundation::Value& properties);
  void closeExifPanel();
  void startResizeSpinner(kit::LXDialog& dialog);
  void showReductionDialog();
  void finishOpeningURL(const std::string& path);
  void setWindowTitleForFile(const std::string& path, const std::string& title);
  void forgetFrameAndPresetStack(bool presetStackFirst);
  void installPhoto(ImagePtr image);
  void resetEngineForUnframedImage();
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
  std::string _imageUTType;
  std::optional<std::string> _savedURL;
  ImagePtr _savedImage;
  std::string _representedFilename;
  // frame effect
  PostProcess* _currentFrameEffect = nullptr;
  double _frameParametr = 0;
  PostProcess* _savedFrameEffect = nullptr;
  double _savedFrameParametr = 0;
  PostProcess* _selectedPostProcess = nullptr;
  // tool
  int _tool = ToolNone;
  bool afterApplyingEffect = false;
  foundation::UndoManager* _undoManager = nullptr;
  // panels created by their own parts of the workflow: the effect browser (the canvas's
  // data source), the EXIF panel
  std::unique_ptr<appkit::ViewController> _selectPostProcessViewController;
  std::unique_ptr<appkit::ViewController> _exifViewController;
  std::unique_ptr<kit::LXDialog> _currentDialog;
  QPointer<QMessageBox> currentAlert_;
  // window
  MyDocumentWindowOutlets outlets_;
  appkit::View* _splashView = nullptr;
  kit::LXDropViewDelegate splashDropDelegate_;
  std::unique_ptr<QObject> canvasDropFilter_;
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
  // Tells a background reduction whether the controller still exists when it ends.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // flags
  bool _isAlreadyLoaded = false;
  bool _pluginsChecked = false;
  bool _isSharingShowed = false;
  bool _showingMask = false;
  bool _hideShowFrameButtonClicked = false;
  bool _isLiveResize = false;
  bool _isDisabledInteraction = false;
  bool _cropProportionsPopupActive = false;
  bool fullScreen_ = false;
  bool edited_ = false;
  bool reducingImage_ = false;
  uint64_t openGeneration_ = 0;
  bool becameMainOnce_ = false;
  bool closing_ = false;
  bool pluginApplied_ = false;
  Continuation additionalContinuationAfterSaving_ = Continuation::None;
  std::vector<std::string> cropProportionsArray;
  // tool switching, panels and window commands: state

  // effect preview and apply: state

  // saving and export: state

  // rotate and crop tools: state
};
