// The window around the apply road: the frame over the photo, which stays apart from the
// image under it and can be hidden and shown again, the spinner and histogram a render
// updates, and the revert to the opened photo.
#include "app/QuillframeViewController.h"

#include "app/FilterToolbarViewController.h"
#include "app/SelectPostProcessViewController.h"
#include "app/SuperFilterToolbarViewController.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessParameter.h"
#include "engine/PostProcessesManager.h"
#include "kit/AMIndeterminateProgressIndicatorCell.h"
#include "platform/foundation/UndoManager.h"

namespace {

PostProcessesManager& engine() {
  return PostProcessesManager::sharedPostProcessesManager();
}

} // namespace

// ---- the canvas around a render ----------------------------------------------------------------

bool QuillframeViewController::isEffectsSidebarShowed() {
  // Loading is checked before view() is called, so asking about the sidebar never touches a view
  // that is not loaded yet. A loaded sidebar counts as shown only while it sits directly in the
  // content view.
  return _filterToolbarViewController && _filterToolbarViewController->isViewLoaded() &&
         _filterToolbarViewController->view()->superview() == outlets_.contentView;
}

void QuillframeViewController::setEffectCenterProgressSpinning(bool spinning) {
  setSpinning(effectCenterProgressCell_, spinning);
  if (outlets_.effectCenterProgress) outlets_.effectCenterProgress->setNeedsDisplay();
}

void QuillframeViewController::updateHistogram() {
  if (tool() == ToolAdjust && _superFilterToolbarViewController)
    _superFilterToolbarViewController->reloadHistogram();
}

void QuillframeViewController::modalViewControllerDidFinish(appkit::ViewController& controller,
                                                            bool isCanceled) {
  // Controllers are matched by address; one that is not the review prompt is ignored.
  if (_reviewAppViewController && &controller == _reviewAppViewController.get())
    finishReviewPrompt(isCanceled);
}

// ---- frame button ------------------------------------------------------------------------------

void QuillframeViewController::setSavedFrameEffect(PostProcess* effect) {
  // The undo step calls this same setter with the old value, so running it registers the opposite
  // step and redo works. It holds a raw pointer, so the effect must outlive the undo history.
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

// Toggles between two states: a frame in _currentFrameEffect is hidden and its effect and width
// move to the saved pair; otherwise a saved frame is rendered again and moves back. With neither
// set, the photo stays as it is.
void QuillframeViewController::frameButtonClick() {
  _hideShowFrameButtonClicked = true;
  SelectPostProcessViewController* browser = _selectPostProcessViewController.get();
  if (_currentFrameEffect) {
    if (_undoManager) {
      // The setters below register their own undo steps; the group makes one click one undo.
      _undoManager->beginUndoGrouping();
      _undoManager->setActionName("Hide frame");
    }
    ImagePtr unframed = _savedImageWithoutFrame;
    _setImage(unframed ? unframed : _image, true);
    setSavedImageWithoutFrame(nullptr);
    // The effect and width must be saved before the two calls below clear them: a width of 0.2
    // goes to the saved value, then the current one becomes 0.
    setSavedFrameEffect(_currentFrameEffect);
    setSavedFrameParametr(_frameParametr);
    setCurrentFrameEffect(nullptr);
    setFrameParametr(0);
    if (_undoManager) _undoManager->endUndoGrouping();
    if (selectedPostProcess() && selectedPostProcess()->isFrame()) {
      selectedPostProcess()->freeMemory();
      if (browser) browser->deselectCurrentEffect();
      setTool(ToolNone);
    } else if (selectedPostProcess()) {
      // The photo under the preview has changed, so the selected look is rendered again over it.
      reloadPreviewWithPP(selectedPostProcess(), isEffectsSidebarShowed());
    } else if (selectedPreset()) {
      reloadPreviewWithPreset(selectedPreset());
    }
  } else if (_savedFrameEffect) {
    PostProcess* frame = _savedFrameEffect;
    double width = _savedFrameParametr;
    // Rendering starts from the unframed photo when one is kept, so a frame is not laid over
    // another.
    ImagePtr framed = engine().getFramedImageForPPFrame(
        frame, width, _savedImageWithoutFrame ? _savedImageWithoutFrame : _image);
    // A failed render leaves before the undo group opens, so the saved frame is still there for
    // the next click.
    if (!framed) return;
    if (_undoManager) {
      _undoManager->beginUndoGrouping();
      _undoManager->setActionName("Show frame");
    }
    // This must come before _setImage below, or the framed result would be kept as the unframed
    // photo.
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
      // The selection and the width are set while no tool is open, before the effects tool opens
      // again.
      applyController_.setSelectedPostProcess(frame);
      if (frame->param_1()) frame->param_1()->setValue(_frameParametr);
      setTool(ToolEffects);
    } else if (selectedPostProcess()) {
      reloadPreviewWithPP(selectedPostProcess(), isEffectsSidebarShowed());
    } else if (selectedPreset()) {
      reloadPreviewWithPreset(selectedPreset());
    }
  }
  validateUndoRedoButtonsState();
}

// ---- revert ------------------------------------------------------------------------------------

void QuillframeViewController::revertImageToOriginal() {
  beginAlertSheet("kStringRevertToOriginalMessageAlertText",
                  "kStringRevertToOriginalAdditionalAlertText", {"Revert", "Cancel"},
                  [this](int answer) {
                    // Answer 0 is the first button, Revert; Cancel gives another index and changes
                    // nothing.
                    if (answer == 0 && _originalImage) continueOpenImage(_originalImage);
                  });
}
