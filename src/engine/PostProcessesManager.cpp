/*
 * Builds one effect object per catalogue row, points them all at one shared working image, and
 * renders photos through them singly, as the steps of a preset, or as a frame. Single and preset
 * renders pass through renderSynchronously, which makes the effect current, runs it and takes the
 * picture from the run or from the working image. Changing the photo or the mask drops what was
 * derived from the former one. The state is guarded by stateLock_, which methods take again when
 * they call one another, so it must be re-entrant.
 */
#include "engine/PostProcessesManager.h"

#include "engine/CatalogueTable.h"
#include "engine/CustomPreset.h"
#include "engine/EffectFactory.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManagerDelegate.h"
#include "kernels/GaussianBlur.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Utf8.h"
#include "platform/graphics/NSImage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Defined by the effects layer, which registers every effect class with the factory. Weak,
// so that layers that never build a catalogue link without the looks.
extern void registerAllEffects() __attribute__((weak));

namespace {

// Every catalogue row names a class the effects layer registers; one that is missing is a
// fault of the build, which no user can work round: say which and stop.
std::unique_ptr<PostProcess> buildEntry(const CatalogueRow& row) {
  if (std::unique_ptr<PostProcess> effect = EffectFactory::shared().build(row)) return effect;
  std::fprintf(stderr,
               "catalogue entry %d (%s) has no registered class: the looks are not linked\n",
               row.index, row.className.c_str());
  std::abort();
}

} // namespace

PostProcessesManager& PostProcessesManager::sharedPostProcessesManager() {
  // Created on first use and never deleted, so the effect pointers it hands out stay valid until
  // the process ends.
  static PostProcessesManager* manager = new PostProcessesManager;
  return *manager;
}

PostProcessesManager::PostProcessesManager() {
  initializePostProcesses();
}

PostProcessesManager::~PostProcessesManager() {
  Lock lock(stateLock_);
  releaseRun();
  progressObserver_.reset();
  // Actions registered with _undoManager capture this, so they have to go before the object does.
  if (_undoManager) _undoManager->removeAllActionsWithTarget(this);
}

void PostProcessesManager::initializePostProcesses() {
  // A weak function that was not linked has a null address, so it is tested before the call;
  // buildEntry then stops at the first row without a class.
  if (registerAllEffects) registerAllEffects();
  // The kernel cache exists before any effect is built: effects take rows from it.
  GaussianBlur::sharedGaussianBlur();
  const std::vector<CatalogueRow>& rows = CatalogueTable::rows();
  _entries.reserve(rows.size());
  _postProcesses.reserve(rows.size());
  for (const CatalogueRow& row : rows) {
    _entries.push_back(buildEntry(row));
    _entries.back()->useWorkingImage(workingImage_);
    // _entries owns the effects; this list holds plain pointers to the same objects in catalogue
    // order.
    _postProcesses.push_back(_entries.back().get());
  }
  loadFavorites();
}

std::vector<PostProcess*> PostProcessesManager::nonFrameProcesses() const {
  std::vector<PostProcess*> result;
  result.reserve(_postProcesses.size());
  for (PostProcess* effect : _postProcesses)
    if (!effect->isFrame()) result.push_back(effect);
  return result;
}

bool PostProcessesManager::isCatalogueEntry(const PostProcess* effect) const {
  // Compares addresses only and never dereferences the argument, so null simply gives false.
  return std::find(_postProcesses.begin(), _postProcesses.end(), effect) != _postProcesses.end();
}

PostProcess* PostProcessesManager::postProcessWithName(const std::string& name) const {
  // Cuts a prefix up to the first dot: "a.b.c" looks for "b.c", and a name without a dot is used
  // whole. On equal names the earlier catalogue entry wins.
  const size_t dot = name.find('.');
  const std::string searchName = dot == std::string::npos ? name : name.substr(dot + 1);
  for (PostProcess* effect : _postProcesses)
    if (effect->get_name() == searchName) return effect;
  return nullptr;
}

void PostProcessesManager::loadFavorites() {
  foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
  // The key must match the one on_add_to_fav stores under, or saved favourites are no longer
  // found.
  for (PostProcess* effect : _postProcesses)
    effect->set_fav(defaults.boolForKey(effect->get_name() + "_fav"));
}

// ---- the source image ---------------------------------------------------------------------------

void PostProcessesManager::setOriginalImage(ImagePtr image) {
  Lock lock(stateLock_);
  // Compares the objects, not their pixels: an equal picture in another object counts as a new
  // photo.
  if (image == _originalImage) return;
  // Previews read the working image, so their generation is cancelled and switched off before the
  // image is cleared, and switched on again only once the new source is in place.
  cancelGeneratingPreview();
  setGeneratingOn(false);
  workingImage_.clear();
  _originalImage = std::move(image);
  maskBlender_.dropCache(); // it holds the old source
  setGeneratingOn(true);
}

