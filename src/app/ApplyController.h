#pragma once

#include "app/FilterToolbarViewControllerDelegate.h"
#include "app/ProgressViewController.h"
#include "engine/PostProcessesManagerDelegate.h"

#include <functional>
#include <memory>

class CustomPreset;
class PostProcess;
class QuillframeViewController;

namespace app {

// Effect preview and apply for the main window: what the browser picked becomes a preview
// on the canvas, Apply renders it at full size behind a progress dialog and makes the
// result the photo as one undoable step, and callers may wait for an apply from another
// thread. It receives the effect manager's results, the parameter panel's buttons and the
// progress dialog's end; it keeps the selected look or preset, the progress dialog, the
// wait of a synchronous apply and the work left for after an apply. The window that owns
// it keeps the photo, the frame and the tools. Main thread, except where said.
class ApplyController : public PostProcessesManagerDelegate,
                        public FilterToolbarViewControllerDelegate,
                        public ProgressViewControllerControllerDelegate {
public:
  using ImagePtr = PostProcessesManagerDelegate::ImagePtr;
  // Work that waits for a full-size render to be applied (saving, entering the painter).
  using ContinueSelector = std::function<void()>;

  explicit ApplyController(QuillframeViewController& window);
  ~ApplyController() override;
  ApplyController(const ApplyController&) = delete;
  ApplyController& operator=(const ApplyController&) = delete;

  // ---- selection and preview ---------------------------------------------------------------
  void selectPostProcess(PostProcess* effect);
  void selectPreset(std::shared_ptr<CustomPreset> preset);
  PostProcess* selectedPostProcess() const { return _selectedPostProcess; }
  const std::shared_ptr<CustomPreset>& selectedPreset() const { return _selectedPreset; }
  // Changes the selection without rendering anything.
  void setSelectedPostProcess(PostProcess* effect) { _selectedPostProcess = effect; }
  void setSelectedPreset(std::shared_ptr<CustomPreset> preset) {
    _selectedPreset = std::move(preset);
  }
  void reloadPreviewWithPP(PostProcess* effect, bool animated);
  void reloadPreviewWithPreset(const std::shared_ptr<CustomPreset>& preset);
  // The parameters changed: the selection is rendered again as a preview.
  void slidersDidChange();

  // ---- full-size render --------------------------------------------------------------------
  void generateImageForSelectedPostProcessOrPreset();
  ProgressViewController* progressViewController() const { return _progressViewController.get(); }
  // Applies the open tool and blocks the calling thread (never the main thread) until the
  // render ends, whatever its outcome.
  void applyCurrentToolAndWait();

  // ---- follow-up work ----------------------------------------------------------------------
  void setContinueAfterApplyingSelector(ContinueSelector selector);
  bool hasContinueAfterApplying() const { return bool(_continueAfterApplyingSelector); }
  bool hasContinueAfterHidden() const { return bool(_continueAfterHiddenSelector); }
  // Hands over the work that waits for an apply, leaving none.
  ContinueSelector takeContinueAfterApplying();
  void runContinuationAfterApply();
  // Runs the work an apply left because the window was hidden; when it becomes main.
  void performContinueAfterHidden();

  // ---- the parameter panel -----------------------------------------------------------------
  void applyButtonDidClick(FilterToolbarViewController& toolbar) override;
  void slidersDidChange(FilterToolbarViewController& toolbar) override;
  void smallSizeClick(FilterToolbarViewController& toolbar) override;
  void cancelButtonDidClick(FilterToolbarViewController& toolbar) override;
  void drawButtonDidClick(FilterToolbarViewController& toolbar) override;
  void hideMaskButtonDidClick(FilterToolbarViewController& toolbar) override;
  void frameButtonClick(FilterToolbarViewController& toolbar) override;

  // ---- the progress dialog -----------------------------------------------------------------
  void modalViewControllerDidFinish(appkit::ViewController& controller, bool isCanceled) override;

  // ---- the effect manager ------------------------------------------------------------------
  void postProcessesManagerFinishPostProcess(PostProcessesManager& manager, PostProcess* effect,
                                             ImagePtr result, ImagePtr beforeFrameResult,
                                             bool isPreview) override;
  void postProcessesManagerFinishPreset(PostProcessesManager& manager,
                                        const std::shared_ptr<CustomPreset>& preset,
                                        ImagePtr result, ImagePtr beforeFrameResult,
                                        bool isPreview) override;
  void postProcessesManagerDidChangedProgress(PostProcessesManager& manager, int percent) override;
  void postProcessesManagerDidFailRender(PostProcessesManager& manager, bool isPreview) override;
  // The frame and the undo manager are the window's.
  PostProcess* currentFrameEffect() override;
  double frameParametr() override;
  foundation::UndoManager* undoManager() override;

private:
  // The synchronous apply's wait, shared with the waiting thread.
  struct ApplyWait;

  void finishRender();
  void signalSemaphore();
  void showProgressDialog();
  void closeProgressDialog();
  void fillFilterToolbarForPostProcess(bool animated);
  void applyRenderResult(PostProcess* effect, ImagePtr result, ImagePtr beforeFrame);
  void applyPresetResult(const std::shared_ptr<CustomPreset>& preset, ImagePtr result,
                         ImagePtr beforeFrame);

  QuillframeViewController& window_;
  PostProcess* _selectedPostProcess = nullptr;
  std::shared_ptr<CustomPreset> _selectedPreset;
  std::unique_ptr<ProgressViewController> _progressViewController;
  ContinueSelector _continueAfterApplyingSelector;
  ContinueSelector _continueAfterHiddenSelector;
  std::shared_ptr<ApplyWait> _semaphore;
  // Tells a waiting caller whether this controller still exists.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace app
