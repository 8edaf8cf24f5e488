// The window's view commands and its life as a window: zoom, compare, keys, the
// application's own full screen, resizing and miniaturising, menu validation, and the
// EXIF and preferences windows.
#include "app/LXDocumentController.h"
#include "app/MyDocument.h"
#include "app/QVWorkspace.h"
#include "app/QuillframeViewController.h"

#include "canvas/QVImageView.h"
#include "engine/CustomPresetsManager.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "kit/QVButton.h"
#include "kit/QVLXPopoverView.h"
#include "platform/appkit/AnimationContext.h"
#include "platform/appkit/QtEventTranslator.h"
#include "platform/appkit/ViewAnimator.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <set>

namespace {

// Turns what happens to the window, such as keys, button clicks, menu items and size changes, into
// calls on the canvas, the painter view and the tool panels. installWindowCommands does the
// wiring: buttons call the command methods directly, menu items pass through
// validateUserInterfaceItem, and an event filter on the application delivers keys to keyDown,
// keyUp and flagsChanged. Most commands look at the current tool first, because the painter has a
// view of its own and compare works only in the effects and adjust tools. Full screen and resizing
// meet in layoutAfterWindowResize, which fits the photo again. The preferences window is created
// on demand, and releasing it may render the current preview again.
constexpr char32_t kEscape = 27;
constexpr char32_t kSpace = 32;
constexpr char32_t kLeftArrow = 0xF702;
constexpr char32_t kRightArrow = 0xF703;
constexpr char32_t kBackslash = '\\';
constexpr char32_t kSemicolon = ';';
constexpr double kFitAfterFrameChangeDelay = 0.3;

char32_t firstCharacter(const std::string& text) {
  // Converting to UCS-4 yields whole code points, so a character outside the basic plane is not
  // cut in half. Empty text gives 0, which matches none of the key constants.
  QString string = QString::fromStdString(text);
  if (string.isEmpty()) return 0;
  return string.toUcs4().value(0);
}

bool isUsable(const kit::QVButton* button) {
  return QuillframeViewController::isToolButtonClickable(button);
}

// Spin boxes and combo boxes count too, because digits, letters and arrow keys change their value.
// A null widget gives false.
bool takesTyping(QWidget* widget) {
  return qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget) ||
         qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
         qobject_cast<QComboBox*>(widget);
}

// Hands the window's key presses to the controller after the focused view, as the end of
// the responder chain; typing into text fields stays theirs. Escape also reaches the
// escape detector, wherever the focus is.
class WindowKeyFilter : public QObject {
public:
  // The window is held by reference, so the filter must not outlive it. releaseToolPanels destroys
  // the filter.
  WindowKeyFilter(QWidget& window, std::function<void(const appkit::Event&)> down,
                  std::function<void(const appkit::Event&)> up,
                  std::function<void(const appkit::Event&)> flags, std::function<void()> escape)
      : window_(window), down_(std::move(down)), up_(std::move(up)), flags_(std::move(flags)),
        escape_(std::move(escape)) {}

protected:
  // Sees the events of every object in the application, so most of the work is sorting out. It
  // returns false on every path: keys are observed here, never swallowed, and the focused view
  // still receives them.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Keys typed in another window, such as the preferences, belong to a different top-level
    // widget and stop here.
    if (!widget || widget->window() != &window_) return false;
    // Without a focused widget the window itself is taken as the receiver, so keys work before
    // anything has been clicked.
    QWidget* focus = QApplication::focusWidget();
    if (widget != (focus ? focus : &window_)) return false; // once per key, not per parent
    auto& key = static_cast<QKeyEvent&>(*event);
    // Must stay above the typing test, so that Escape works from inside a text field. Outside text
    // fields the key also goes on to down_, where keyDown leaves it alone.
    if (key.key() == Qt::Key_Escape && event->type() == QEvent::KeyPress) escape_();
    if (takesTyping(widget)) return false;
    bool down = event->type() == QEvent::KeyPress;
    appkit::Event translated(appkit::QtEventTranslator::key(key, *widget, down));
    // Pressing and releasing a modifier both end in flags_, as in AppKit, and never reach keyDown
    // or keyUp.
    if (appkit::QtEventTranslator::isModifierKey(key.key()))
      flags_(translated);
    else if (down)
      down_(translated);
    else
      up_(translated);
    return false;
  }

private:
  QWidget& window_;
  std::function<void(const appkit::Event&)> down_, up_, flags_;
  std::function<void()> escape_;
};