PostProcessesManager::ImagePtr PostProcessesManager::originalImage() const {
  // The pointer is copied under the lock because a setter may be replacing it on another thread;
  // the caller's copy keeps the picture alive after that.
  Lock lock(stateLock_);
  return _originalImage;
}

// ---- synchronous renders ------------------------------------------------------------------------

PostProcessesManager::ImagePtr
PostProcessesManager::renderSynchronously(PostProcess& effect, ImagePtr image, bool* wholeImage) {
  // Both callers hold stateLock_, and it stays held for the whole run. Generation is still off on
  // return.
  setGeneratingOn(false);
  cancelGeneratingPreview();
  // An effect going from its own preview to its full render skips this exit; a different effect,
  // or a current one that was not in preview, gets it.
  if (_currentPP && (!_isPreviewMode || &effect != _currentPP)) _currentPP->on_preview_exit();
  if (_currentPP) _currentPP->freeMemory();
  _isPreviewMode = false;
  _currentPP = &effect;
  _currentPreset.reset();

  // The effect may have been using another working image, while the pixel result below is read
  // from this one.
  effect.useWorkingImage(workingImage_);
  effect.prepare(std::move(image));
  effect.set_preview_mode(false);
  effect.setIsSmallPreview(false); // a frame would otherwise draw at thumbnail size
  effect.set_silent_mode(false);
  RunResult run = effect.run();
  ImagePtr result = std::move(run.image);
  // Only the whole-image path returns an image; a pixel run leaves its result in the working
  // image. Callers use this to tell whether the working image matches the result.
  if (wholeImage) *wholeImage = result != nullptr;
  // Must come before the fallback below, which would otherwise pass off the working image of a
  // failed run as its result.
  if (run.failed) return nullptr;
  if (!result) result = workingImage_.resultImage(0);
  return result;
}

PostProcessesManager::ImagePtr
PostProcessesManager::getProcessedImageForPostProcess(PostProcess* effect, ImagePtr image) {
  Lock lock(stateLock_);
  if (!effect) return nullptr;
  return renderSynchronously(*effect, std::move(image), nullptr);
}

PostProcessesManager::ImagePtr
PostProcessesManager::getProcessedImageForPreset(const PresetPtr& preset, ImagePtr image) {
  Lock lock(stateLock_);
  // A null preset or one without steps hands the input back as it came, before any preview is
  // disturbed.
  if (!preset || preset->ppStackArray().empty()) return image;
  setGeneratingOn(false);
  cancelGeneratingPreview();
  // Each step starts from the image it is given, never from what the working image holds.
  workingImage_.clear();
  const foundation::Array& steps = preset->ppStackArray();
  for (size_t i = 0; i < steps.size(); ++i) {
    const std::string name = CustomPresetStep::effectName(steps[i]);
    PostProcess* effect = postProcessWithName(name);
    if (!effect) {
      std::fprintf(stderr, "preset \"%s\", step %zu: no effect named \"%s\"; the step is skipped\n",
                   foundation::printableExcerpt(preset->name()).c_str(), i + 1,
                   foundation::printableExcerpt(name).c_str());
      // The image stays as it was: if the second of three steps is unknown, the third works on the
      // result of the first.
      continue;
    }
    // The step borrows the catalogue's own effect object, so its current settings are kept to be
    // put back.
    const CustomPresetStep::SavedSettings saved =
        CustomPresetStep::applyToEffect(steps[i], *effect);
    bool wholeImage = false;
    ImagePtr next = renderSynchronously(*effect, image, &wholeImage);
    // Restored before the result is checked, so a failed step does not leave the preset's settings
    // on the effect.
    CustomPresetStep::restoreEffect(*effect, saved);
    if (!next) {
      std::fprintf(stderr, "preset \"%s\", step %zu: \"%s\" rendered no image\n",
                   preset->name().c_str(), i + 1, name.c_str());
      // One failed step gives up the whole preset; no partly processed picture is returned.
      return nullptr;
    }
    // After a pixel step the working image holds this same picture, so it is kept for the next
    // step.
    image = std::move(next);
    // A whole-image step leaves the working image behind: the next step builds it anew.
    if (wholeImage) workingImage_.clear();
  }
  return image;
}

PostProcessesManager::ImagePtr PostProcessesManager::getFramedImageForPPFrame(PostProcess* frame,
                                                                              double frameParametr,
                                                                              ImagePtr image) {
  Lock lock(stateLock_);
  if (!frame) return nullptr;
  setGeneratingOn(false);
  ImagePtr result;
  {
    // Held so that no run of the same frame swaps its source meanwhile.
    std::lock_guard runLock(frame->lock());
    PostProcessParameter* width = frame->param_1();
    const double saved = width ? width->value() : 0.0;
    // Infinite or NaN input takes the default, since std::clamp would let NaN through. Other
    // values are limited: 12 in a range of 0 to 10 becomes 10.
    if (width)
      width->setValue(std::isfinite(frameParametr)
                          ? std::clamp(frameParametr, width->min_value(), width->max_value())
                          : width->default_value());
    frame->set_preview_mode(false);
    frame->setIsSmallPreview(false);
    frame->prepare(std::move(image));
    // Called directly instead of through run(), so the frame does not become the current effect
    // and the picture comes back as the return value.
    result = frame->custom_process_function();
    frame->freeMemory();
    // This marks the parameter as changed even if it was not before, but value() still gives the
    // number saved above.
    if (width) width->setValue(saved);
  }
  setGeneratingOn(true);
  return result;
}

