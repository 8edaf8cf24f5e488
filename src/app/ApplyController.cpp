// Effect preview and apply: what the browser picked becomes a preview on the canvas, Apply
// renders it at full size behind a progress dialog and makes the result the photo as one
// undoable step, and callers may wait for an apply from another thread.
#include "app/ApplyController.h"

#include "app/FilterToolbarViewController.h"
#include "app/QuillframeViewController.h"
#include "app/SelectPostProcessViewController.h"
#include "app/SuperFilterToolbarViewController.h"
#include "canvas/QVImageView.h"
#include "effects/PP_SuperFilter.h"
#include "engine/CustomPreset.h"
#include "engine/CustomPresetsManager.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessParameter.h"
#include "engine/PostProcessesManager.h"
#include "kit/LXDialog.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/QVSLocalization.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace app {

// One blocked caller's ticket. The caller and the controller's `_semaphore` share it, so either
// may let go first. The flag goes from false to true and never back, so a signal given before the
// wait begins is not lost.
struct ApplyController::ApplyWait {
  std::mutex mutex;
  std::condition_variable condition;
  bool signalled = false;

  // The flag changes under the mutex so that a waiter cannot miss it between testing it and going
  // to sleep. The notification follows the unlock, so the woken thread need not queue for the
  // mutex at once.
  void signal() {
    {
      std::lock_guard lock(mutex);
      signalled = true;
    }
    condition.notify_all();
  }
  // Takes the lock itself, so it must not be called with `mutex` held. The off-main wait in
  // applyCurrentToolAndWait holds it and therefore reads the field directly.
  bool isSignalled() {
    std::lock_guard lock(mutex);
    return signalled;
  }
};

namespace {

constexpr const char* kAutohideBottomPannelKey = "k_Autohide_Bottom_Pannel";
constexpr const char* kProcessingAreCanceled = "processingAreCanceled";
constexpr const char* kProcessingCancelingAreFinished = "processingCancelingAreFinished";
constexpr double kApplyAfterHidingStripDelay = 0.3;

PostProcessesManager& engine() {
  return PostProcessesManager::sharedPostProcessesManager();
}

using services::localized;

// The localised format with its "%@" replaced by `name`.
std::string formatted(const std::string& key, const std::string& name) {
  std::string text = localized(key);
  // "Applying %@ effect" has its marker at 9, and the two characters there give way to the name:
  // "Applying Sepia effect". Only the first marker is replaced, and a text without one is returned
  // unchanged.
  size_t at = text.find("%@");
  if (at != std::string::npos) text.replace(at, 2, name);
  return text;
}

void post(const char* name) {
  foundation::NotificationCenter::defaultCenter().post(name);
}

using Window = QuillframeViewController;

// An effect without a first parameter counts as 0, both when a drawn frame's value is recorded and
// when it is compared later, so the two still match.
double firstParameterValue(PostProcess& effect) {
  PostProcessParameter* parameter = effect.param_1();
  return parameter ? parameter->value() : 0;
}

} // namespace

ApplyController::ApplyController(QuillframeViewController& window) : window_(window) {}

ApplyController::~ApplyController() = default;

PostProcess* ApplyController::currentFrameEffect() {
  return window_.currentFrameEffect();
}

double ApplyController::frameParametr() {
  return window_.frameParametr();
}

foundation::UndoManager* ApplyController::undoManager() {
  return window_.undoManager();
}

// ---- selection and preview ---------------------------------------------------------------------

void ApplyController::selectPostProcess(PostProcess* effect) {
  if (!effect) return;
  if (effect->isFrame()) {
    window_.outlets().compareButton->setState(0);
    window_.changeEnabledStateForCompareButton(false);
  } else if (window_.savedFrameEffect() || window_.currentFrameEffect()) {
    SelectPostProcessViewController* browser = window_.selectPostProcessViewController();
    if (auto* frameButton = browser ? browser->frameButton() : nullptr)
      frameButton->setEnabled(true);
  }
  // Set before the reload below, because filling the panel reads this member and not the argument.
  // The preset is cleared with it: the render methods look at the effect first, so a forgotten
  // preset would come back into use once the effect is dropped.
  _selectedPostProcess = effect;
  _selectedPreset = nullptr;
  reloadPreviewWithPP(effect, window_.isEffectsSidebarShowed());
  if (auto* toolbar = window_.filterToolbarViewController()) toolbar->updateSlidersParams();
}