// Destroys the preferences window controller once its window is done with.
class PreferencesReleaser : public kit::QVWindowControllerDelegate {
public:
  explicit PreferencesReleaser(std::function<void()> release) : release_(std::move(release)) {}
  void qvWindowControllerWantsRelease(appkit::WindowController&, bool) override { release_(); }

private:
  std::function<void()> release_;
};

// One row of the menu table. The action string links a row to its method in the performers map, to
// its rule in validateUserInterfaceItem and to the item's object name; an empty shortcut leaves
// the item without a key.
struct MenuCommand {
  const char* menu;
  const char* title;
  const char* action;
  QKeySequence shortcut;
};

} // namespace

// ---- zoom --------------------------------------------------------------------------------------

// While the mask painter is open its own view takes the zoom commands.
void QuillframeViewController::zoomInClick() {
  // Both branches have type void, which lets one statement call the painter and return. Without a
  // painter view the command does nothing.
  if (tool() == ToolPainter) return _painterView ? _painterView->zoomIn() : void();
  // Zooming is put off with a delay of 0, so it runs after the click has been handled. The zoom
  // buttons are validated inside the closure, once the new zoom is set.
  appkit::performAfter(*this, "zoomIn", 0, [this] {
    outlets_.imageView->zoomInAnimated(true);
    validateResizebleButtons();
  });
}

void QuillframeViewController::zoomOutClick() {
  if (tool() == ToolPainter) return _painterView ? _painterView->zoomOut() : void();
  appkit::performAfter(*this, "zoomOut", 0, [this] {
    outlets_.imageView->zoomOutAnimated(true);
    validateResizebleButtons();
  });
}

void QuillframeViewController::zoomToActualSizeClick() {
  if (tool() == ToolPainter) return _painterView ? _painterView->zoomToActualSize() : void();
  outlets_.imageView->zoomToActualSizeAnimated(true);
  validateResizebleButtons();
}

void QuillframeViewController::zoomToFitClick() {
  if (tool() == ToolPainter) return _painterView ? _painterView->zoomToFitRect({}) : void();
  outlets_.imageView->zoomToFitAnimated(true);
  // Fitting also commits the canvas changes, which the other zoom commands do not do.
  outlets_.imageView->commitChangesAnimated(true);
  validateResizebleButtons();
}

void QuillframeViewController::delayedFit() {
  QVImageView& canvas = *outlets_.imageView;
  // Compare mode has a fit of its own, and nothing is committed while it is on.
  if (canvas.isCompareMode()) {
    canvas.fitCompareModeAnimated(true);
    return;
  }
  canvas.zoomToFitAnimated(true);
  canvas.commitChangesAnimated(true);
}

// Lets the canvas grow downward by the given height with its top edge fixed: y 100 and height 500
// become y 50 and height 550 for a value of 50, and the top stays at 600. A negative value shrinks
// it in the same way.
void QuillframeViewController::resetImageViewFrameWithHeight(double height) {
  QVImageView& canvas = *outlets_.imageView;
  appkit::Rect frame = canvas.frame();
  frame.origin.y -= height;
  frame.size.height += height;
  canvas.animator().setFrame(frame);
  // The fit waits 0.3 seconds so that the animated frame change can run first.
  appkit::performAfter(*this, "delayedFit", kFitAfterFrameChangeDelay, [this] { delayedFit(); });
}

// ---- compare -----------------------------------------------------------------------------------

void QuillframeViewController::buttonCompareClick() {
  QVImageView& canvas = *outlets_.imageView;
  if (!canvas.readyToEnterCompareMode()) {
    outlets_.compareButton->setState(0);
    return;
  }
  if (canvas.isCompareMode()) {
    // Quick compare is off while compare mode is on, so it is given back on leaving.
    outlets_.quickCompareButton->setEnabled(true);
    canvas.leaveCompareMode();
  } else if (tool() == ToolEffects || tool() == ToolAdjust) {
    outlets_.quickCompareButton->setEnabled(false);
    canvas.enterCompareMode();
  } else {
    // The other tools have no compare mode, and a click there makes sure that it is off.
    canvas.setIsCompareMode(false);
  }
  // Read back from the canvas, so if compare mode did not start, the button drops to 0 even though
  // the click had pushed it.
  outlets_.compareButton->setState(canvas.isCompareMode() ? 1 : 0);
  validateSpinnerCenter();
}