// ---- the mask -----------------------------------------------------------------------------------

void PostProcessesManager::setMask(coreimage::CIImageRef mask) {
  Lock lock(stateLock_);
  if (mask == _mask) return;
  // A newly set mask is shown. If the old one was hidden, this call registers its own undo action
  // ahead of the mask's.
  setHideMask(false);
  // The application's undo manager records it whoever asks, so that an undo (which runs
  // with no render delegate) registers its redo too.
  foundation::UndoManager* undo = _undoManager;
  if (!undo && _delegate) undo = _delegate->undoManager();
  // The action keeps the old mask alive. Going from A to B stores A; undoing calls setMask(A),
  // which in turn registers B.
  if (undo) undo->registerUndo(this, [this, old = _mask] { setMask(old); });
  foundation::NotificationCenter::defaultCenter().post(kUndoManagerStackChangedNotification);
  // Remembers the last mask that was not null: removing A leaves A as the recent one, and setting
  // B afterwards does not overwrite it.
  if (_mask) setRecentMask(_mask);
  _mask = std::move(mask);
  maskBlender_.dropCache();
  // Every thumbnail is rebuilt through the new mask.
  for (PostProcess* effect : nonFrameProcesses())
    effect->setPreviewImage(nullptr);
}

coreimage::CIImageRef PostProcessesManager::mask() const {
  Lock lock(stateLock_);
  return _mask;
}

void PostProcessesManager::setHideMask(bool hide) {
  Lock lock(stateLock_);
  if (hide == _hideMask) return;
  // Registered before the flag changes, so the action holds the former state. Unlike setMask, this
  // does not ask the delegate for an undo manager.
  if (_undoManager) _undoManager->registerUndo(this, [this, old = _hideMask] { setHideMask(old); });
  auto& center = foundation::NotificationCenter::defaultCenter();
  center.post(kUndoManagerStackChangedNotification);
  _hideMask = hide;
  // Posted after the flag is stored, so an observer calling hideMask() reads the new state.
  center.post(kHideMaskDidChangeNotification);
}

bool PostProcessesManager::hideMask() const {
  Lock lock(stateLock_);
  return _hideMask;
}

void PostProcessesManager::setRecentMask(coreimage::CIImageRef mask) {
  Lock lock(stateLock_);
  _recentMask = std::move(mask);
}

coreimage::CIImageRef PostProcessesManager::recentMask() const {
  Lock lock(stateLock_);
  return _recentMask;
}

void PostProcessesManager::setGenerateWithoutMask(bool without) {
  Lock lock(stateLock_);
  _generateWithoutMask = without;
}

bool PostProcessesManager::generateWithoutMask() const {
  Lock lock(stateLock_);
  return _generateWithoutMask;
}

MaskBlender::Cache PostProcessesManager::maskCashedProperties() const {
  Lock lock(stateLock_);
  // Returned by value, so the caller keeps a snapshot taken under the lock.
  return maskBlender_.cache();
}

void PostProcessesManager::setUndoManager(foundation::UndoManager* undoManager) {
  Lock lock(stateLock_);
  // Not owned. The destructor still calls it, so it must outlive the manager or be set to null
  // first.
  _undoManager = undoManager;
}

foundation::UndoManager* PostProcessesManager::undoManager() const {
  Lock lock(stateLock_);
  return _undoManager;
}

coreimage::CIImageRef PostProcessesManager::scaledImageFromImage(const coreimage::CIImageRef& image,
                                                                 double scale) {
  return MaskBlender::scaledImageFromImage(image, scale);
}

// ---- plain accessors ----------------------------------------------------------------------------

void PostProcessesManager::setDelegate(PostProcessesManagerDelegate* delegate) {
  Lock lock(stateLock_);
  // A plain pointer that setMask may call through, so it has to be reset before the delegate is
  // destroyed.
  _delegate = delegate;
}

PostProcessesManagerDelegate* PostProcessesManager::delegate() const {
  Lock lock(stateLock_);
  return _delegate;
}

void PostProcessesManager::setImagePreviewSource(ImagePtr image) {
  Lock lock(stateLock_);
  _imagePreviewSource = std::move(image);
}

PostProcessesManager::ImagePtr PostProcessesManager::imagePreviewSource() const {
  Lock lock(stateLock_);
  return _imagePreviewSource;
}

void PostProcessesManager::setSuperFilter(PostProcess* effect) {
  Lock lock(stateLock_);
  // Stores the pointer without taking ownership or checking that it is a catalogue entry.
  superFilter_ = effect;
}

PostProcess* PostProcessesManager::superFilter() const {
  Lock lock(stateLock_);
  return superFilter_;
}
