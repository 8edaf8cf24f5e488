// The asynchronous side of the effect manager: delegate renders of effects, presets and
// frames, their ends, progress, and the thumbnail queue.

#include "engine/PostProcessesManager.h"

#include "engine/CustomPreset.h"
#include "engine/CustomPresetsManager.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManagerDelegate.h"
#include "engine/RenderProgress.h"
#include "platform/graphics/NSImage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using foundation::MainThread;
using foundation::Notification;
using foundation::NotificationCenter;
using Kind = RenderRun::Kind;

namespace {

// Brings a requested frame width into the parameter's own range. NaN and infinities are caught
// first because NaN would pass through std::clamp unchanged. With a range of 50 to 200, 260
// becomes 200, 30 becomes 50, and NaN becomes the parameter's default.
double widthInRange(const PostProcessParameter& parameter, double width) {
  if (!std::isfinite(width)) return parameter.default_value();
  return std::clamp(width, parameter.min_value(), parameter.max_value());
}

} // namespace

// ---- delegate renders ---------------------------------------------------------------------------

void PostProcessesManager::generateImageForPostProcess(PostProcess* effect, bool isPreview,
                                                       PostProcessesManagerDelegate* delegate) {
  Lock lock(stateLock_);
  if (!effect) return;
  ++requestEpoch_;
  _generatingFrame = false;
  // Thumbnails go off before the cancel, so that nothing from the queue starts in the gap. This
  // call returns at once when they are already off, so the explicit cancelGeneratingPreview below
  // is still needed to stop an earlier delegate render.
  setGeneratingOn(false);
  _delegate = delegate;
  cancelGeneratingPreview();
  // _isPreviewMode and _currentPP still describe the previous request here, so they must not be
  // overwritten before this test. Previewing the same effect twice in a row skips both hooks,
  // which keeps the effect's preview session open across repeated renders.
  if (!_isPreviewMode || effect != _currentPP) {
    if (_currentPP) _currentPP->on_preview_exit();
    if (isPreview) effect->on_preview_entered();
  }
  if (_currentPP) _currentPP->freeMemory();
  _isPreviewMode = isPreview;
  _currentPP = effect;
  // Cleared after the cancel, because cancelGeneratingPreview looks at _currentPreset to decide
  // whether a half-finished chain has to be wiped from the working image. Left set, it would make
  // processFinish deliver this effect as a preset.
  _currentPreset.reset();

  effect->prepare(_originalImage);
  effect->set_preview_mode(isPreview);
  effect->set_silent_mode(isPreview); // previews report no progress
  effect->setIsSmallPreview(false);
  // Subscribing has to come before startRun, which queues the marker that lets this run's
  // percentages through when an observer exists. The extra share for a frame is reserved when the
  // delegate has one chosen and the effect is not itself a frame.
  if (!isPreview) {
    _needAdditionalProgress = delegate && delegate->currentFrameEffect() && !effect->isFrame();
    observeProgress();
  }
  startRun(Kind::Effect, *effect);
}

void PostProcessesManager::generateImageForImage(ImagePtr image, PostProcess* frameProcess,
                                                 bool isPreview,
                                                 PostProcessesManagerDelegate* delegate) {
  Lock lock(stateLock_);
  if (!frameProcess) return;
  startFrameRun(std::move(image), *frameProcess, isPreview, delegate, std::nullopt);
}

