// Effect preview and apply: what the browser picked becomes a preview on the canvas, Apply
// renders it at full size behind a progress dialog and makes the result the photo as one
// undoable step, frames stay apart from the image under them, and callers may wait for an
// apply from another thread.
#include "app/QuillframeViewController.h"

#include "app/FilterToolbarViewController.h"
#include "app/SelectPostProcessViewController.h"
#include "app/SuperFilterToolbarViewController.h"
#include "canvas/QVImageView.h"
#include "effects/PP_SuperFilter.h"
#include "engine/CustomPreset.h"
#include "engine/CustomPresetsManager.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessParameter.h"
#include "engine/PostProcessesManager.h"
#include "kit/AMIndeterminateProgressIndicatorCell.h"
#include "kit/QVButton.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/QVSLocalization.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

struct QuillframeViewController::ApplyWait {
  std::mutex mutex;
  std::condition_variable condition;
  bool signalled = false;

  void signal() {
    {
      std::lock_guard lock(mutex);
      signalled = true;
    }
    condition.notify_all();
  }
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

std::string localized(const std::string& key) {
  return services::QVSLocalization::localizedStringForKey(key);
}

// The localised format with its "%@" replaced by `name`.
std::string formatted(const std::string& key, const std::string& name) {
  std::string text = localized(key);
  size_t at = text.find("%@");
  if (at != std::string::npos) text.replace(at, 2, name);
  return text;
}

void post(const char* name) {
  foundation::NotificationCenter::defaultCenter().post(name);
}

double firstParameterValue(PostProcess& effect) {
  PostProcessParameter* parameter = effect.param_1();
  return parameter ? parameter->value() : 0;
}

} // namespace

// ---- selection and preview ---------------------------------------------------------------------

void QuillframeViewController::selectPostProcess(PostProcess* effect) {
  if (!effect) return;
  if (effect->isFrame()) {
    outlets_.compareButton->setState(0);
    changeEnabledStateForCompareButton(false);
  } else if (_savedFrameEffect || _currentFrameEffect) {
    if (auto* frameButton = _selectPostProcessViewController
                                ? _selectPostProcessViewController->frameButton()
                                : nullptr)
      frameButton->setEnabled(true);
  }
  _selectedPostProcess = effect;
  _selectedPreset = nullptr;
  reloadPreviewWithPP(effect, isEffectsSidebarShowed());
  if (_filterToolbarViewController) _filterToolbarViewController->updateSlidersParams();
}

void QuillframeViewController::selectPreset(std::shared_ptr<CustomPreset> preset) {
  _selectedPreset = std::move(preset);
  _selectedPostProcess = nullptr;
  reloadPreviewWithPreset(_selectedPreset);
}

void QuillframeViewController::reloadPreviewWithPP(PostProcess* effect, bool animated) {
  if (!effect) return;
  auto& manager = engine();
  if (effect == superFilter()) {
    _selectedPostProcess = effect;
    manager.generateImageForPostProcess(effect, true, this);
    setTool(ToolAdjust);
    return;
  }
  setTool(ToolEffects);
  if (effect == _currentFrameEffect && _frameParametr == firstParameterValue(*effect)) {
    // The frame as drawn already: the photo is its own preview.
    outlets_.imageView->setImageAnimated(_image, true);
    outlets_.imageView->setPreviewImage(nullptr);
  } else {
    if (manager.mask()) manager.setGenerateWithoutMask(false);
    manager.generateImageForPostProcess(effect, true, this);
  }
  fillFilterToolbarForPostProcess(animated);
}