void QuillframeViewController::compareModeIsReady(bool ready) {
  QVImageView& canvas = *outlets_.imageView;
  // Nothing to do if the button is already enabled. The canvas is asked again because the call
  // alone does not prove that it is ready.
  if (!ready || outlets_.compareButton->isEnabled() || !canvas.readyToEnterCompareMode()) return;
  // In the adjust tool the panel decides, through the callback it received in createAdjustPanel,
  // whether comparing makes sense.
  if (tool() == ToolAdjust && _superFilterToolbarViewController)
    _superFilterToolbarViewController->validateButtons();
  else
    changeEnabledStateForCompareButton(true);
}

void QuillframeViewController::validateSpinnerCenter() {
  appkit::View* spinner = outlets_.effectCenterProgress;
  appkit::View* plate = outlets_.spinnerBackground;
  if (!spinner || !plate) return;
  appkit::Point center = outlets_.imageView->previewCenter();
  appkit::Size size = spinner->frame().size;
  // Centres the spinner on the preview: with a centre of 400, 300 and a spinner of 32 by 32 the
  // origin is 384, 284, and the plate behind it starts 24 further left and lower at 360, 260.
  appkit::Point origin{center.x - size.width / 2, center.y - size.height / 2};
  // Both outlets may name the same view. It is not moved then, as the second origin would override
  // the first.
  if (spinner != plate) {
    spinner->setFrameOrigin(origin);
    plate->setFrameOrigin({origin.x - 24, origin.y - 24});
  }
  // The spinner is stopped and hidden on every call that gets this far, so a caller that wants it
  // visible has to start it afterwards.
  setSpinning(effectCenterProgressCell_, false);
  plate->setHidden(true);
}

// ---- undo --------------------------------------------------------------------------------------

void QuillframeViewController::buttonUndoClick() {
  // Undo must not change the photo while a progress view is up or interaction is disabled. The
  // same test guards redo.
  if (progressViewController() || _isDisabledInteraction) return;
  if (_undoManager && _undoManager->canUndo()) _undoManager->undo();
  // Runs even when there was nothing to undo, so both buttons match the manager afterwards.
  validateUndoRedoButtonsState();
}

void QuillframeViewController::buttonRedoClick() {
  if (progressViewController() || _isDisabledInteraction) return;
  if (_undoManager && _undoManager->canRedo()) _undoManager->redo();
  validateUndoRedoButtonsState();
}

// ---- keys --------------------------------------------------------------------------------------

void QuillframeViewController::keyDown(const appkit::Event& event) {
  if (_isDisabledInteraction) return;
  char32_t c = firstCharacter(event.charactersIgnoringModifiers());
  // Shift is left out of the mask, so an arrow with Shift still changes the effect, while Ctrl,
  // Alt or Command with an arrow does not.
  unsigned chord = event.modifierFlags() &
                   (appkit::ControlKeyMask | appkit::OptionKeyMask | appkit::CommandKeyMask);
  if (c == kEscape) {
    // The escape detector handles it.
  } else if (c == kSpace) {
    // Held, Space turns the painter's brush into a hand that moves the picture.
    if (tool() == ToolPainter && _painterView) _painterView->setMoveImageUsingSpace(true);
  } else if ((c == kLeftArrow || c == kRightArrow) && tool() == ToolEffects && !chord) {
    if (_selectPostProcessViewController) {
      if (c == kLeftArrow)
        _selectPostProcessViewController->buttonShowPreviousEffectPreviewClick();
      else
        _selectPostProcessViewController->buttonShowNextEffectPreviewClick();
    }
  } else if (c == kBackslash) {
    if (isUsable(outlets_.compareButton)) {
      // A mouse click toggles the button before its action runs. The key has to do that itself.
      outlets_.compareButton->setState(outlets_.compareButton->state() ? 0 : 1);
      buttonCompareClick();
    }
  } else if (c == kSemicolon) {
    kit::QVButton& quick = *outlets_.quickCompareButton;
    // Starts only from state 0, so a further press while quick compare is on does nothing.
    if (quick.isEnabled() && quick.state() == 0) {
      quick.setState(1);
      quickCompareButtonClick();
    }
  }
  // The drawing toolbar receives the key even when one of the branches above has used it.
  if (_drawingToolbarController) _drawingToolbarController->keyDown(event);
}