// Shared by generateImageForImage and by the chaining after an effect or a preset. A chaining
// caller has already released its run, so the cancel in here finds no _progress and returns before
// it would drop _beforeFrameResult and _beforeFrameProcess. Calling this with the earlier run
// still held would lose both.
void PostProcessesManager::startFrameRun(ImagePtr image, PostProcess& frame, bool isPreview,
                                         PostProcessesManagerDelegate* delegate,
                                         std::optional<double> width) {
  ++requestEpoch_;
  setGeneratingOn(false);
  _delegate = delegate;
  cancelGeneratingPreview();
  // Set after the cancel, which resets this flag whenever it stops a run.
  _generatingFrame = true;
  if (!_isPreviewMode || &frame != _currentPP) {
    if (_currentPP) _currentPP->on_preview_exit();
    if (isPreview) frame.on_preview_entered();
  }
  if (_currentPP) _currentPP->freeMemory();
  _isPreviewMode = isPreview;
  _currentPP = &frame;
  _currentPreset.reset();

  frame.prepare(std::move(image));
  frame.set_preview_mode(isPreview);
  frame.set_silent_mode(isPreview);
  // Always off: a frame left in small-preview mode by a thumbnail would draw a full-size
  // render at thumbnail size.
  frame.setIsSmallPreview(false);
  // The width goes in after on_preview_entered, which may load the frame's stored values.
  std::function<void()> restore;
  // Without a width, as from generateImageForImage, the frame draws with the value it already has.
  // With one, the old value is captured and handed to the run as its restore step, so the user's
  // stored setting comes back however the run ends.
  if (PostProcessParameter* parameter = width ? frame.param_1() : nullptr) {
    const double saved = parameter->value();
    parameter->setValue(widthInRange(*parameter, *width));
    restore = [parameter, saved] { parameter->setValue(saved); };
  }
  if (!isPreview) observeProgress();
  startRun(Kind::Frame, frame, std::move(restore));
}

void PostProcessesManager::generateImageForPreset(PresetPtr preset, bool isPreview,
                                                  PostProcessesManagerDelegate* delegate) {
  Lock lock(stateLock_);
  if (!preset) return;
  ++requestEpoch_;
  setGeneratingOn(false);
  _delegate = delegate;
  cancelGeneratingPreview();
  // No single effect stands for a preset, so the previous one is closed here and _currentPP stays
  // null until startPresetStep sets it to the effect of the step being run.
  if (_currentPP) {
    _currentPP->on_preview_exit();
    _currentPP->freeMemory();
  }
  _currentPP = nullptr;
  _generatingFrame = false;

  _isPreviewMode = isPreview;
  _currentPreset = preset;
  _generatingIndex = 0;
  stepsRun_ = 0;
  resultInPreviewBuffer_ = false;
  _imageGeneratingWithPresetType = isPreview ? kPresetPreview : kPresetFullSize;
  if (!isPreview) {
    _needAdditionalProgress = delegate && delegate->currentFrameEffect();
    observeProgress();
  }
  // The first step reads the original image through _imagePreviewSource. Later steps find there
  // the previous step's image, or null when that step left its result in the working image.
  _imagePreviewSource = _originalImage;
  previewGeneretingForSelectedPreset();
}

// The run is stopped before thumbnails are turned on, and turning them on may start the head of
// the queue before this returns.
void PostProcessesManager::cancelGeneratingImage() {
  Lock lock(stateLock_);
  cancelGeneratingPreview();
  setGeneratingOn(true);
  // An effect outside the catalogue (the adjustments effect) may go away: forget it.
  if (_currentPP && !isCatalogueEntry(_currentPP)) _currentPP = nullptr;
}

void PostProcessesManager::cancelGeneratingPreview() {
  Lock lock(stateLock_);
  // Counted even when nothing is in flight: a delegate that cancels from inside its finish call
  // has no run to stop, yet the delivery must notice the request and leave scheduling alone.
  ++requestEpoch_;
  if (!_progress) return;
  // The worker has ended once this returns, so the steps below may clear the working image without
  // pulling it from under a render.
  releaseRun();
  progressObserver_.reset();
  // A preset chain stopped part-way leaves a half-finished image in the working image.
  if (_currentPreset && stepsRun_ > 0) workingImage_.clear();
  _generatingIndex = 0;
  stepsRun_ = 0;
  resultInPreviewBuffer_ = false;
  // A stopped chain must not hand its effect or image to a later delivery.
  _beforeFrameResult.reset();
  _beforeFrameProcess = nullptr;
  _generatingFrame = false;
}

bool PostProcessesManager::isRendering() const {
  Lock lock(stateLock_);
  return _progress != nullptr;
}

// ---- runs ---------------------------------------------------------------------------------------