// A null preset clears both selections and asks for no preview. An Apply after that ends in the
// "no filter selected" alert.
void ApplyController::selectPreset(std::shared_ptr<CustomPreset> preset) {
  _selectedPreset = std::move(preset);
  _selectedPostProcess = nullptr;
  reloadPreviewWithPreset(_selectedPreset);
}

void ApplyController::reloadPreviewWithPP(PostProcess* effect, bool animated) {
  if (!effect) return;
  auto& manager = engine();
  // The adjustments have their own tool and panel, so this branch leaves before the effect panel
  // is filled. It also makes them the selection, for callers that did not come through
  // selectPostProcess.
  if (effect == window_.superFilter()) {
    _selectedPostProcess = effect;
    manager.generateImageForPostProcess(effect, true, this);
    window_.setTool(Window::ToolAdjust);
    return;
  }
  window_.setTool(Window::ToolEffects);
  // The exact comparison of doubles works because applyRenderResult records the value with the
  // same function and does no arithmetic on it. A frame drawn at 0.5 and still at 0.5 skips the
  // render; moved to 0.6 it is rendered again.
  if (effect == window_.currentFrameEffect() &&
      window_.frameParametr() == firstParameterValue(*effect)) {
    // The frame as drawn already: the photo is its own preview.
    QVImageView& canvas = *window_.outlets().imageView;
    canvas.setImageAnimated(window_.image(), true);
    canvas.setPreviewImage(nullptr);
  } else {
    if (manager.mask()) manager.setGenerateWithoutMask(false);
    manager.generateImageForPostProcess(effect, true, this);
  }
  fillFilterToolbarForPostProcess(animated);
}

void ApplyController::fillFilterToolbarForPostProcess(bool animated) {
  FilterToolbarViewController* toolbar = window_.filterToolbarViewController();
  if (!toolbar || !_selectedPostProcess) return;
  PostProcess& effect = *_selectedPostProcess;
  toolbar->view();
  if (toolbar->crosshairImageView())
    toolbar->crosshairImageView()->setHidden(!effect.isCenterSupported());
  toolbar->setTitle(effect.get_name());
  toolbar->setParam1(effect.param_1());
  toolbar->setParam2(effect.param_2());
  toolbar->setFrameEffect(effect.isFrame());
  toolbar->updateSlidersParams();
  toolbar->validateSlidersAnimated(animated);
}

void ApplyController::reloadPreviewWithPreset(const std::shared_ptr<CustomPreset>& preset) {
  if (!preset) return;
  engine().generateImageForPreset(preset, true, this);
  window_.setTool(Window::ToolEffects);
  FilterToolbarViewController* toolbar = window_.filterToolbarViewController();
  // The render has been requested by now, so without a panel the preview still arrives.
  if (!toolbar) return;
  toolbar->view();
  if (toolbar->crosshairImageView()) toolbar->crosshairImageView()->setHidden(true);
  toolbar->setTitle(preset->name());
  // A preset offers no values to tune here: both slots are emptied so that the last effect's
  // parameters do not stay in the panel.
  toolbar->setParam1(nullptr);
  toolbar->setParam2(nullptr);
  toolbar->setFrameEffect(false);
  toolbar->validateSliders();
}

// ---- the parameter panel -----------------------------------------------------------------------

void ApplyController::slidersDidChange(FilterToolbarViewController&) {
  slidersDidChange();
}