// Unlike keyDown this does not stop when interaction is disabled, so a Space released after that
// still ends the painter's hand.
void QuillframeViewController::keyUp(const appkit::Event& event) {
  char32_t c = firstCharacter(event.charactersIgnoringModifiers());
  // A held key repeats as release-press pairs: only the real release ends the hand.
  if (c == kSpace && !event.isARepeat() && tool() == ToolPainter && _painterView)
    _painterView->setMoveImageUsingSpace(false);
  if (c != kSemicolon) return;
  kit::QVButton& quick = *outlets_.quickCompareButton;
  if (!quick.isEnabled()) return;
  // Flips the state before reporting the click: 1, as set by the press, becomes 0.
  quick.setState(quick.state() ? 0 : 1);
  quickCompareButtonClick();
}

void QuillframeViewController::flagsChanged(const appkit::Event& event) {
  if (tool() == ToolPainter && _painterView) _painterView->flagsChanged(event);
}

void QuillframeViewController::escapeDetectorClick() {
  // enterFullScreenMode is a toggle, so without this test Escape would enter full screen from a
  // normal window.
  if (fullScreen_) enterFullScreenMode();
}

// ---- full screen -------------------------------------------------------------------------------

void QuillframeViewController::enterFullScreenMode() {
  // Flipped first, because the rest of the method, and the delayed check further down, read the
  // new value.
  fullScreen_ = !fullScreen_;
  // Announced in both directions before the window changes, under the name that popovers use for a
  // resized window.
  foundation::NotificationCenter::defaultCenter().post(
      kit::QVLXPopoverView::kWindowDidResizeNotification, nullptr);
  appkit::Window* w = window();
  if (fullScreen_) {
    // The frame must be saved before the window is enlarged, since geometry() gives the full
    // screen size afterwards.
    previouseWindowFrame = w->geometry();
    w->showFullScreen();
    w->raise();
    w->activateWindow();
    outlets_.fullScreenButton->setState(1);
    layoutAfterWindowResize();
  } else {
    outlets_.fullScreenButton->setState(0);
    w->showNormal();
    // The window system restores the frame it kept on entering; the saved one is the check.
    appkit::performAfter(*this, "restoreWindowFrame", 0, [this] {
      // By the time this runs, full screen may be on again or the window may be gone, so both are
      // tested before the geometry is compared.
      if (!fullScreen_ && isWindowLoaded() && window()->geometry() != previouseWindowFrame)
        restoreWindowGeometry();
    });
    // The window system may drop the edited mark with the style change; the document
    // still knows.
    setDocumentEdited(document_ ? document_->isDocumentEdited() : edited_);
    layoutAfterWindowResize();
    w->activateWindow();
  }
  if (_superFilterToolbarViewController && _superFilterToolbarViewController->histogramSlider())
    _superFilterToolbarViewController->histogramSlider()->refresh();
  // The topmost subview is put back in place after the change of window style.
  rearrangeTopView();
}

void QuillframeViewController::restoreWindowGeometry() {
  appkit::Window* w = window();
  w->setGeometry(previouseWindowFrame);
}

// Hides at once, without sliding. The adjust panel and the effects sidebar are released, not just
// hidden, and showToolbars builds them anew. The strip is left alone while the splash view is
// shown.
void QuillframeViewController::hideToolbars() {
  if ((tool() == ToolNone || tool() == ToolEffects) && !isSplashViewShown())
    hideEffectsToolbarAnimated(false);
  if (tool() == ToolAdjust) hideSuperfilterToolbarAnimated(false);
  if (tool() == ToolEffects) hideEffectSidebarAnimated(false);
}

void QuillframeViewController::showToolbars() {
  if ((tool() == ToolNone || tool() == ToolEffects) && !isSplashViewShown()) showEffectsToolbar();
  // createAdjustPanel needs an existing superFilter(), and a panel that is still there must not be
  // made twice.
  if (tool() == ToolAdjust && superFilter() && !_superFilterToolbarViewController)
    createAdjustPanel();
  if (tool() == ToolEffects && !_filterToolbarViewController) {
    // The new sidebar stays out of the window if no effect or preset is selected, because the fill
    // call then returns without showing it.
    createEffectsSidebarPanel();
    fillAndShowEffectsSidebar();
  }
  rearrangeTopView();
}

// ---- resizing and miniaturising ----------------------------------------------------------------

void QuillframeViewController::windowWillStartLiveResize() {
  foundation::NotificationCenter::defaultCenter().post(
      kit::QVLXPopoverView::kWindowDidResizeNotification, nullptr);
  // While the flag is set, layoutAfterWindowResize skips its commit at each step of the drag.
  // windowDidEndLiveResize makes one at the end.
  _isLiveResize = true;
}