void PostProcessesManager::startRun(Kind kind, PostProcess& effect, std::function<void()> restore) {
  effect.useWorkingImage(workingImage_);
  // Ids start at 1 and grow by one per run. If run 5 replaces run 4 while the end of run 4 is
  // still queued for the main thread, runDidEnd compares 4 with 5 and drops it.
  _progress = std::make_unique<RenderRun>(++lastRunId_, kind, effect);
  _progress->setRestore(std::move(restore));
  // Zero matches no run id, so percentages are refused until the marker has run. A percentage from
  // run 4 that is already queued when run 5 starts is handled ahead of the marker, finds 0, and is
  // ignored instead of making the new display jump.
  if (progressObserver_) {
    // Progress that earlier runs handed to the main thread is queued before this marker
    // and is ignored.
    progressAcceptedRun_ = 0;
    MainThread::perform(
        [this, id = lastRunId_] {
          Lock lock(stateLock_);
          progressAcceptedRun_ = id;
        },
        guard_);
  }
  _progress->start([this](const RenderRun::Outcome& outcome) { runDidEnd(outcome); }, guard_);
}

// Takes the run out of _progress first, so the manager already counts as idle, while the local
// pointer keeps the run alive for the call to its effect. retire comes before freeMemory because
// the worker may be reading the effect's memory until it has ended.
void PostProcessesManager::releaseRun() {
  if (!_progress) return;
  std::unique_ptr<RenderRun> run = std::move(_progress);
  run->retire();
  run->effect().freeMemory();
}

// Entry point for the end of each run. The handlers are called with _progress still set, since
// they read the kind, the effect or the start mode from it, and each path releases the run before
// starting another or calling the delegate.
void PostProcessesManager::runDidEnd(const RenderRun::Outcome& outcome) {
  Lock lock(stateLock_);
  if (!_progress || outcome.id != _progress->id()) return; // the end of an older run
  const Kind kind = _progress->kind();
  if (outcome.failed || outcome.cancelled) {
    renderFailed(kind, &_progress->effect(), outcome.reason);
  } else if (kind == Kind::PresetStep || kind == Kind::PresetThumbnailStep) {
    processDoneGeneratePresetStep(outcome);
  } else {
    processFinish(outcome);
  }
}

void PostProcessesManager::observeProgress() {
  progressAcceptedRun_ = 0;
  progressObserver_ = NotificationCenter::defaultCenter().addObserver(
      PostProcess::kProgressChangedNotification, nullptr,
      [this](const Notification& notification) { progressDidChange(notification); });
}