void ApplyController::slidersDidChange() {
  // A new value (or effect centre) only needs a new render; the panel already shows it.
  if (_selectedPostProcess) {
    auto& manager = engine();
    if (manager.mask()) manager.setGenerateWithoutMask(false);
    // Asks the engine directly instead of going through reloadPreviewWithPP, which would also set
    // the tool and refill the panel under the user's hand.
    manager.generateImageForPostProcess(_selectedPostProcess, true, this);
  } else if (_selectedPreset) {
    engine().generateImageForPreset(_selectedPreset, true, this);
  }
}

// Starts the apply now or after a delay. With the autohide preference on, the strip is hidden, the
// flag set and the start delayed. With it off, a flag still set gives the same delay without
// hiding anything. Otherwise the render starts at once.
void ApplyController::applyButtonDidClick(FilterToolbarViewController&) {
  auto& defaults = foundation::UserDefaults::standardUserDefaults();
  auto start = [this] { generateImageForSelectedPostProcessOrPreset(); };
  SelectPostProcessViewController* browser = window_.selectPostProcessViewController();
  if (defaults.boolForKey(kAutohideBottomPannelKey)) {
    if (browser) browser->hidePostProcessesButtonClick();
    window_.toolState_.setAfterApplyingEffect(true);
    appkit::performAfter(window_, "applyAfterHidingStrip", kApplyAfterHidingStripDelay, start);
  } else if (window_.toolState_.isAfterApplyingEffect()) {
    appkit::performAfter(window_, "applyAfterHidingStrip", kApplyAfterHidingStripDelay, start);
  } else {
    start();
  }
  // In the delayed cases this runs before the render starts. The render takes its effect or preset
  // from this controller's own members, not from the items marked in the browser.
  if (browser) browser->cleanSelectedItems();
}

void ApplyController::cancelButtonDidClick(FilterToolbarViewController&) {
  SelectPostProcessViewController* browser = window_.selectPostProcessViewController();
  if (browser) browser->deselectCurrentEffect();
  window_.setTool(Window::ToolNone);
  if (browser) browser->cleanSelectedItems();
}

void ApplyController::smallSizeClick(FilterToolbarViewController& toolbar) {
  window_.smallSizeClick(toolbar);
}

void ApplyController::drawButtonDidClick(FilterToolbarViewController& toolbar) {
  window_.drawButtonDidClick(toolbar);
}

void ApplyController::hideMaskButtonDidClick(FilterToolbarViewController&) {
  // Flipped before the table reload and the new render, so that both already meet the new state.
  window_.toolState_.setShowingMask(!window_.toolState_.isShowingMask());
  if (auto* browser = window_.selectPostProcessViewController()) browser->reloadEffectsTableView();
  // The mask is blended into each result: the preview shows the change once rendered again.
  slidersDidChange();
}

void ApplyController::frameButtonClick(FilterToolbarViewController&) {
  window_.frameButtonClick();
}

// ---- full-size render --------------------------------------------------------------------------

void ApplyController::generateImageForSelectedPostProcessOrPreset() {
  // Rendering from the painter takes the painted mask first (its own Apply); the render
  // that builds the painter is not such a render.
  if (window_.tool() == Window::ToolPainter && !window_.toolState_.painter().isEntering())
    window_.exitFromPainter();
  // Tested after leaving the painter, so whatever that step changed in the selection or the photo
  // is taken into account.
  if ((!_selectedPostProcess && !_selectedPreset) || !window_.image()) {
    window_.beginAlertSheet("kStringNoFilterSelected", "", {"OK"}, nullptr);
    if (auto* toolbar = window_.filterToolbarViewController())
      toolbar->setEnabledStateForButtons(true);
    // No render starts, so no result will come to answer a waiting caller. Without this,
    // applyCurrentToolAndWait would go on waiting until another apply signals or the controller
    // goes.
    signalSemaphore();
    return;
  }
  // The dialog comes before the request: the title is set on its panel right after, and progress
  // reports are dropped while there is no panel.
  showProgressDialog();
  auto& manager = engine();
  if (_selectedPostProcess) {
    manager.generateImageForPostProcess(_selectedPostProcess, false, this);
    _progressViewController->setTitle(
        window_.tool() == Window::ToolAdjust
            ? localized("Applying changes")
            : formatted("Applying %@ effect", _selectedPostProcess->get_name()));
  } else {
    manager.generateImageForPreset(_selectedPreset, false, this);
    _progressViewController->setTitle(formatted("Applying %@ preset", _selectedPreset->name()));
  }
}