void QuillframeViewController::windowDidEndLiveResize() {
  QVImageView& canvas = *outlets_.imageView;
  // In compare mode the canvas is not committed, just as in delayedFit.
  if (!canvas.isCompareMode()) canvas.commitChangesAnimated(false);
  _isLiveResize = false;
}

// Lays out the canvas and the strip for the new size without animation. The painter is passed
// over, so its canvas is not fitted here.
void QuillframeViewController::layoutAfterWindowResize() {
  QVImageView& canvas = *outlets_.imageView;
  if (tool() == ToolEffects || tool() == ToolAdjust) {
    if (canvas.isCompareMode())
      canvas.fitCompareModeAnimated(false);
    else
      canvas.zoomToFitAnimated(false);
  } else if (tool() != ToolPainter) {
    // A photo shown whole stays whole in the new size; a zoomed one keeps its zoom.
    if (photoFitted_)
      canvas.zoomToFitAnimated(false);
    else
      canvas.centerImageAnimated(false);
  }
  if (_selectPostProcessViewController) {
    _selectPostProcessViewController->layoutControlsBar();
    _selectPostProcessViewController->reloadEffectsTableView();
  }
  validateResizebleButtons();
  // Outside a drag, such as after a change to full screen, no later call ends the resize, so the
  // commit is made here.
  if (!_isLiveResize) canvas.commitChangesAnimated(false);
}

void QuillframeViewController::windowDidMiniaturize(appkit::Window&) {
  // This window's own popovers go first; the browser's popover is looked at only when there are
  // none. It is closed through its button's click, which is therefore called only while the
  // popover exists.
  if (_popoverView || _popoverChangingBackgroundView)
    releasePopovers();
  else if (SelectPostProcessViewController* browser = _selectPostProcessViewController.get())
    if (browser->popoverView()) browser->categoriesPopupButtonClick();
  toolState_.setCropProportionsPopupActive(false);
}

void QuillframeViewController::windowDidDeminiaturize(appkit::Window&) {
  rearrangeTopView();
  // What was left to do after applying is taken out of the controller and then run, now that the
  // window is visible again.
  ContinueSelector pending = applyController_.takeContinueAfterApplying();
  if (pending) pending();
}

void QuillframeViewController::applicationDidUnhide() {
  rearrangeTopView();
}

// ---- menu validation ---------------------------------------------------------------------------