void QuillframeViewController::fillFilterToolbarForPostProcess(bool animated) {
  app::FilterToolbarViewController* toolbar = _filterToolbarViewController.get();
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

void QuillframeViewController::reloadPreviewWithPreset(
    const std::shared_ptr<CustomPreset>& preset) {
  if (!preset) return;
  engine().generateImageForPreset(preset, true, this);
  setTool(ToolEffects);
  app::FilterToolbarViewController* toolbar = _filterToolbarViewController.get();
  if (!toolbar) return;
  toolbar->view();
  if (toolbar->crosshairImageView()) toolbar->crosshairImageView()->setHidden(true);
  toolbar->setTitle(preset->name());
  toolbar->setParam1(nullptr);
  toolbar->setParam2(nullptr);
  toolbar->setFrameEffect(false);
  toolbar->validateSliders();
}

bool QuillframeViewController::isEffectsSidebarShowed() {
  return _filterToolbarViewController && _filterToolbarViewController->isViewLoaded() &&
         _filterToolbarViewController->view()->superview() == outlets_.contentView;
}

void QuillframeViewController::setEffectCenterProgressSpinning(bool spinning) {
  effectCenterProgressCell_.setSpinning(spinning);
  if (outlets_.effectCenterProgress) outlets_.effectCenterProgress->setNeedsDisplay();
}

void QuillframeViewController::updateHistogram() {
  if (tool() == ToolAdjust && _superFilterToolbarViewController)
    _superFilterToolbarViewController->reloadHistogram();
}

// ---- the parameter panel -----------------------------------------------------------------------

void QuillframeViewController::slidersDidChange(app::FilterToolbarViewController&) {
  slidersDidChange();
}

void QuillframeViewController::slidersDidChange() {
  // A new value (or effect centre) only needs a new render; the panel already shows it.
  if (_selectedPostProcess) {
    auto& manager = engine();
    if (manager.mask()) manager.setGenerateWithoutMask(false);
    manager.generateImageForPostProcess(_selectedPostProcess, true, this);
  } else if (_selectedPreset) {
    engine().generateImageForPreset(_selectedPreset, true, this);
  }
}

void QuillframeViewController::applyButtonDidClick(app::FilterToolbarViewController&) {
  auto& defaults = foundation::UserDefaults::standardUserDefaults();
  auto start = [this] { generateImageForSelectedPostProcessOrPreset(); };
  if (defaults.boolForKey(kAutohideBottomPannelKey)) {
    if (_selectPostProcessViewController) {
      _selectPostProcessViewController->hidePostProcessesButtonClick();
    }
    toolState_.setAfterApplyingEffect(true);
    appkit::performAfter(*this, "applyAfterHidingStrip", kApplyAfterHidingStripDelay, start);
  } else if (toolState_.isAfterApplyingEffect()) {
    appkit::performAfter(*this, "applyAfterHidingStrip", kApplyAfterHidingStripDelay, start);
  } else {
    start();
  }
  if (_selectPostProcessViewController) _selectPostProcessViewController->cleanSelectedItems();
}

void QuillframeViewController::cancelButtonDidClick(app::FilterToolbarViewController&) {
  if (_selectPostProcessViewController) _selectPostProcessViewController->deselectCurrentEffect();
  setTool(ToolNone);
  if (_selectPostProcessViewController) _selectPostProcessViewController->cleanSelectedItems();
}

void QuillframeViewController::hideMaskButtonDidClick(app::FilterToolbarViewController&) {
  toolState_.setShowingMask(!toolState_.isShowingMask());
  if (_selectPostProcessViewController) _selectPostProcessViewController->reloadEffectsTableView();
  // The mask is blended into each result: the preview shows the change once rendered again.
  slidersDidChange();
}

void QuillframeViewController::frameButtonClick(app::FilterToolbarViewController&) {
  frameButtonClick();
}

// ---- full-size render --------------------------------------------------------------------------

void QuillframeViewController::generateImageForSelectedPostProcessOrPreset() {
  // Rendering from the painter takes the painted mask first (its own Apply); the render
  // that builds the painter is not such a render.
  if (tool() == ToolPainter && !toolState_.painter().isEntering()) exitFromPainter();
  if ((!_selectedPostProcess && !_selectedPreset) || !_image) {
    beginAlertSheet("kStringNoFilterSelected", "", {"OK"}, nullptr);
    if (_filterToolbarViewController) _filterToolbarViewController->setEnabledStateForButtons(true);
    signalSemaphore();
    return;
  }
  showProgressDialog();
  auto& manager = engine();
  if (_selectedPostProcess) {
    manager.generateImageForPostProcess(_selectedPostProcess, false, this);
    _progressViewController->setTitle(
        tool() == ToolAdjust ? localized("Applying changes")
                             : formatted("Applying %@ effect", _selectedPostProcess->get_name()));
  } else {
    manager.generateImageForPreset(_selectedPreset, false, this);
    _progressViewController->setTitle(formatted("Applying %@ preset", _selectedPreset->name()));
  }
}

void QuillframeViewController::showProgressDialog() {
  closeProgressDialog();
  _progressViewController = std::make_unique<ProgressViewController>();
  _progressViewController->setDelegate(this);
  appkit::View* panel = _progressViewController->view();
  hideCurrentDialog();
  _currentDialog = std::make_unique<kit::LXDialog>(kit::LXDialog::StylePlain);
  _currentDialog->setDelegate(this);
  _currentDialog->setDialogSize(panel->frame().size);
  _currentDialog->showInView(*outlets_.contentView, "");
  _currentDialog->addSubview(panel);
}

// The dialog goes now; the panel and the dialog are released on the next pass, since the
// panel's Cancel button may be the caller.
void QuillframeViewController::closeProgressDialog() {
  std::shared_ptr<kit::LXDialog> dialog;
  if (_currentDialog && _progressViewController) {
    _currentDialog->setDelegate(nullptr);
    _currentDialog->hideDialogWithoutAnimation();
    dialog = std::move(_currentDialog);
  }
  std::shared_ptr<ProgressViewController> panel = std::move(_progressViewController);
  if (panel) panel->setDelegate(nullptr);
  if (dialog || panel) appkit::performAfter(*this, "releaseProgressDialog", 0, [dialog, panel] {});
}

void QuillframeViewController::modalViewControllerDidFinish(appkit::ViewController& controller,
                                                            bool isCanceled) {
  if (_reviewAppViewController && &controller == _reviewAppViewController.get()) {
    finishReviewPrompt(isCanceled);
    return;
  }
  if (&controller != _progressViewController.get()) return;
  if (isCanceled) {
    if (_filterToolbarViewController) _filterToolbarViewController->setEnabledStateForButtons(true);
    _continueAfterApplyingSelector = nullptr;
    painterRenderDidEnd();
    _serviceToRunAfterProcess = nullptr;
    post(kProcessingAreCanceled);
    engine().cancelGeneratingImage();
    if (_selectedPostProcess) {
      if (_selectedPostProcess == superFilter() && outlets_.spinnerBackground) {
        outlets_.spinnerBackground->setHidden(false);
        outlets_.spinnerBackground->superview()->addSubview(outlets_.spinnerBackground);
        setEffectCenterProgressSpinning(true);
      }
      reloadPreviewWithPP(_selectedPostProcess, isEffectsSidebarShowed());
    } else if (_selectedPreset) {
      reloadPreviewWithPreset(_selectedPreset);
    }
  }
  closeProgressDialog();
  post(kProcessingCancelingAreFinished);
  if (isCanceled) signalSemaphore();
}

// ---- results -----------------------------------------------------------------------------------

void QuillframeViewController::postProcessesManagerFinishPostProcess(PostProcessesManager&,
                                                                     PostProcess* effect,
                                                                     ImagePtr result,
                                                                     ImagePtr beforeFrameResult,
                                                                     bool isPreview) {
  if (!effect || !result) {
    postProcessesManagerDidFailRender(engine(), isPreview);
    return;
  }
  if (!isPreview && toolState_.painter().isEntering()) {
    painterRenderDidFinish(std::move(result), std::move(beforeFrameResult));
    finishRender();
    return;
  }
  runServiceAfterProcess(result, isPreview);
  if (effect->isFrame()) {
    outlets_.imageView->setImageAnimated(result, true);
    outlets_.imageView->setPreviewImage(nullptr);
    applyRenderResult(effect, std::move(result), std::move(beforeFrameResult));
  } else if (isPreview) {
    outlets_.imageView->setPreviewImageAnimated(result, true);
  } else {
    applyRenderResult(effect, std::move(result), std::move(beforeFrameResult));
  }
  finishRender();
  if (effect->isFrame() || !isPreview) signalSemaphore();
}

void QuillframeViewController::applyRenderResult(PostProcess* effect, ImagePtr result,
                                                 ImagePtr beforeFrame) {
  if (_progressViewController) _progressViewController->processFinish();
  const bool frame = effect->isFrame();
  const bool adjustments = effect == superFilter();
  if (tool() == ToolAdjust) {
    if (_superFilterToolbarViewController) _superFilterToolbarViewController->restoreDefaults();
    restoreSuperFilterDefaults();
    _selectedPostProcess = nullptr;
    if (outlets_.imageView->isCompareMode()) changeEnabledStateForCompareButton(false);
  } else if (!frame) {
    if (_selectPostProcessViewController) _selectPostProcessViewController->deselectCurrentEffect();
    setTool(ToolNone);
  }
  // A frame drawn is an undoable step like any other (undo takes it off again), and the
  // frames tab stays open on it for tuning.
  if (_undoManager) {
    _undoManager->beginUndoGrouping();
    _undoManager->setActionName(effect->get_name());
  }
  if (!adjustments && !frame) CustomPresetsManager::sharedCustomPresetsManager().pushEffect(effect);
  if (frame) {
    if (!_savedImageWithoutFrame) setSavedImageWithoutFrame(_image);
    setCurrentFrameEffect(effect);
    setFrameParametr(firstParameterValue(*effect));
  } else {
    setSavedImageWithoutFrame(beforeFrame ? beforeFrame : result);
  }
  _setImage(result, true);
  if (frame && effect->param_1()) effect->param_1()->setValue(_frameParametr);
  if (_undoManager) _undoManager->endUndoGrouping();
  runContinuationAfterApply();
  validateUndoRedoButtonsState();
}

void QuillframeViewController::postProcessesManagerFinishPreset(
    PostProcessesManager&, const std::shared_ptr<CustomPreset>& preset, ImagePtr result,
    ImagePtr beforeFrameResult, bool isPreview) {
  if (!preset || !result) {
    postProcessesManagerDidFailRender(engine(), isPreview);
    return;
  }
  if (!isPreview && toolState_.painter().isEntering()) {
    painterRenderDidFinish(std::move(result), std::move(beforeFrameResult));
    engine().setDelegate(nullptr);
    return;
  }
  runServiceAfterProcess(result, isPreview);
  if (isPreview) {
    outlets_.imageView->setPreviewImageAnimated(result, true);
  } else {
    applyPresetResult(preset, std::move(result), std::move(beforeFrameResult));
  }
  engine().setDelegate(nullptr);
  if (!isPreview) signalSemaphore();
}

void QuillframeViewController::applyPresetResult(const std::shared_ptr<CustomPreset>& preset,
                                                 ImagePtr result, ImagePtr beforeFrame) {
  if (_progressViewController) _progressViewController->processFinish();
  setTool(ToolNone);
  if (_undoManager) {
    _undoManager->beginUndoGrouping();
    _undoManager->setActionName(formatted("preset %@", preset->name()));
  }
  CustomPresetsManager::sharedCustomPresetsManager().pushPreset(preset);
  setSavedImageWithoutFrame(beforeFrame ? beforeFrame : result);
  _setImage(result, true);
  if (_undoManager) _undoManager->endUndoGrouping();
  runContinuationAfterApply();
  validateUndoRedoButtonsState();
}

void QuillframeViewController::postProcessesManagerDidChangedProgress(PostProcessesManager&,
                                                                      int percent) {
  if (_progressViewController) _progressViewController->updateProgress(percent);
}

void QuillframeViewController::postProcessesManagerDidFailRender(PostProcessesManager&,
                                                                 bool isPreview) {
  // Nothing more will arrive for this render: a running apply ends as if cancelled, but
  // without rendering again what just failed, and the user is told.
  if (!isPreview && _progressViewController) {
    _continueAfterApplyingSelector = nullptr;
    painterRenderDidEnd();
    _serviceToRunAfterProcess = nullptr;
    if (_filterToolbarViewController) _filterToolbarViewController->setEnabledStateForButtons(true);
    closeProgressDialog();
    post(kProcessingCancelingAreFinished);
    beginAlertSheet("kStringCantApplyEffectAlertText", "", {"OK"}, nullptr);
  }
  finishRender();
  if (!isPreview) signalSemaphore();
}

void QuillframeViewController::finishRender() {
  engine().setDelegate(nullptr);
  if (outlets_.spinnerBackground) outlets_.spinnerBackground->setHidden(true);
  setEffectCenterProgressSpinning(false);
  updateHistogram();
}

// ---- follow-up work ----------------------------------------------------------------------------

void QuillframeViewController::setContinueAfterApplyingSelector(ContinueSelector selector) {
  _continueAfterApplyingSelector = std::move(selector);
}

void QuillframeViewController::runContinuationAfterApply() {
  if (!_continueAfterApplyingSelector) return;
  appkit::Window* w = window();
  if (w->isMiniaturized()) return; // the deminiaturise handler runs it
  ContinueSelector work = std::move(_continueAfterApplyingSelector);
  _continueAfterApplyingSelector = nullptr;
  if (w->isVisible())
    work();
  else
    _continueAfterHiddenSelector = std::move(work);
}

void QuillframeViewController::performContinueAfterHidden() {
  ContinueSelector work = std::move(_continueAfterHiddenSelector);
  _continueAfterHiddenSelector = nullptr;
  if (work) appkit::performAfter(*this, "continueAfterHidden", 0, std::move(work));
}

// ---- synchronous apply -------------------------------------------------------------------------

void QuillframeViewController::signalSemaphore() {
  if (!_semaphore) return;
  _semaphore->signal();
  _semaphore.reset();
}

void QuillframeViewController::applyCurrentToolAndWait() {
  auto wait = std::make_shared<ApplyWait>();
  std::weak_ptr<bool> alive = alive_;
  auto apply = [this, wait, alive] {
    if (alive.expired()) return wait->signal();
    signalSemaphore(); // an earlier caller gives up its turn
    _semaphore = wait;
    if (_filterToolbarViewController) {
      applyButtonDidClick(*_filterToolbarViewController);
    } else if (_superFilterToolbarViewController && superFilter()) {
      if (outlets_.spinnerBackground) outlets_.spinnerBackground->setHidden(true);
      setEffectCenterProgressSpinning(false);
      _selectedPostProcess = superFilter();
      generateImageForSelectedPostProcessOrPreset();
    } else if (_drawingToolbarController) {
      // The painted mask is taken, then the selection renders at full size through it.
      applyButtonDidClick(*_drawingToolbarController);
      generateImageForSelectedPostProcessOrPreset();
    } else if (tool() == ToolCrop) {
      applyCropClick();
      signalSemaphore();
    } else {
      signalSemaphore();
    }
  };
  if (foundation::MainThread::isMainThread()) {
    // Blocking the main thread would stop the render it waits for: run the loop instead.
    apply();
    while (!wait->isSignalled() && !alive.expired())
      foundation::MainThread::runUntil([&] { return wait->isSignalled(); }, 1);
    return;
  }
  foundation::MainThread::perform(apply);
  std::unique_lock lock(wait->mutex);
  // The window may close before it answers: look again now and then.
  while (!wait->signalled && !alive.expired())
    wait->condition.wait_for(lock, std::chrono::milliseconds(100));
}

// ---- frame button ------------------------------------------------------------------------------

void QuillframeViewController::setSavedFrameEffect(PostProcess* effect) {
  PostProcess* old = _savedFrameEffect;
  if (_undoManager) _undoManager->registerUndo(this, [this, old] { setSavedFrameEffect(old); });
  _savedFrameEffect = effect;
  validateFrameButton();
}

void QuillframeViewController::setSavedFrameParametr(double value) {
  double old = _savedFrameParametr;
  if (_undoManager) _undoManager->registerUndo(this, [this, old] { setSavedFrameParametr(old); });
  _savedFrameParametr = value;
}

void QuillframeViewController::frameButtonClick() {
  _hideShowFrameButtonClicked = true;
  SelectPostProcessViewController* browser = _selectPostProcessViewController.get();
  if (_currentFrameEffect) {
    if (_undoManager) {
      _undoManager->beginUndoGrouping();
      _undoManager->setActionName("Hide frame");
    }
    ImagePtr unframed = _savedImageWithoutFrame;
    _setImage(unframed ? unframed : _image, true);
    setSavedImageWithoutFrame(nullptr);
    setSavedFrameEffect(_currentFrameEffect);
    setSavedFrameParametr(_frameParametr);
    setCurrentFrameEffect(nullptr);
    setFrameParametr(0);
    if (_undoManager) _undoManager->endUndoGrouping();
    if (_selectedPostProcess && _selectedPostProcess->isFrame()) {
      _selectedPostProcess->freeMemory();
      if (browser) browser->deselectCurrentEffect();
      setTool(ToolNone);
    } else if (_selectedPostProcess) {
      reloadPreviewWithPP(_selectedPostProcess, isEffectsSidebarShowed());
    } else if (_selectedPreset) {
      reloadPreviewWithPreset(_selectedPreset);
    }
  } else if (_savedFrameEffect) {
    PostProcess* frame = _savedFrameEffect;
    double width = _savedFrameParametr;
    ImagePtr framed = engine().getFramedImageForPPFrame(
        frame, width, _savedImageWithoutFrame ? _savedImageWithoutFrame : _image);
    if (!framed) return;
    if (_undoManager) {
      _undoManager->beginUndoGrouping();
      _undoManager->setActionName("Show frame");
    }
    if (!_savedImageWithoutFrame) setSavedImageWithoutFrame(_image);
    setCurrentFrameEffect(frame);
    setFrameParametr(width);
    setSavedFrameEffect(nullptr);
    setSavedFrameParametr(0);
    _setImage(framed, true);
    if (_undoManager) _undoManager->endUndoGrouping();
    const bool framesTabShown =
        browser && browser->selectedTab() == SelectPostProcessViewController::FramesTab;
    if ((tool() == ToolEffects || tool() == ToolNone) && framesTabShown) {
      // The frames tab shows the frame that came back, ready to be tuned.
      setTool(ToolNone);
      _selectedPostProcess = frame;
      if (frame->param_1()) frame->param_1()->setValue(_frameParametr);
      setTool(ToolEffects);
    } else if (_selectedPostProcess) {
      reloadPreviewWithPP(_selectedPostProcess, isEffectsSidebarShowed());
    } else if (_selectedPreset) {
      reloadPreviewWithPreset(_selectedPreset);
    }
  }
  validateUndoRedoButtonsState();
}

// ---- revert ------------------------------------------------------------------------------------

void QuillframeViewController::revertImageToOriginal() {
  beginAlertSheet("kStringRevertToOriginalMessageAlertText",
                  "kStringRevertToOriginalAdditionalAlertText", {"Revert", "Cancel"},
                  [this](int answer) {
                    if (answer == 0 && _originalImage) continueOpenImage(_originalImage);
                  });
}