void ApplyController::showProgressDialog() {
  // An earlier panel goes through the deferred release as well. Simply assigning a new one over it
  // would destroy it on the spot.
  closeProgressDialog();
  _progressViewController = std::make_unique<ProgressViewController>();
  _progressViewController->setDelegate(this);
  appkit::View* panel = _progressViewController->view();
  window_.hideCurrentDialog();
  // The dialog is the window's one in-window dialog, and the window answers its calls.
  window_._currentDialog = std::make_unique<kit::LXDialog>(kit::LXDialog::StylePlain);
  kit::LXDialog& dialog = *window_._currentDialog;
  dialog.setDelegate(&window_);
  dialog.setDialogSize(panel->frame().size);
  dialog.showInView(*window_.outlets().contentView, "");
  dialog.addSubview(panel);
}

// The dialog goes now; the panel and the dialog are released on the next pass, since the
// panel's Cancel button may be the caller.
void ApplyController::closeProgressDialog() {
  std::shared_ptr<kit::LXDialog> dialog;
  // Both must exist: without a progress panel, `_currentDialog` is some other dialog of the window
  // and has to stay open.
  if (window_._currentDialog && _progressViewController) {
    // Detached before hiding, so that the window is not called back about a dialog being taken
    // away here.
    window_._currentDialog->setDelegate(nullptr);
    window_._currentDialog->hideDialogWithoutAnimation();
    dialog = std::move(window_._currentDialog);
  }
  // The move leaves the member null, which is what makes late progress reports and a second finish
  // call from the old panel fall through their tests.
  std::shared_ptr<ProgressViewController> panel = std::move(_progressViewController);
  if (panel) panel->setDelegate(nullptr);
  // The closure's body is empty on purpose: its captures keep the panel and dialog alive until the
  // closure itself is destroyed. They are shared pointers because a closure holding unique ones
  // could not be copied.
  if (dialog || panel)
    appkit::performAfter(window_, "releaseProgressDialog", 0, [dialog, panel] {});
}

void ApplyController::modalViewControllerDidFinish(appkit::ViewController& controller,
                                                   bool isCanceled) {
  if (&controller != _progressViewController.get()) return;
  // An uncancelled finish only closes the dialog and posts the notification. The waiting caller is
  // then left to the result methods, which signal once the photo is in place.
  if (isCanceled) {
    if (auto* toolbar = window_.filterToolbarViewController())
      toolbar->setEnabledStateForButtons(true);
    // The work meant to follow this apply is dropped. Left here, it would run after the next
    // successful one.
    _continueAfterApplyingSelector = nullptr;
    window_.painterRenderDidEnd();
    window_._serviceToRunAfterProcess = nullptr;
    post(kProcessingAreCanceled);
    // Must come before the previews requested below, or it would cancel the new preview instead of
    // the abandoned render.
    engine().cancelGeneratingImage();
    if (_selectedPostProcess) {
      appkit::View* spinnerBackground = window_.outlets().spinnerBackground;
      if (_selectedPostProcess == window_.superFilter() && spinnerBackground) {
        // The spinner covers the time until the adjustments' preview is back; finishRender hides
        // and stops it again.
        spinnerBackground->setHidden(false);
        spinnerBackground->superview()->addSubview(spinnerBackground);
        window_.setEffectCenterProgressSpinning(true);
      }
      reloadPreviewWithPP(_selectedPostProcess, window_.isEffectsSidebarShowed());
    } else if (_selectedPreset) {
      reloadPreviewWithPreset(_selectedPreset);
    }
  }
  closeProgressDialog();
  post(kProcessingCancelingAreFinished);
  // Last, so that the released caller finds the dialog closed and the notifications posted.
  if (isCanceled) signalSemaphore();
}

