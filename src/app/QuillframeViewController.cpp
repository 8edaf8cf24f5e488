/*
 * Builds the editing window and keeps its controls in step with the photo, the current tool, the
 * undo history and the frame effect. loadWindow creates the outlets; windowDidLoad then runs the
 * one-time set-up in awakeFromNib, which wires the canvas, the shared effect manager and the
 * effect browser, before the top bar is finally laid out. After that, button actions,
 * notifications and canvas callbacks lead to the validate methods, which work out button states
 * afresh from current data. Shared objects hold pointers to this controller or callbacks that
 * capture it, so the destructor has to withdraw them.
 */
#include "app/QuillframeViewController.h"
#include "app/HistoryImage.h"
#include "app/camera/QVCameraBrowserWindowController.h"

#include "app/BatchWindowController.h"
#include "app/LXDocumentController.h"
#include "app/MediaLibraryPanel.h"
#include "app/SpinnerView.h"
#include "canvas/QVImageView.h"
#include "effects/RegisterEffects.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessParameter.h"
#include "engine/PostProcessesManager.h"
#include "kernels/WorkingImage.h"
#include "kit/AcknowledgementsWindowController.h"
#include "kit/LXView.h"
#include "kit/QVButton.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/TextField.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/QVDockstrip.h"
#include "platform/services/QVNewsScreen.h"
#include "platform/services/QVSLocalization.h"
#include "platform/services/QVSPluginsInstallWindow.h"
#include "platform/services/VAZozuvadAzazi.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QObject>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes outside ASCII can be where char is signed.
std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

} // namespace

// No outlet is touched here, because the window is built later by loadWindow. Both observers
// capture this, so their tokens are kept in observers_ for the destructor to clear first.
QuillframeViewController::QuillframeViewController() : menuContext_(std::make_unique<QObject>()) {
  // The effect classes must be known before the effect manager is first asked for; the
  // manager only finds them when the program links them in.
  registerAllEffects();
  auto& center = foundation::NotificationCenter::defaultCenter();
  observers_.push_back(center.addObserver(
      QVImageView::kAngleDegreesChanged, nullptr,
      [this](const foundation::Notification&) { validateRotationAngleLabel(); }));
  observers_.push_back(center.addObserver(
      kEffectsSidebarStateWasChanged, nullptr, [this](const foundation::Notification& note) {
        // The object is the address of a boolean (the parameter toolbar's convention).
        // Remembered per browser tab; tab 0 until the browser reports its selected tab.
        bool small = note.object && *static_cast<const bool*>(note.object);
        unsigned tab =
            _selectPostProcessViewController ? _selectPostProcessViewController->selectedTab() : 0;
        _effectsSideBarStates[int(tab)] = small;
      }));
}

QuillframeViewController::~QuillframeViewController() {
  observers_.clear();
  releaseToolPanels();
  // The background items belong to this window.
  if (QMenu* backgrounds =
          LXDocumentController::sharedDocumentController().mainMenu()->findChild<QMenu*>(
              "Background"))
    backgrounds->clear();
  menuContext_.reset();
  auto& manager = PostProcessesManager::sharedPostProcessesManager();
  // The manager is shared, so its delegate is cleared only if it is still this window's; one
  // installed by another controller stays in place.
  if (manager.delegate() == &applyController_) manager.setDelegate(nullptr);
  // No render of this window's photo (a thumbnail included) outlives the window.
  manager.cleanGeneratedEffectsPresets();
  manager.cancelGeneratingPreview();
  // Recorded steps capture this and would run on a destroyed object if they stayed in the history.
  if (_undoManager) _undoManager->removeAllActionsWithTarget(this);
  // The blocker installed in awakeFromNib captures this, so it must not outlive the window.
  kit::LXDialog::setInteractionsBlocker(nullptr);
  if (_currentDialog) {
    // Detached before the reset, so that nothing the dialog does while it goes away calls back
    // into this destructor.
    _currentDialog->setDelegate(nullptr);
    _currentDialog.reset();
  }
  // The canvas keeps a plain pointer to its delegate.
  if (outlets_.imageView) outlets_.imageView->setDelegate(nullptr);
  if (_importWindowController) _importWindowController->setDelegate(nullptr);
}