bool QuillframeViewController::validateUserInterfaceItem(const std::string& action) const {
  static const std::set<std::string> alwaysEnabled{
      "closeApplication",   "lumiscopeForIPhone",   "lumiscopeForIPad", "cropHelpVideoClick",
      "aboutMenuItemClick", "supportMenuItemClick", "installPlugins"};
  if (alwaysEnabled.count(action)) return true;
  // Hosted, these would open a window of the application's own beside the library's, or
  // write the library's photo where only Done may hand the edit back.
  static const std::set<std::string> notWhileHosted{"openImage", "recentItemClick",
                                                    "saveMenuItemClick"};
  // Must come before the test for disabled interaction, which would otherwise allow openImage and
  // recentItemClick on the start view.
  if (handOff_.isHostedInExtension() && notWhileHosted.count(action)) return false;
  auto pasteboardReadable = [this] {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // The clipboard can hand back a null pointer, which counts as nothing to paste.
    return data && canReadDataFromPasteboard(*data);
  };
  if (_isDisabledInteraction) {
    // Full screen can be switched at any time, even while an operation holds the window. Beyond
    // that, only the start view offers anything in this state.
    if (action == "toggleFullScreen") return true;
    if (!isSplashViewShown()) return false;
    if (action == "paste") return pasteboardReadable();
    // The preferences need no photo: the start view offers them too.
    return action == "openImage" || action == "importItemClick" ||
           action == "importFromIMediaMenuItemClick" || action == "recentItemClick" ||
           action == "preferencesMenuItemClick" || action == "acknowledgementsMenuItemClick";
  }
  // Built on each call because the outlets belong to this window, whereas the sets of names are
  // static and shared.
  const std::map<std::string, kit::QVButton*> buttons{
      {"zoomInClick", outlets_.zoomInButton},
      {"zoomOutClick", outlets_.zoomOutButton},
      {"zoomToActualSizeClick", outlets_.actualSizeButton},
      {"zoomToFitClick", outlets_.fitToScreenButton},
      {"buttonUndoClick", outlets_.undoButton},
      {"buttonRedoClick", outlets_.redoButton},
      {"buttonCompareClick", outlets_.compareButton},
      {"fxToolButtonClick", outlets_.fxToolButton},
      {"buttonCropClick", outlets_.cropToolButton},
      {"enterRotationMode", outlets_.rotateToolButton},
      {"buttonAdjustClick", outlets_.adjustButton},
      {"buttonShareClick", outlets_.shareButton}};
  // The item follows its button, so the tab of the current tool, which lets the mouse pass
  // through, is greyed in the menu as well.
  if (auto found = buttons.find(action); found != buttons.end()) return isUsable(found->second);
  static const std::set<std::string> commands{"helpMenuItemClick",
                                              "enterFullScreenMode",
                                              "toggleFullScreen",
                                              "showDockstrip",
                                              "addPresetWithShareCodeClick",
                                              "restorePresetsClick",
                                              "openImage",
                                              "saveImage",
                                              "exportToMendora",
                                              "exportToClaritor",
                                              "importItemClick",
                                              "recentItemClick",
                                              "preferencesMenuItemClick",
                                              "acknowledgementsMenuItemClick",
                                              "showWriteReviewAlert",
                                              "importFromIMediaMenuItemClick",
                                              "revertImageToOriginal",
                                              "batchProcessingButtonPressed",
                                              "onBackgroundMenuItemClick"};
  // Reached only while interaction is enabled. These actions need no further condition.
  if (commands.count(action)) return true;
  if (action == "paste") return pasteboardReadable();
  // Copying is offered only outside the tools, with a photo open.
  if (action == "copy") return tool() == ToolNone && _image != nullptr;
  if (action == "exportPresetMenuItemClick")
    return _selectPostProcessViewController &&
           _selectPostProcessViewController->isPresetExportValid();
  if (action == "backupPresetsClick")
    return !CustomPresetsManager::sharedCustomPresetsManager().presets().empty();
  // Unsaved changes alone are not enough: the save button must be usable too.
  if (action == "saveMenuItemClick") return hasChangesToSave() && isUsable(outlets_.saveButton);
  // No sharing service waits for an apply: sharing runs at once here. Without a photo
  // there is nothing to hand over.
  if (action == "sharingItemClicked" || action == "exportMenuItemClick" ||
      action == "exportSubmenu")
    return _image != nullptr;
  // The EXIF panel exists while a photo read from a file is open.
  if (action == "showEXIFInfoForCurrentImage") return _exifViewController != nullptr;
  // Export items for other applications: enabled when that application is installed.
  static const std::map<std::string, std::string> exportTargets{
      {"exportToIPhotoItemClick", "com.apple.iPhoto"},
      {"exportToApertureItemClick", "com.apple.Aperture"},
      {"exportToPhotoshopItemClick", "com.adobe.Photoshop"},
      {"exportToPhotoshopElementsItemClick", "com.adobe.PhotoshopElements"}};
  if (auto target = exportTargets.find(action); target != exportTargets.end())
    return app::QVWorkspace::isApplicationInstalled(target->second);
  // An unknown action is refused, so a new menu command stays grey and does nothing until it is
  // named in one of the lists above.
  return false;
}

// ---- EXIF and preferences ----------------------------------------------------------------------

void QuillframeViewController::showEXIFInfoForCurrentImage() {
  if (_exifViewController) _exifViewController->showEXIFInfo();
}

void QuillframeViewController::preferencesMenuItemClick() {
  // One controller is kept while its window is in use, and a second call only brings up the
  // existing one.
  if (!preferencesWindowController_) {
    // A former releaser is replaced here and not in releasePreferencesWindow, because that method
    // runs inside the releaser's own callback and would destroy the object it was called from.
    preferencesReleaser_ =
        std::make_unique<PreferencesReleaser>([this] { releasePreferencesWindow(); });
    preferencesWindowController_ = std::make_unique<app::PreferencesWindowController>();
    preferencesWindowController_->setDelegate(preferencesReleaser_.get());
  }
  // A window that is already visible keeps the place it was moved to.
  if (!preferencesWindowController_->window()->isVisible())
    centreOverWindow(*preferencesWindowController_->window());
  preferencesWindowController_->showWindow();
}