// ---- results -----------------------------------------------------------------------------------

void ApplyController::postProcessesManagerFinishPostProcess(PostProcessesManager&,
                                                            PostProcess* effect, ImagePtr result,
                                                            ImagePtr beforeFrameResult,
                                                            bool isPreview) {
  // A missing effect or picture takes the failure path, so the dialog is closed and the waiting
  // caller released there too.
  if (!effect || !result) {
    postProcessesManagerDidFailRender(engine(), isPreview);
    return;
  }
  // A full-size render made to build the painter is not an apply: it is handed over without an
  // undo step, and no waiting caller is signalled here.
  if (!isPreview && window_.toolState_.painter().isEntering()) {
    window_.painterRenderDidFinish(std::move(result), std::move(beforeFrameResult));
    finishRender();
    return;
  }
  // Runs before the moves below, after which `result` would be empty.
  window_.runServiceAfterProcess(result, isPreview);
  QVImageView& canvas = *window_.outlets().imageView;
  // A frame becomes the photo even when it was rendered as a preview, so picking one already
  // applies it. That is why the signal at the end covers frames as well. A preview of any other
  // effect only goes to the canvas, and a caller keeps waiting for the full-size result.
  if (effect->isFrame()) {
    canvas.setImageAnimated(result, true);
    canvas.setPreviewImage(nullptr);
    applyRenderResult(effect, std::move(result), std::move(beforeFrameResult));
  } else if (isPreview) {
    canvas.setPreviewImageAnimated(result, true);
  } else {
    applyRenderResult(effect, std::move(result), std::move(beforeFrameResult));
  }
  // After the result is in place, so that the histogram is updated for the new photo.
  finishRender();
  if (effect->isFrame() || !isPreview) signalSemaphore();
}

void ApplyController::applyRenderResult(PostProcess* effect, ImagePtr result,
                                        ImagePtr beforeFrame) {
  // A frame applied from its preview can arrive with no progress panel open.
  if (_progressViewController) _progressViewController->processFinish();
  const bool frame = effect->isFrame();
  const bool adjustments = effect == window_.superFilter();
  // The adjustments are now part of the photo. Their values go back to the defaults, or the next
  // render would add them a second time.
  if (window_.tool() == Window::ToolAdjust) {
    if (auto* panel = window_.superFilterToolbarViewController()) panel->restoreDefaults();
    window_.restoreSuperFilterDefaults();
    _selectedPostProcess = nullptr;
    if (window_.outlets().imageView->isCompareMode())
      window_.changeEnabledStateForCompareButton(false);
  } else if (!frame) {
    if (auto* browser = window_.selectPostProcessViewController()) browser->deselectCurrentEffect();
    window_.setTool(Window::ToolNone);
  }
  // A frame drawn is an undoable step like any other (undo takes it off again), and the
  // frames tab stays open on it for tuning.
  foundation::UndoManager* undo = window_.undoManager();
  if (undo) {
    // Whatever the setters below register until endUndoGrouping is undone as one step. A return in
    // between would leave the group open.
    undo->beginUndoGrouping();
    undo->setActionName(effect->get_name());
  }
  if (!adjustments && !frame) CustomPresetsManager::sharedCustomPresetsManager().pushEffect(effect);
  if (frame) {
    // Must run before `_setImage`, while the window still holds the old photo, and only when
    // nothing is saved yet. Photo A with a first frame saves A; a second frame or a new value
    // finds A saved and keeps it, so a framed picture never replaces it here.
    if (!window_._savedImageWithoutFrame) window_.setSavedImageWithoutFrame(window_.image());
    window_.setCurrentFrameEffect(effect);
    window_.setFrameParametr(firstParameterValue(*effect));
  } else {
    // When the render also delivers a picture from before the frame, that one is the frameless
    // photo; otherwise the result itself is.
    window_.setSavedImageWithoutFrame(beforeFrame ? beforeFrame : result);
  }
  window_._setImage(result, true);
  // Keeps the parameter equal to the recorded value after the photo is set, since
  // reloadPreviewWithPP compares the two to recognise a frame already drawn.
  if (frame && effect->param_1()) effect->param_1()->setValue(window_.frameParametr());
  if (undo) undo->endUndoGrouping();
  // Runs after the group is closed, so that undo steps made by the follow-up work do not join this
  // one. The buttons are validated last, when the history is settled.
  runContinuationAfterApply();
  window_.validateUndoRedoButtonsState();
}