void QuillframeViewController::setUndoManager(foundation::UndoManager* undoManager) {
  // Steps recorded with the old manager capture this and are taken out before the switch. Setting
  // the same manager again keeps its history.
  if (_undoManager && _undoManager != undoManager) _undoManager->removeAllActionsWithTarget(this);
  _undoManager = undoManager;
}

appkit::View* QuillframeViewController::contentView() {
  // The result is dropped on purpose: the call is there to get the window loaded, since the
  // outlets are filled in only by loadWindow.
  window();
  return outlets_.contentView;
}

QVImageView* QuillframeViewController::imageView() {
  window();
  return outlets_.imageView;
}

bool QuillframeViewController::isSplashViewShown() const {
  // The splash view can exist without being on screen; having a superview is what counts as shown.
  return _splashView && _splashView->superview() != nullptr;
}

QMessageBox* QuillframeViewController::currentAlert() const {
  return currentAlert_.data();
}

// ---- window ------------------------------------------------------------------------------------

std::unique_ptr<appkit::Window> QuillframeViewController::loadWindow() {
  outlets_ = buildMyDocumentWindow();
  _splashView = outlets_.splashView.get();
  // Ownership passes to the caller and outlets_.window is null from here on, so later code must go
  // through window(). The other outlets stay usable.
  return std::move(outlets_.window);
}

void QuillframeViewController::windowDidLoad() {
  window()->setDelegate(this);
  window()->setTitle(foundation::Bundle::mainBundle().name());
  installKeyEquivalents();
  if (handOff_.isPluginMode()) {
    outlets_.shareButton->setHidden(true);
    outlets_.saveButton->setHidden(true);
    outlets_.quorvelAppCenterButton->setHidden(true);
    outlets_.openView->setHidden(true);
    outlets_.applyPluginButton->setHidden(false);
    outlets_.cancelPluginButton->setHidden(false);
  }
  // The version compare of set-up hides one of the compare buttons: lay the bar out again.
  awakeFromNib();
  setUpHandOffs();
  // Hosted, the application's menu (Quit, Close, Open) and its full screen would act on
  // the program that hosts the editor, or on the window that is never shown.
  if (handOff_.isHostedInExtension()) {
    outlets_.menuButton->setHidden(true);
    if (outlets_.splashMenuButton) outlets_.splashMenuButton->setHidden(true);
    outlets_.fullScreenButton->setHidden(true);
  }
  layoutTopBar(outlets_, contentView()->frame().size.width);
}

// In Qt a shortcut fires only through a widget that carries its action. These actions belong to a
// pop-up menu, so adding them to the window makes their keys work while the menu is closed.
void QuillframeViewController::installKeyEquivalents() {
  appkit::Window* w = window();
  for (QAction* action :
       LXDocumentController::sharedDocumentController().mainMenu()->findChildren<QAction*>())
    if (!action->shortcut().isEmpty()) w->addAction(action);
  // Undo and Redo come with the Edit menu's items (installWindowCommands).
}