// Forwards a percentage if it belongs to the current run. Missing one because the lock is taken
// merely costs a display update. The step count is 0 for a single effect; for a preset, the
// finished steps and the frame flags let the percentage cover the whole chain.
void PostProcessesManager::progressDidChange(const Notification& notification) {
  // Never wait for the lock here: a synchronous render on another thread may hold it while
  // it removes this observer, and removal waits for this call to return.
  std::unique_lock lock(stateLock_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  if (!_progress || progressAcceptedRun_ != _progress->id() || !_currentPP || !_delegate) return;
  const size_t steps = _currentPreset ? _currentPreset->ppStackArray().size() : 0;
  _delegate->postProcessesManagerDidChangedProgress(
      *this, RenderProgress::percentForDelegate(PostProcess::progressPercentOf(notification), steps,
                                                _generatingIndex, _needAdditionalProgress,
                                                _generatingFrame));
}

// ---- ends of effect, frame and thumbnail runs ---------------------------------------------------

void PostProcessesManager::processFinish(const RenderRun::Outcome& outcome) {
  const Kind kind = _progress->kind();
  PostProcess* effect = &_progress->effect();
  ImagePtr result = outcome.result;
  // A run without an image of its own has left the result in a buffer of the working image: 2 is
  // the small preview, 1 the preview, 0 the full-size image. A thumbnail is told by its kind,
  // because starting one does not update _isPreviewMode.
  if (!result)
    result = workingImage_.resultImage(kind == Kind::EffectThumbnail ? 2 : _isPreviewMode ? 1 : 0);
  // A frame's output is not blended, since the mask belongs to the effect underneath; blending
  // here would cut the frame away wherever the mask hides the effect.
  if (result && !effect->isFrame()) result = maskedResult(result);
  if (!result) {
    renderFailed(kind, effect);
    return;
  }
  if (kind == Kind::EffectThumbnail) {
    effectThumbnailDidEnd(effect, std::move(result));
    return;
  }
  // Preset steps end elsewhere, so a preset that is set at this point means the run was the frame
  // drawn over a finished preset.
  if (_currentPreset) {
    deliverPresetAfterFrame(std::move(result));
    return;
  }
  // A frame gets no further frame, which is what ends the chain: effect run, then frame run, then
  // delivery.
  PostProcess* frame = effect->isFrame() || !_delegate ? nullptr : _delegate->currentFrameEffect();
  if (!frame) {
    deliverEffectRender(std::move(result));
    return;
  }
  // Chain the frame; only its end delivers.
  releaseRun();
  // Taken after releaseRun and before setPreviewImage, so a difference can come only from what
  // observers of the thumbnail asked for. Going on regardless would cancel their render.
  const uint64_t epoch = requestEpoch_;
  if (_isPreviewMode) {
    _stackEffects.remove(effect);
    effect->setPreviewImage(result);
    if (epoch != requestEpoch_) return; // an observer of the thumbnail asked for another render
  }
  // Stored after the check above, so an abandoned chain leaves nothing behind. deliverEffectRender
  // later reports this effect, not the frame, as the one that finished.
  _beforeFrameResult = result;
  _beforeFrameProcess = effect;
  startFrameRun(result, *frame, _isPreviewMode, _delegate, _delegate->frameParametr());
}

// Gives the render back untouched when no mask applies. Null means the blend failed, and
// processFinish then treats the whole render as failed rather than showing it unmasked.
PostProcessesManager::ImagePtr PostProcessesManager::maskedResult(const ImagePtr& result) {
  if (!_mask || _generateWithoutMask || _hideMask || !_originalImage) return result;
  ImagePtr masked = maskBlender_.blend(*result, *_originalImage, _mask);
  if (!masked) std::fprintf(stderr, "the render could not be blended through the mask\n");
  return masked;
}

// The run is released and the effect dequeued before the thumbnail is published, because an
// observer may push another effect and start its run at once. The last call then finds _progress
// set and does nothing. Clearing _currentPP makes a later preview of this same effect enter
// preview mode afresh.
void PostProcessesManager::effectThumbnailDidEnd(PostProcess* effect, ImagePtr result) {
  releaseRun();
  _stackEffects.remove(effect);
  _currentPP = nullptr;
  // Observers of the thumbnail may queue more: the queue is ready for them.
  effect->setPreviewImage(std::move(result));
  startGeneratingPreviewsIfNeaded();
}

// Ends both an unframed effect render and the frame run that follows one. Everything the delegate
// receives is moved into locals first, since the delegate may start a new render from inside the
// call and overwrite the members.
void PostProcessesManager::deliverEffectRender(ImagePtr result) {
  PostProcess* finished = _beforeFrameProcess ? _beforeFrameProcess : _currentPP;
  ImagePtr beforeFrame = std::move(_beforeFrameResult);
  _beforeFrameResult.reset();
  _beforeFrameProcess = nullptr;
  const bool preview = _isPreviewMode;
  releaseRun(); // puts the frame's width back
  _generatingFrame = false;
  // Unsubscribed before the delivery, so no percentage follows the finished image.
  progressObserver_.reset();

  const uint64_t epoch = requestEpoch_;
  if (_delegate)
    _delegate->postProcessesManagerFinishPostProcess(*this, finished, std::move(result),
                                                     std::move(beforeFrame), preview);
  // A preview turns thumbnails back on; a full-size render leaves the switch as it is.
  resumeThumbnailsAfterDelivery(epoch, preview);
}

void PostProcessesManager::deliverPresetAfterFrame(ImagePtr result) {
  PresetPtr preset = std::move(_currentPreset);
  _currentPreset.reset();
  ImagePtr beforeFrame = std::move(_beforeFrameResult);
  _beforeFrameResult.reset();
  _beforeFrameProcess = nullptr;
  const bool preview = _isPreviewMode;
  releaseRun();
  _generatingFrame = false;
  progressObserver_.reset();

  const uint64_t epoch = requestEpoch_;
  if (preview) {
    _stackEffects.remove(preset);
    _currentPP->setPreviewImage(result);
  }
  if (_delegate)
    _delegate->postProcessesManagerFinishPreset(*this, preset, std::move(result),
                                                std::move(beforeFrame), preview);
  resumeThumbnailsAfterDelivery(epoch, preview);
}

// Common end for runs that failed, were cancelled or gave no usable image. Thumbnail failures
// leave the queue and move on without telling the delegate; other failures reset the chain and
// report once. A frame that fails after a good effect render also ends here, and the unframed
// image is dropped with it.
void PostProcessesManager::renderFailed(Kind kind, PostProcess* effect, const std::string& reason) {
  const std::string what = effect           ? effect->get_name()
                           : _currentPreset ? _currentPreset->name()
                                            : std::string();
  std::fprintf(stderr, "\"%s\": the render ended without an image%s%s\n", what.c_str(),
               reason.empty() ? "" : ": ", reason.c_str());
  if (kind == Kind::EffectThumbnail) {
    // Dropped from the queue, or the queue would try it again and again.
    releaseRun();
    _stackEffects.remove(effect);
    _currentPP = nullptr;
    startGeneratingPreviewsIfNeaded();
    return;
  }
  // Read before the counters are reset: once a step has run, the working image may hold its output
  // instead of the source, and the next render would start from that.
  const bool chainStarted = stepsRun_ > 0;
  PresetPtr preset = std::move(_currentPreset);
  _currentPreset.reset();
  releaseRun();
  if (chainStarted) workingImage_.clear();
  _generatingIndex = 0;
  stepsRun_ = 0;
  resultInPreviewBuffer_ = false;
  _imagePreviewSource.reset();
  _beforeFrameResult.reset();
  _beforeFrameProcess = nullptr;
  _generatingFrame = false;
  progressObserver_.reset();
  if (kind == Kind::PresetThumbnailStep) {
    _stackEffects.remove(preset);
    startGeneratingPreviewsIfNeaded();
    return;
  }
  const bool preview = _isPreviewMode;
  const uint64_t epoch = requestEpoch_;
  if (_delegate) _delegate->postProcessesManagerDidFailRender(*this, preview);
  resumeThumbnailsAfterDelivery(epoch, preview);
}

// Suppose the epoch was 12 and the delegate requested a render inside its finish call: it is now
// higher, and turning thumbnails on here would cancel that new render. The final start call covers
// the case where thumbnails were already on, for which setGeneratingOn returns early.
void PostProcessesManager::resumeThumbnailsAfterDelivery(uint64_t epochBeforeDelivery,
                                                         bool turnOn) {
  if (epochBeforeDelivery != requestEpoch_) return; // the delegate asked for more meanwhile
  if (turnOn) setGeneratingOn(true);
  startGeneratingPreviewsIfNeaded();
}

// ---- presets ------------------------------------------------------------------------------------

void PostProcessesManager::previewGeneretingForSelectedPreset() {
  // Starts the next step that can run and returns; when that run ends,
  // processDoneGeneratePresetStep advances the index and calls back here. A preset with no usable
  // step falls through with _imagePreviewSource still the original image, which then becomes the
  // result.
  const foundation::Array& steps = _currentPreset->ppStackArray();
  while (_generatingIndex < steps.size()) {
    const foundation::Value& step = steps[_generatingIndex];
    const std::string name = CustomPresetStep::effectName(step);
    if (PostProcess* effect = postProcessWithName(name)) {
      startPresetStep(*effect, step);
      return;
    }
    std::fprintf(stderr, "preset \"%s\", step %llu: no effect named \"%s\"; the step is skipped\n",
                 _currentPreset->name().c_str(), (unsigned long long)(_generatingIndex + 1),
                 name.c_str());
    // A skipped step advances this index but not stepsRun_. With steps A, unknown, B, step B
    // starts at index 2 with stepsRun_ at 1; if the unknown step came first, A would still be
    // treated as the first step and render in preview mode.
    ++_generatingIndex;
  }
  finishPresetChain();
}

void PostProcessesManager::startPresetStep(PostProcess& effect, const foundation::Value& step) {
  if (_currentPP) _currentPP->freeMemory();
  _currentPP = &effect;
  // The step's values are written into the shared catalogue effect, so the old ones are kept and
  // put back when the run is released. Otherwise the preset would change what the user sees in
  // that effect.
  const CustomPresetStep::SavedSettings saved = CustomPresetStep::applyToEffect(step, effect);

  const bool thumbnail = _imageGeneratingWithPresetType == kPresetThumbnail;
  if (_imageGeneratingWithPresetType == kPresetFullSize) {
    effect.set_preview_mode(false);
    effect.setIsSmallPreview(false);
    effect.set_silent_mode(false);
  } else {
    // In a three-step preview, step 1 renders in preview mode and may leave its result in the
    // preview buffer. Step 2 adopts that buffer as the working image and renders it whole, which
    // is already the reduced size. Step 3 continues on the same image; using preview mode again
    // would reduce it a second time.
    if (stepsRun_ == 0) {
      effect.set_preview_mode(true);
      effect.setIsSmallPreview(thumbnail);
    } else {
      // Later steps render at full size over what the previous step made: an image, or
      // the preview buffer, which becomes the working image.
      if (!_imagePreviewSource && resultInPreviewBuffer_) {
        if (thumbnail)
          workingImage_.adopt(workingImage_.smallPreview.data);
        else
          workingImage_.adopt(workingImage_.preview.data);
      }
      effect.set_preview_mode(false);
      effect.setIsSmallPreview(false);
    }
    effect.set_silent_mode(true);
  }
  effect.prepare(_imagePreviewSource);
  // Both kinds finish in processDoneGeneratePresetStep; the difference matters on failure, where a
  // thumbnail step is dropped quietly and a preview or full-size step is reported to the delegate.
  startRun(thumbnail ? Kind::PresetThumbnailStep : Kind::PresetStep, effect,
           [&effect, saved] { CustomPresetStep::restoreEffect(effect, saved); });
}

void PostProcessesManager::processDoneGeneratePresetStep(const RenderRun::Outcome& outcome) {
  // Asked before releaseRun, which destroys the run. An image returned by the effect takes
  // precedence over any buffer, so the flag is then false.
  const bool inPreviewBuffer = _progress->startedInPreviewMode() && !outcome.result;
  releaseRun(); // puts the step's values back
  ++_generatingIndex;
  ++stepsRun_;
  _imagePreviewSource.reset();
  resultInPreviewBuffer_ = false;
  if (outcome.result) {
    // The next step starts from this image, not from the working image.
    _imagePreviewSource = outcome.result;
    workingImage_.clear();
  } else {
    resultInPreviewBuffer_ = inPreviewBuffer;
  }
  previewGeneretingForSelectedPreset();
}

void PostProcessesManager::finishPresetChain() {
  const bool thumbnail = _imageGeneratingWithPresetType == kPresetThumbnail;
  // No image in hand means the last step wrote into the working image: buffer 0 after a full-size
  // step, 2 or 1 when the sole step that ran was in small-preview or preview mode. This has to be
  // read before the working image is cleared below.
  if (!_imagePreviewSource)
    _imagePreviewSource = workingImage_.resultImage(!resultInPreviewBuffer_ ? 0
                                                    : thumbnail             ? 2
                                                                            : 1);
  _generatingIndex = 0;
  stepsRun_ = 0;
  resultInPreviewBuffer_ = false;
  if (thumbnail) {
    presetThumbnailDidEnd(std::move(_imagePreviewSource));
    return;
  }

  workingImage_.clear();
  progressObserver_.reset();
  ImagePtr result = std::move(_imagePreviewSource);
  _imagePreviewSource.reset();
  // Copied, not moved, because renderFailed takes the name for its message from _currentPreset.
  PresetPtr preset = _currentPreset;
  const bool preview = _isPreviewMode;
  if (!result) {
    renderFailed(Kind::PresetStep, nullptr);
    return;
  }
  const uint64_t epoch = requestEpoch_;
  if (preview) {
    _stackEffects.remove(preset);
    preset->setPreviewImage(result);
    if (epoch != requestEpoch_) return; // an observer of the thumbnail asked for another render
  }
  PostProcess* frame = _delegate ? _delegate->currentFrameEffect() : nullptr;
  if (!frame) {
    _currentPreset.reset();
    if (_delegate)
      _delegate->postProcessesManagerFinishPreset(*this, preset, std::move(result), nullptr,
                                                  preview);
    resumeThumbnailsAfterDelivery(epoch, preview);
    return;
  }
  // Set while no run is in flight, so the cancel inside startFrameRun leaves it alone, and
  // deliverPresetAfterFrame can hand it over beside the framed image.
  _beforeFrameResult = result;
  _beforeFrameProcess = nullptr;
  startFrameRun(result, *frame, preview, _delegate, _delegate->frameParametr());
  // Without this, the end of the frame run would be delivered as a plain effect render. The lock
  // is still held, so runDidEnd cannot get in before the preset is back.
  _currentPreset = preset; // the frame run cleared it
}

// The preset leaves the queue even when there is no image, so it is not tried again endlessly.
// State is cleared before the thumbnail is published, as its observers may queue more work.
void PostProcessesManager::presetThumbnailDidEnd(ImagePtr result) {
  PresetPtr preset = std::move(_currentPreset);
  _currentPreset.reset();
  _imagePreviewSource.reset();
  _stackEffects.remove(preset);
  workingImage_.clear();
  if (preset && result) preset->setPreviewImage(std::move(result));
  CustomPresetsManager::sharedCustomPresetsManager().savePresets();
  startGeneratingPreviewsIfNeaded();
}

// ---- thumbnails ---------------------------------------------------------------------------------

void PostProcessesManager::pushEffectForGenerating(PostProcess* effect) {
  Lock lock(stateLock_);
  if (!effect) return;
  // The queue holds one kind at a time. The run is cancelled only while thumbnails are on, because
  // with them off the run in flight is a render for the delegate, which a push must not disturb.
  if (_stackEffects.holdsPresets() && _stackEffects.exists()) {
    if (_isGeneratingOn) {
      cancelGeneratingPreview();
      _currentPP = nullptr;
      _currentPreset.reset();
    }
    _stackEffects.clear();
  }
  _stackEffects.setHoldsPresets(false);
  if (effect->has_custom_preview_file() || effect->previewImage() || !_originalImage ||
      _stackEffects.contains(effect))
    return;
  // Appended first and trimmed afterwards, so the newest request wins: with a limit of 7, the
  // eighth push drops the oldest item.
  _stackEffects.append(effect);
  checkMaxCount();
  startGeneratingPreviewsIfNeaded();
}

void PostProcessesManager::pushPresetForGenerating(PresetPtr preset) {
  Lock lock(stateLock_);
  if (!preset) return;
  // Mirror of the switch in pushEffectForGenerating: effects still waiting are discarded, and a
  // run is stopped only when it can be a thumbnail.
  if (!_stackEffects.holdsPresets() && _stackEffects.exists()) {
    if (_isGeneratingOn) {
      cancelGeneratingPreview();
      _currentPP = nullptr;
      _currentPreset.reset();
    }
    _stackEffects.clear();
  }
  _stackEffects.setHoldsPresets(true);
  if (preset->previewImage() || !_originalImage || _stackEffects.contains(preset)) return;
  _stackEffects.append(std::move(preset));
  checkMaxCount();
  startGeneratingPreviewsIfNeaded();
}

void PostProcessesManager::cleanGeneratedEffectsPresets() {
  Lock lock(stateLock_);
  _stackEffects.clear();
}

void PostProcessesManager::setGeneratingOn(bool on) {
  Lock lock(stateLock_);
  // Repeating the current state must do nothing, or each repeated call would cancel the thumbnail
  // being rendered. A real change stops whatever is in flight, delegate renders included.
  if (on == _isGeneratingOn) return;
  ++requestEpoch_;
  _isGeneratingOn = on;
  cancelGeneratingPreview();
  startGeneratingPreviewsIfNeaded();
}

void PostProcessesManager::holdThumbnailsUntilNextPass() {
  Lock lock(stateLock_);
  // One queued pass serves all holds made before it. A hold blocks new thumbnails from starting
  // and leaves a run in flight alone.
  if (thumbnailsHeld_) return;
  thumbnailsHeld_ = true;
  MainThread::perform(
      [this] {
        Lock lock(stateLock_);
        thumbnailsHeld_ = false;
        startGeneratingPreviewsIfNeaded();
      },
      guard_);
}

bool PostProcessesManager::isGeneratingOn() const {
  Lock lock(stateLock_);
  return _isGeneratingOn;
}

std::vector<ThumbnailQueue::Item> PostProcessesManager::queuedThumbnails() const {
  Lock lock(stateLock_);
  return _stackEffects.items();
}

bool PostProcessesManager::isForPresetsGenerating() const {
  Lock lock(stateLock_);
  return _stackEffects.holdsPresets();
}

uint64_t PostProcessesManager::maxCountEffects() const {
  Lock lock(stateLock_);
  return _maxCountEffects;
}

uint64_t PostProcessesManager::maxCountPresets() const {
  Lock lock(stateLock_);
  return _maxCountPresets;
}

void PostProcessesManager::setMaxCountEffects(uint64_t count) {
  Lock lock(stateLock_);
  _maxCountEffects = count;
  // Applied at once, so lowering the limit shortens a waiting queue of effects; if presets are
  // queued, their own limit is used and nothing changes.
  checkMaxCount();
}

void PostProcessesManager::setMaxCountPresets(uint64_t count) {
  Lock lock(stateLock_);
  _maxCountPresets = count;
  checkMaxCount();
}

void PostProcessesManager::checkMaxCount() {
  _stackEffects.trimTo(_stackEffects.holdsPresets() ? _maxCountPresets : _maxCountEffects);
}

void PostProcessesManager::startGeneratingPreviewsIfNeaded() {
  // Callers need not check anything themselves: this may be called after any change and starts at
  // most one run, and the end of that run calls it again until the queue is empty.
  if (_progress || !_isGeneratingOn || thumbnailsHeld_ || _stackEffects.empty() || !_originalImage)
    return;
  if (!MainThread::isMainThread()) {
    // Thumbnails are scheduled from the main thread only.
    MainThread::perform(
        [this] {
          // All conditions are tested again on the main thread, since the queue, the source or the
          // switch may have changed while the call was waiting.
          Lock lock(stateLock_);
          startGeneratingPreviewsIfNeaded();
        },
        guard_);
    return;
  }
  if (_stackEffects.holdsPresets()) {
    // The preset is copied and stays at the head, so pushing it again meanwhile is recognised as a
    // duplicate. It is removed when its thumbnail ends or fails.
    _currentPreset = std::get<PresetPtr>(_stackEffects.front());
    _generatingIndex = 0;
    stepsRun_ = 0;
    resultInPreviewBuffer_ = false;
    _imageGeneratingWithPresetType = kPresetThumbnail;
    _imagePreviewSource = _originalImage;
    previewGeneretingForSelectedPreset();
    return;
  }
  PostProcess* effect = std::get<PostProcess*>(_stackEffects.front());
  if (_currentPP) {
    _currentPP->freeMemory();
    _currentPP->on_preview_exit();
  }
  _currentPP = effect;
  effect->prepare(_originalImage);
  effect->set_preview_mode(true);
  effect->setIsSmallPreview(true);
  effect->set_silent_mode(true);
  // The head stays queued until its thumbnail arrives.
  startRun(Kind::EffectThumbnail, *effect);
}