void ApplyController::postProcessesManagerFinishPreset(PostProcessesManager&,
                                                       const std::shared_ptr<CustomPreset>& preset,
                                                       ImagePtr result, ImagePtr beforeFrameResult,
                                                       bool isPreview) {
  if (!preset || !result) {
    postProcessesManagerDidFailRender(engine(), isPreview);
    return;
  }
  if (!isPreview && window_.toolState_.painter().isEntering()) {
    window_.painterRenderDidFinish(std::move(result), std::move(beforeFrameResult));
    engine().setDelegate(nullptr);
    return;
  }
  window_.runServiceAfterProcess(result, isPreview);
  if (isPreview) {
    window_.outlets().imageView->setPreviewImageAnimated(result, true);
  } else {
    applyPresetResult(preset, std::move(result), std::move(beforeFrameResult));
  }
  // Presets only detach the delegate: the spinner and histogram work of finishRender is not done
  // on this path.
  engine().setDelegate(nullptr);
  if (!isPreview) signalSemaphore();
}

void ApplyController::applyPresetResult(const std::shared_ptr<CustomPreset>& preset,
                                        ImagePtr result, ImagePtr beforeFrame) {
  if (_progressViewController) _progressViewController->processFinish();
  window_.setTool(Window::ToolNone);
  foundation::UndoManager* undo = window_.undoManager();
  if (undo) {
    undo->beginUndoGrouping();
    undo->setActionName(formatted("preset %@", preset->name()));
  }
  // The preset is recorded as a whole, under one entry, not effect by effect.
  CustomPresetsManager::sharedCustomPresetsManager().pushPreset(preset);
  window_.setSavedImageWithoutFrame(beforeFrame ? beforeFrame : result);
  window_._setImage(result, true);
  if (undo) undo->endUndoGrouping();
  runContinuationAfterApply();
  window_.validateUndoRedoButtonsState();
}

void ApplyController::postProcessesManagerDidChangedProgress(PostProcessesManager&, int percent) {
  if (_progressViewController) _progressViewController->updateProgress(percent);
}

void ApplyController::postProcessesManagerDidFailRender(PostProcessesManager&, bool isPreview) {
  // Nothing more will arrive for this render: a running apply ends as if cancelled, but
  // without rendering again what just failed, and the user is told.
  if (!isPreview && _progressViewController) {
    // Cleared for the same reason as on a cancel: the next apply must not run work meant for this
    // one.
    _continueAfterApplyingSelector = nullptr;
    window_.painterRenderDidEnd();
    window_._serviceToRunAfterProcess = nullptr;
    if (auto* toolbar = window_.filterToolbarViewController())
      toolbar->setEnabledStateForButtons(true);
    closeProgressDialog();
    post(kProcessingCancelingAreFinished);
    window_.beginAlertSheet("kStringCantApplyEffectAlertText", "", {"OK"}, nullptr);
  }
  // Needed for failed previews too, which skip the block above: it detaches the delegate and stops
  // the spinner.
  finishRender();
  if (!isPreview) signalSemaphore();
}

void ApplyController::finishRender() {
  engine().setDelegate(nullptr);
  if (appkit::View* spinnerBackground = window_.outlets().spinnerBackground)
    spinnerBackground->setHidden(true);
  window_.setEffectCenterProgressSpinning(false);
  window_.updateHistogram();
}

// ---- follow-up work ----------------------------------------------------------------------------

void ApplyController::setContinueAfterApplyingSelector(ContinueSelector selector) {
  _continueAfterApplyingSelector = std::move(selector);
}