void QuillframeViewController::releasePreferencesWindow() {
  if (!preferencesWindowController_) return;
  // Cut first, so that the controller cannot ask for its release a second time while it is going
  // away.
  preferencesWindowController_->setDelegate(nullptr);
  // Released from inside the window's own close: destroyed once that call has returned.
  std::shared_ptr<app::PreferencesWindowController> released(
      std::move(preferencesWindowController_));
  // The empty closure just carries ownership, and the controller is destroyed together with the
  // last copy of the pointer.
  foundation::MainThread::perform([released] {});
  const WorkingImage& working = PostProcessesManager::sharedPostProcessesManager().workingImage();
  // Copied as a number, because the working image is held by reference and would show the new
  // quality after the next line.
  const int32_t quality = working.previewQuality();
  validatePreviewQualityParametr();
  // Rendering again is worth its cost only if the preferences changed the quality. Closing the
  // window without a change leaves the preview as it is.
  if (working.previewQuality() != quality) renderPreviewAgain();
}

// The previews were rendered at the former preview size: the one on the canvas is made again.
void QuillframeViewController::renderPreviewAgain() {
  auto& manager = PostProcessesManager::sharedPostProcessesManager();
  // Cancel, clear and generate must follow in this order, so that no job for the former size is
  // running when the working image is emptied.
  manager.cancelGeneratingImage();
  manager.workingImage().clear();
  // Which preview to make follows from the tool, and in ToolEffects a selected effect goes before
  // a preset. In other tools nothing is rendered, only cleared.
  if (tool() == ToolAdjust && superFilter())
    manager.generateImageForPostProcess(superFilter(), true, &applyController_);
  else if (tool() == ToolEffects && selectedPostProcess())
    reloadPreviewWithPP(selectedPostProcess(), false);
  else if (tool() == ToolEffects && selectedPreset())
    reloadPreviewWithPreset(selectedPreset());
}

// ---- menus, buttons and keys -------------------------------------------------------------------