void QuillframeViewController::awakeFromNib() {
  // A second call must do nothing: it would add another spinner and background view and register
  // the observers twice.
  if (_isAlreadyLoaded) return;
  _isAlreadyLoaded = true;
  _isSharingShowed = false;
  services::QVNewsScreen::preloadNewsAndShow(true);
  // The service keeps this block and may call it after the window is gone. alive_ goes away with
  // the controller, so the weak pointer is tested before this is used; a late call then drops the
  // completion without running it.
  services::QVDockstrip::setImagePrepareBlock(
      [this, alive = std::weak_ptr<bool>(alive_)](services::QVDockstrip::Completion done) {
        if (!alive.expired()) prepareImageForDockstrip(std::move(done));
      });
  _effectsSideBarStates = {{0, false}, {1, false}, {2, false}};
  _hideShowFrameButtonClicked = false;
  observeNotifications();
  toolState_.setShowingMask(true);

  effectCenterProgressCell_.setDisplayedWhenStopped(false);
  resizeSpinnerCell_.setDisplayedWhenStopped(false);
  outlets_.effectCenterProgress =
      new SpinnerView(outlets_.spinnerBackground->bounds(), effectCenterProgressCell_);
  outlets_.spinnerBackground->addSubview(outlets_.effectCenterProgress);
  outlets_.spinnerBackground->setHidden(true);

  // One of the two buttons is hidden whichever way the comparison goes. Hosted, windowDidLoad
  // hides the full-screen button later as well, so after a result of 1 both are gone.
  if (services::VAZozuvadAzazi::currentVersionCompare("10.7.0") == 1)
    outlets_.quickCompareButton->setHidden(true);
  else
    outlets_.fullScreenButton->setHidden(true);
  restoreWindowFrame();

  auto& bundle = foundation::Bundle::mainBundle();
  auto version = bundle.objectForInfoDictionaryKey("CFBundleShortVersionString");
  auto& defaults = foundation::UserDefaults::standardUserDefaults();
  // strtof stops at the second dot: "2.5.1" counts as 2.5, so going on to "2.5.3" is not a newer
  // version here and leaves the review flag alone, while "2.6" clears it. Without a version string
  // the value is 0.
  float running = version ? std::strtof(version->c_str(), nullptr) : 0;
  if (running > defaults.floatForKey("LumiscopeLastVersionAppFloatValue")) {
    defaults.setFloat(running, "LumiscopeLastVersionAppFloatValue");
    defaults.setBool(false, "LumiscopeNeverShowReviewAppBoolValue");
    defaults.synchronize();
  }
  outlets_.versionLabel->setStringValue(version ? "version " + *version : "");

  _createBackgroundsMenu();
  validatePreviewQualityParametr();
  buildShadowsAndBackground();
  outlets_.imageView->setDelegate(this);

  cropProportionsArray = {services::QVSLocalization::localizedStringForKey("Free"),
                          services::QVSLocalization::localizedStringForKey("Image size"),
                          "1x1",
                          "2x3",
                          "3x2",
                          "3x4",
                          "4x3",
                          "9x16",
                          "16x9"};
  toolState_.setCropProportionsPopupActive(false);
  fullScreen_ = false;

  auto& manager = PostProcessesManager::sharedPostProcessesManager();
  manager.setUndoManager(_undoManager);
  manager.setDelegate(&applyController_);
  // Outside a host, the block lands on the current document's controller, which is looked up at
  // each call and need not be this one. With no current document the call does nothing.
  kit::LXDialog::setInteractionsBlocker([this](bool disabled) {
    // Hosted, this window is no document of the application's.
    if (handOff_.isHostedInExtension()) {
      setDisabledInteractions(disabled);
      return;
    }
    if (auto* controller =
            LXDocumentController::sharedDocumentController().currentDocumentController())
      controller->setDisabledInteractions(disabled);
  });

  // This writes the state directly, so the setTool(ToolNone) below starts from ToolAdjust and is a
  // real change of tool rather than none to none.
  toolState_.setTool(ToolAdjust);
  toolState_.setAfterApplyingEffect(true);
  setTool(ToolNone);
  createEffectBrowser();
  validateFrameButton();
  validateUndoRedoButtonsState();

  // The crop proportion chosen in an earlier window or run is forgotten, so cropping does not
  // start from it.
  defaults.removeObjectForKey(kCropProportionsSelectedCellKey);
  _isLiveResize = false;
  // A delay of 0 still means a later pass of the event loop, so the splash view comes up after the
  // rest of the set-up, the top bar included.
  if (!handOff_.isPluginMode())
    appkit::performAfter(*this, "showSplash", 0, [this] { _showSplashView(); });
  configureTopBar();
}