// Hands the work over to the caller, who now has to run it. The explicit null empties the slot
// whatever state the move left it in, so the work cannot be taken twice.
ApplyController::ContinueSelector ApplyController::takeContinueAfterApplying() {
  ContinueSelector work = std::move(_continueAfterApplyingSelector);
  _continueAfterApplyingSelector = nullptr;
  return work;
}

// A miniaturised window keeps the work in its slot, a visible one runs it at once, and a hidden
// one moves it to the second slot, where performContinueAfterHidden picks it up.
void ApplyController::runContinuationAfterApply() {
  if (!_continueAfterApplyingSelector) return;
  appkit::Window* w = window_.window();
  if (w->isMiniaturized()) return; // the deminiaturise handler runs it
  // The slot is emptied before the work runs, so the work may set a new continuation of its own
  // without losing it.
  ContinueSelector work = std::move(_continueAfterApplyingSelector);
  _continueAfterApplyingSelector = nullptr;
  if (w->isVisible())
    work();
  else
    _continueAfterHiddenSelector = std::move(work);
}

void ApplyController::performContinueAfterHidden() {
  ContinueSelector work = std::move(_continueAfterHiddenSelector);
  _continueAfterHiddenSelector = nullptr;
  if (work) appkit::performAfter(window_, "continueAfterHidden", 0, std::move(work));
}

// ---- synchronous apply -------------------------------------------------------------------------

void ApplyController::signalSemaphore() {
  if (!_semaphore) return;
  _semaphore->signal();
  _semaphore.reset();
}

// The apply itself runs on the main thread while the caller waits for its ticket. Nothing is
// returned: a finished, cancelled or failed apply and a closed window all look the same to the
// caller.
void ApplyController::applyCurrentToolAndWait() {
  auto wait = std::make_shared<ApplyWait>();
  // Expires with the controller. The closure may run after that, and then it may touch only its
  // own captures: it signals through `wait`, not through the member.
  std::weak_ptr<bool> alive = alive_;
  auto apply = [this, wait, alive] {
    if (alive.expired()) return wait->signal();
    signalSemaphore(); // an earlier caller gives up its turn
    _semaphore = wait;
    if (auto* toolbar = window_.filterToolbarViewController()) {
      // This may only schedule the render, when the strip is hidden first. The ticket stays open
      // through that delay and is signalled by the result.
      applyButtonDidClick(*toolbar);
    } else if (window_.superFilterToolbarViewController() && window_.superFilter()) {
      if (appkit::View* spinnerBackground = window_.outlets().spinnerBackground)
        spinnerBackground->setHidden(true);
      window_.setEffectCenterProgressSpinning(false);
      _selectedPostProcess = window_.superFilter();
      generateImageForSelectedPostProcessOrPreset();
    } else if (auto* drawingToolbar = window_.drawingToolbarController()) {
      // The painted mask is taken, then the selection renders at full size through it.
      window_.applyButtonDidClick(*drawingToolbar);
      generateImageForSelectedPostProcessOrPreset();
    } else if (window_.tool() == Window::ToolCrop) {
      window_.applyCropClick();
      // The crop starts no render here that would answer later, so the caller is released at once.
      signalSemaphore();
    } else {
      signalSemaphore();
    }
  };
  if (foundation::MainThread::isMainThread()) {
    // Blocking the main thread would stop the render it waits for: run the loop instead.
    apply();
    // Each turn runs the loop for at most a second and then checks that the controller still
    // exists. Both conditions use local copies, so the test holds even after the controller is
    // gone.
    while (!wait->isSignalled() && !alive.expired())
      foundation::MainThread::runUntil([&] { return wait->isSignalled(); }, 1);
    return;
  }
  foundation::MainThread::perform(apply);
  // The lock is held while the flag is tested and given up only during the sleep. If the apply has
  // already answered, the loop is not entered at all.
  std::unique_lock lock(wait->mutex);
  // The window may close before it answers: look again now and then.
  while (!wait->signalled && !alive.expired())
    wait->condition.wait_for(lock, std::chrono::milliseconds(100));
}

} // namespace app