void QuillframeViewController::installWindowCommands() {
  connectToolButtons();
  outlets_.undoButton->setAction([this](appkit::Control&) { buttonUndoClick(); });
  outlets_.redoButton->setAction([this](appkit::Control&) { buttonRedoClick(); });
  outlets_.fitToScreenButton->setAction([this](appkit::Control&) { zoomToFitClick(); });
  outlets_.actualSizeButton->setAction([this](appkit::Control&) { zoomToActualSizeClick(); });
  outlets_.zoomInButton->setAction([this](appkit::Control&) { zoomInClick(); });
  outlets_.zoomOutButton->setAction([this](appkit::Control&) { zoomOutClick(); });
  outlets_.compareButton->setAction([this](appkit::Control&) { buttonCompareClick(); });
  outlets_.fullScreenButton->setAction([this](appkit::Control&) { enterFullScreenMode(); });

  // Each action here needs an entry in performers, where a missing one makes the lookup throw, and
  // a rule in validateUserInterfaceItem, without which the item would stay grey.
  const std::vector<MenuCommand> commands{
      {"Lumiscope Pro", "Preferences...", "preferencesMenuItemClick", QKeySequence::Preferences},
      {"Edit", "Undo", "buttonUndoClick", QKeySequence::Undo},
      {"Edit", "Redo", "buttonRedoClick", QKeySequence::Redo},
      {"View", "Zoom In", "zoomInClick", QKeySequence(Qt::CTRL | Qt::Key_Equal)},
      {"View", "Zoom Out", "zoomOutClick", QKeySequence(Qt::CTRL | Qt::Key_Minus)},
      {"View", "Actual Size", "zoomToActualSizeClick", QKeySequence(Qt::CTRL | Qt::Key_0)},
      {"View", "Fit to Screen", "zoomToFitClick", QKeySequence(Qt::CTRL | Qt::Key_9)},
      {"View", "Compare", "buttonCompareClick", {}},
      {"View", "Enter Full Screen", "toggleFullScreen", QKeySequence(Qt::Key_F11)},
      {"View", "Show EXIF Info", "showEXIFInfoForCurrentImage", {}},
      {"Tools", "Effects", "fxToolButtonClick", {}},
      {"Tools", "Crop", "buttonCropClick", {}},
      {"Tools", "Rotate", "enterRotationMode", {}},
      {"Tools", "Adjust", "buttonAdjustClick", {}},
      {"Help", "Write a Review...", "showWriteReviewAlert", {}}};
  const std::map<std::string, std::function<void()>> performers{
      {"preferencesMenuItemClick", [this] { preferencesMenuItemClick(); }},
      {"buttonUndoClick", [this] { buttonUndoClick(); }},
      {"buttonRedoClick", [this] { buttonRedoClick(); }},
      {"zoomInClick", [this] { zoomInClick(); }},
      {"zoomOutClick", [this] { zoomOutClick(); }},
      {"zoomToActualSizeClick", [this] { zoomToActualSizeClick(); }},
      {"zoomToFitClick", [this] { zoomToFitClick(); }},
      {"buttonCompareClick",
       [this] {
         // No button was pressed when the command comes from the menu, so its state is toggled
         // here, as keyDown does for the backslash.
         outlets_.compareButton->setState(outlets_.compareButton->state() ? 0 : 1);
         buttonCompareClick();
       }},
      {"toggleFullScreen", [this] { toggleFullScreen(); }},
      {"showEXIFInfoForCurrentImage", [this] { showEXIFInfoForCurrentImage(); }},
      {"fxToolButtonClick", [this] { fxToolButtonClick(); }},
      {"buttonCropClick", [this] { buttonCropClick(); }},
      {"enterRotationMode", [this] { enterRotationMode(); }},
      {"buttonAdjustClick", [this] { buttonAdjustClick(); }},
      {"showWriteReviewAlert", [this] { showWriteReviewAlert(); }}};

  QMenu* mainMenu = LXDocumentController::sharedDocumentController().mainMenu();
  // Finds the menu with this title or makes one. A new menu is inserted before Help, or at the end
  // if there is no Help menu, since Qt appends when the reference item is null.
  auto menuTitled = [mainMenu](const QString& title) {
    QAction* help = nullptr;
    for (QAction* item : mainMenu->actions()) {
      if (item->menu() && item->text() == title) return item->menu();
      if (item->menu() && item->text() == "Help") help = item;
    }
    // The main menu is the parent, so a menu made here stays when this window and its items go
    // away.
    auto* menu = new QMenu(title, mainMenu);
    mainMenu->insertMenu(help, menu);
    return menu;
  };
  // A set, because several rows share a menu: View has seven rows but must get its show and hide
  // handlers once.
  std::set<QMenu*> menus;
  for (const auto& command : commands) {
    QMenu* menu = menuTitled(command.menu);
    menus.insert(menu);
    // The item belongs to menuContext_, not to the menu. When it is deleted, Qt takes it out of
    // the menu and the window by itself.
    auto* item = new QAction(QString::fromUtf8(command.title), menuContext_.get());
    // The name is how the handler for the opening menu finds the action to validate.
    item->setObjectName(command.action);
    item->setShortcut(command.shortcut);
    std::string action = command.action;
    std::function<void()> perform = performers.at(action);
    // Both values are captured by copy, because the loop's variables are gone when the item is
    // triggered. The check is repeated here since a shortcut arrives without the menu having been
    // opened.
    QObject::connect(item, &QAction::triggered, menuContext_.get(), [this, action, perform] {
      if (validateUserInterfaceItem(action)) perform();
    });
    menu->addAction(item);
    // Adding the item to the window as well ties its shortcut to this window being active.
    window()->addAction(item);
    windowCommandItems_.push_back(item);
  }
  // Items are greyed while their menu is open; closed, their shortcuts reach the check above.
  for (QMenu* menu : menus) {
    // Goes over all items in the menu, not just those made here. Separators and others without a
    // name are skipped, and so are submenus.
    QObject::connect(menu, &QMenu::aboutToShow, menuContext_.get(), [this, menu] {
      for (QAction* item : menu->actions())
        if (!item->objectName().isEmpty() && !item->menu())
          item->setEnabled(validateUserInterfaceItem(item->objectName().toStdString()));
    });
    // A disabled QAction ignores its shortcut, so items greyed for display have to be enabled
    // again or their keys would stay dead until the menu is next opened.
    QObject::connect(menu, &QMenu::aboutToHide, menuContext_.get(), [menu] {
      for (QAction* item : menu->actions())
        if (!item->objectName().isEmpty()) item->setEnabled(true);
    });
  }

  // Replaces any earlier filter. The callbacks hold this controller, which therefore has to drop
  // the filter before it goes.
  keyFilter_ = std::make_unique<WindowKeyFilter>(
      *window(), [this](const appkit::Event& event) { keyDown(event); },
      [this](const appkit::Event& event) { keyUp(event); },
      [this](const appkit::Event& event) { flagsChanged(event); },
      [this] {
        // An in-window dialog takes Escape for itself.
        if (!_isDisabledInteraction) escapeDetectorClick();
      });
  // Installed on the application, because Qt sends a key to the focused child, and a filter on the
  // window alone would miss those that the child accepts.
  QCoreApplication::instance()->installEventFilter(keyFilter_.get());
}