void QuillframeViewController::observeNotifications() {
  auto& center = foundation::NotificationCenter::defaultCenter();
  observers_.push_back(center.addObserver(
      PostProcessesManager::kUndoManagerStackChangedNotification, nullptr,
      [this](const foundation::Notification&) { validateUndoRedoButtonsState(); }));
}

void QuillframeViewController::buildShadowsAndBackground() {
  appkit::View& content = *outlets_.contentView;
  auto* background = new kit::LXView(content.bounds());
  background->setAutoresizingMask(appkit::ViewWidthSizable | appkit::ViewHeightSizable);
  background->setObjectName("backgroundView");
  // It has to go below the image view, or it would cover the photo.
  content.addSubview(background, appkit::View::Ordering::Below, outlets_.imageView);
  validateBackgroundForIndex(selectedBackgroundIndex());
}

void QuillframeViewController::refreshBottomMargin() {
  outlets_.imageView->setBottomMargin(outlets_.bottomScrollView->frame().size.height);
}

void QuillframeViewController::configureTopBar() {
  using kit::QVButton;
  outlets_.compareButton->setEnabled(false);
  outlets_.quickCompareButton->setEnabled(false);
  // The point (0, height) is the sender's bottom left corner, so under a button 24 high the menu
  // opens 24 below its top edge. popup returns at once instead of waiting for a choice. The lambda
  // captures nothing, so both menu buttons can share it.
  auto popUpMainMenu = [](appkit::Control& sender) {
    QMenu* menu = LXDocumentController::sharedDocumentController().mainMenu();
    menu->popup(sender.mapToGlobal(QPoint(0, sender.height())));
  };
  outlets_.menuButton->setAction(popUpMainMenu);
  if (outlets_.splashMenuButton) outlets_.splashMenuButton->setAction(popUpMainMenu);
  outlets_.openButton->setAction([this](appkit::Control&) { openImageFromSender(nullptr); });
  outlets_.saveButton->setAction([this](appkit::Control&) { saveMenuItemClick(); });
  outlets_.undoButton->setAction([this](appkit::Control&) {
    // The button's state can lag behind the history, because validation is put off while a step is
    // running, so canUndo is asked again at the click.
    if (_undoManager && _undoManager->canUndo()) _undoManager->undo();
    validateUndoRedoButtonsState();
  });
  outlets_.redoButton->setAction([this](appkit::Control&) {
    if (_undoManager && _undoManager->canRedo()) _undoManager->redo();
    validateUndoRedoButtonsState();
  });
  outlets_.quickCompareButton->setAction([this](appkit::Control&) { quickCompareButtonClick(); });
  outlets_.shareButton->setAction([this](appkit::Control&) { buttonShareClick(); });
  installWindowCommands();
  createSharingMenu();
  validateResizebleButtons();
}

// One timer drives both spinner cells. It is created when the first starts and dropped only when
// neither spins. If the effect cell is spinning and the resize cell starts, the existing timer is
// kept; if the effect cell then stops, the timer goes on for the resize cell. Its interval comes
// from the effect cell in either case.
void QuillframeViewController::setSpinning(kit::AMIndeterminateProgressIndicatorCell& cell,
                                           bool spinning) {
  cell.setSpinning(spinning);
  const bool anySpinning =
      effectCenterProgressCell_.isSpinning() || resizeSpinnerCell_.isSpinning();
  if (!anySpinning) {
    theTimer.reset();
  } else if (!theTimer) {
    theTimer = appkit::Timer::scheduledTimer(effectCenterProgressCell_.animationDelay(), true,
                                             [this](appkit::Timer&) { spinnerAnimation(); });
  }
}

// Each tick moves both cells on by a twelfth of a turn, even if only one is spinning. fmod takes
// off the whole turn: 0.5 goes to about 0.583, and 0.95 to about 0.033.
void QuillframeViewController::spinnerAnimation() {
  for (auto* cell : {&effectCenterProgressCell_, &resizeSpinnerCell_})
    cell->setDoubleValue(std::fmod(cell->doubleValue() + 1.0 / 12, 1.0));
  if (outlets_.effectCenterProgress) outlets_.effectCenterProgress->setNeedsDisplay();
  if (_resizeSpinner) _resizeSpinner->setNeedsDisplay();
}

// ---- preferences and validation ---------------------------------------------------------------

void QuillframeViewController::validatePreviewQualityParametr() {
  auto& defaults = foundation::UserDefaults::standardUserDefaults();
  WorkingImage& working = PostProcessesManager::sharedPostProcessesManager().workingImage();
  // A first run stores the default as well as using it, so that later readers of the preference
  // find a value.
  if (!defaults.hasKey(kPreviewQualityKey)) {
    defaults.setString("High", kPreviewQualityKey);
    working.setPreviewQuality(2);
  } else {
    // A stored value other than these three leaves both the preference and the working image's
    // quality as they are.
    std::string quality = defaults.stringForKey(kPreviewQualityKey);
    if (quality == "Low") working.setPreviewQuality(0);
    if (quality == "Normal") working.setPreviewQuality(1);
    if (quality == "High") working.setPreviewQuality(2);
  }
  // The comparison ignores case, and an accepted value keeps its stored spelling. A missing or
  // unknown action is replaced by "Hide Bottom Menu".
  std::string action = lowercased(defaults.stringForKey(kDoubleClickActionKey));
  if (!defaults.hasKey(kDoubleClickActionKey) ||
      (action != "hide bottom menu" && action != "image fit to screen"))
    defaults.setString("Hide Bottom Menu", kDoubleClickActionKey);
  defaults.synchronize();
}

// In the middle of an undo or redo the stacks are not settled, so the check is put off to a later
// pass of the event loop, again and again until the step is over. The first test covers calls that
// come before the window is loaded.
void QuillframeViewController::validateUndoRedoButtonsState() {
  if (!outlets_.undoButton) return;
  if (_undoManager && (_undoManager->isUndoing() || _undoManager->isRedoing())) {
    appkit::performAfter(*this, "validateUndoRedo", 0, [this] { validateUndoRedoButtonsState(); });
    return;
  }
  outlets_.redoButton->setEnabled(_undoManager && _undoManager->canRedo());
  outlets_.undoButton->setEnabled(_undoManager && _undoManager->canUndo());
}

// The cases are tested in order. Adjust, and the effects tool with anything but a frame selected,
// turn all four buttons off; the painter turns them all on. Otherwise, which includes the effects
// tool with a frame, each button asks the canvas and stays off without a photo.
void QuillframeViewController::validateResizebleButtons() {
  kit::QVButton* buttons[] = {outlets_.fitToScreenButton, outlets_.actualSizeButton,
                              outlets_.zoomInButton, outlets_.zoomOutButton};
  QVImageView& canvas = *outlets_.imageView;
  bool frameSelected = selectedPostProcess() && selectedPostProcess()->isFrame();
  if (tool() == ToolAdjust || (tool() == ToolEffects && !frameSelected)) {
    for (auto* button : buttons)
      button->setEnabled(false);
    return;
  }
  if (tool() == ToolPainter) {
    for (auto* button : buttons)
      button->setEnabled(true);
    return;
  }
  bool hasPhoto = canvas.image() != nullptr;
  // The indices follow the array above: 0 fits to screen, 1 is actual size, 2 zooms in and 3 zooms
  // out. Reordering the array means reordering these lines.
  buttons[0]->setEnabled(hasPhoto && canvas.canZoomToFit());
  buttons[1]->setEnabled(hasPhoto && canvas.canZoomToActualSize());
  buttons[2]->setEnabled(hasPhoto && canvas.canZoomIn());
  buttons[3]->setEnabled(hasPhoto && canvas.canZoomOut());
}

// Ties the effects tool to the frames tab. Leaving that tab closes the tool, whatever effect it
// shows, and so does losing the current frame. Coming back while a frame is still applied opens
// the tool again on that frame. The zoom buttons depend on the tool, so they are validated last.
void QuillframeViewController::validateTools() {
  SelectPostProcessViewController* browser = _selectPostProcessViewController.get();
  const bool framesTab =
      browser && browser->selectedTab() == SelectPostProcessViewController::FramesTab;
  if (tool() == ToolEffects && (!_currentFrameEffect || !framesTab)) {
    if (browser) browser->removeSelectedItemName(SelectPostProcessViewController::FramesTab);
    setTool(ToolNone);
  }
  if ((tool() == ToolNone || tool() == ToolEffects) && _currentFrameEffect && framesTab)
    showCurrentFrameInEffectsTool();
  validateResizebleButtons();
}

// The frames tab keeps the frame now drawn open for tuning: its panel shows the frame's
// value. Not an edit of its own, so nothing is recorded for undo.
void QuillframeViewController::showCurrentFrameInEffectsTool() {
  // There must be a current frame: the pointer is used below without a test, and validateTools
  // checks it before calling.
  PostProcess* frame = _currentFrameEffect;
  // Registration is turned on again at the very end. The two calls must stay paired, so an early
  // return in between would leave undo recording switched off.
  if (_undoManager) _undoManager->disableUndoRegistration();
  const bool panelShowsFrame = tool() == ToolEffects && selectedPostProcess() == frame &&
                               _filterToolbarViewController && isEffectsSidebarShowed();
  if (panelShowsFrame) {
    if (frame->param_1()) frame->param_1()->setValue(_frameParametr);
    // Rebuilding the panel would break a drag of its slider: it only catches up.
    _filterToolbarViewController->updateSlidersParams();
    _filterToolbarViewController->validateSlidersAnimated(false);
  } else {
    setTool(ToolNone);
    applyController_.setSelectedPostProcess(frame);
    // Set before the effects tool opens, so that its panel starts from the frame's stored value.
    if (frame->param_1()) frame->param_1()->setValue(_frameParametr);
    setTool(ToolEffects);
  }
  if (_selectPostProcessViewController)
    _selectPostProcessViewController->setSelectedItemName(
        SelectPostProcessViewController::FramesTab, frame->get_name());
  if (_undoManager) _undoManager->enableUndoRegistration();
}

std::string QuillframeViewController::rotationAngleLabel(double degrees) {
  // lround rounds halves away from zero, so -7.5 gives "-8°", which is three characters and gets
  // two spaces in front. "-180°" already has five and stays as it is.
  std::string text = std::to_string(long(std::lround(degrees))) + "\u00B0";
  // Padded to five characters (the degree sign counts as one).
  size_t characters = QString::fromStdString(text).size();
  if (characters < 5) text.insert(0, 5 - characters, ' ');
  return text;
}

// ---- frame effect ------------------------------------------------------------------------------

void QuillframeViewController::setCurrentFrameEffect(PostProcess* effect) {
  PostProcess* old = _currentFrameEffect;
  if (_undoManager) _undoManager->registerUndo(this, [this, old] { setCurrentFrameEffect(old); });
  _currentFrameEffect = effect;
  validateFrameButton();
}

void QuillframeViewController::validateFrameButton() {
  kit::QVButton* button =
      _selectPostProcessViewController ? _selectPostProcessViewController->frameButton() : nullptr;
  if (!button) return;
  // The button is on while a frame is applied. Without one it can still be clicked as long as
  // _savedFrameEffect is set.
  button->setState(_currentFrameEffect ? 1 : 0);
  button->setEnabled(_currentFrameEffect || _savedFrameEffect);
}

void QuillframeViewController::setFrameParametr(double value) {
  double old = _frameParametr;
  if (_undoManager) _undoManager->registerUndo(this, [this, old] { setFrameParametr(old); });
  _frameParametr = value;
}

QuillframeViewController::ImagePtr QuillframeViewController::savedImageWithoutFrame() const {
  // When no separate copy is kept, _image itself stands for the unframed photo.
  return _savedImageWithoutFrame ? _savedImageWithoutFrame : _image;
}

void QuillframeViewController::setSavedImageWithoutFrame(ImagePtr image) {
  // This compares pointers, not pixels: setting the same image object again records no step, while
  // an equal copy does.
  if (image == _savedImageWithoutFrame) return;
  if (_undoManager)
    _undoManager->registerUndo(this, [this, old = HistoryImage::park(_savedImageWithoutFrame)] {
      setSavedImageWithoutFrame(HistoryImage::restore(old));
    });
  _savedImageWithoutFrame = std::move(image);
  // An ordinary edit leaves the engine alone here. Only a step through the history resets it for
  // the image just brought back, and thumbnails are held before that reset.
  if (_undoManager && (_undoManager->isUndoing() || _undoManager->isRedoing())) {
    PostProcessesManager::sharedPostProcessesManager().holdThumbnailsUntilNextPass();
    resetEngineForUnframedImage();
  }
}

QuillframeViewController::ImagePtr QuillframeViewController::imageForHistogram() {
  QVImageView& canvas = *imageView();
  // The preview comes first, so the histogram follows a change that is still being tried out. With
  // neither image the result is null.
  return canvas.previewImage() ? canvas.previewImage() : canvas.image();
}

// ---- window delegate ---------------------------------------------------------------------------

void QuillframeViewController::windowDidBecomeKey(appkit::Window&) {
  windowDidBecomeMain();
}

// Continuing after being hidden happens at each activation, but the plug-in check is scheduled
// only at the first, one second later. windowDidBecomeKey comes through here too, so the flag also
// keeps the two events from scheduling it twice.
void QuillframeViewController::windowDidBecomeMain() {
  applyController_.performContinueAfterHidden();
  if (becameMainOnce_) return;
  becameMainOnce_ = true;
  appkit::performAfter(*this, "checkPlugins", 1.0, [this] {
    _pluginsChecked = true;
    services::QVSPluginsInstallWindow::checkIfNeedsForApplicationWithName(
        "Lumiscope PB", "Lumiscope", services::QVSPluginsInstallWindow::kPluginApplicationUUID,
        window());
  });
}

void QuillframeViewController::windowDidResize(appkit::Window&) {
  layoutTopBar(outlets_, contentView()->frame().size.width);
  layoutAfterWindowResize();
  // The full-screen size is not stored, so the next run gets back the last ordinary frame.
  if (!fullScreen_) saveWindowFrame();
}

void QuillframeViewController::windowDidMove(appkit::Window&) {
  if (!fullScreen_) saveWindowFrame();
}

// The window's place and size are kept under its autosave name across runs.
void QuillframeViewController::restoreWindowFrame() {
  auto saved = foundation::UserDefaults::standardUserDefaults().objectForKey(
      std::string("NSWindow Frame ") + kWindowFrameAutosaveName);
  const foundation::Data* data = saved ? saved->asData() : nullptr;
  // With nothing usable stored, the window keeps the geometry it was built with.
  if (!data || data->empty()) return;
  window()->restoreGeometry(
      QByteArray(reinterpret_cast<const char*>(data->data()), qsizetype(data->size())));
}

void QuillframeViewController::saveWindowFrame() {
  // Moves and resizes can arrive while the window is still being set up; storing those would
  // overwrite the frame kept from the last run.
  if (!window()->isVisible()) return;
  QByteArray geometry = window()->saveGeometry();
  foundation::UserDefaults::standardUserDefaults().setObject(
      foundation::Data(geometry.begin(), geometry.end()),
      std::string("NSWindow Frame ") + kWindowFrameAutosaveName);
}

void QuillframeViewController::quickCompareButtonClick() {
  outlets_.imageView->showQuickCompare(outlets_.quickCompareButton->state() != 0);
}

// ---- canvas delegate ---------------------------------------------------------------------------

void QuillframeViewController::imageScaleDidChange(double, QVImageView*) {
  // Whether the photo is shown whole: a smaller window then fits it again.
  photoFitted_ = !outlets_.imageView->canZoomToFit();
  // A new scale can make zooming in, out or to fit possible or pointless, so the buttons ask the
  // canvas again.
  validateResizebleButtons();
}
