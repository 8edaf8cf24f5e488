#pragma once

#include "engine/MaskBlender.h"
#include "engine/RenderRun.h"
#include "engine/ThumbnailQueue.h"
#include "kernels/WorkingImage.h"
#include "platform/coreimage/CIImage.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CustomPreset;
class PostProcess;
class PostProcessesManagerDelegate;

namespace foundation {
class UndoManager;
}
namespace graphics {
class NSImage;
}

// The effect manager: the catalogue of the 213 effect objects, built once in index order
// and owned for the life of the process, with the queries that find them by position or
// by name; and the scheduler that decides which effect runs on which image, one run at a
// time, and hands every finished image to its delegate.
//
// Scheduling serves four kinds of work:
//   - delegate renders of an effect or a preset, as a preview or at full size, on a worker
//     thread, with the user's mask blended in and the delegate's frame drawn afterwards;
//   - browser thumbnails: a short queue of effects or presets rendered silently in small-
//     preview size while nothing else runs;
//   - frame runs over a given image (the chaining step of a render with a frame);
//   - synchronous renders on the caller's thread, for batch work and the frame tool.
// Before every run the one in flight is cancelled and waited for, since all its runs
// share the editor's working image, which the manager owns. The end of each run is known by its run
// id: the end of any run but the current one is ignored.
//
// Everything runs on the main thread except the runs themselves and the synchronous
// renders. Each operation holds the manager's lock (the delegate is called with it held),
// and a synchronous render holds it throughout: synchronous renders from several threads
// take turns, and main-thread calls wait for one running elsewhere.
class PostProcessesManager {
public:
  using ImagePtr = std::shared_ptr<const graphics::NSImage>;
  using PresetPtr = std::shared_ptr<CustomPreset>;

  // Posted (no object) whenever a mask change was registered for undo.
  static constexpr const char* kUndoManagerStackChangedNotification = "UndoManagerStackChanged";
  // Posted (no object) when the mask is hidden or shown.
  static constexpr const char* kHideMaskDidChangeNotification =
      "PostProcessesManagerHideMaskDidChange";

  // Created on first call, with the catalogue complete and favourites loaded; never freed.
  static PostProcessesManager& sharedPostProcessesManager();

  // Builds a catalogue of its own. The application uses the shared manager only; tests
  // build fresh ones to see the effect of registrations and stored defaults.
  PostProcessesManager();
  ~PostProcessesManager();
  PostProcessesManager(const PostProcessesManager&) = delete;
  PostProcessesManager& operator=(const PostProcessesManager&) = delete;

  // Every entry in catalogue order; entry k reports index k.
  const std::vector<PostProcess*>& postProcesses() const { return _postProcesses; }
  // Every entry that is not a frame, in catalogue order.
  std::vector<PostProcess*> nonFrameProcesses() const;
  // The first entry whose name equals the text after the first "." of `name` (all of
  // `name` when it holds none); exact and case-sensitive; null when nothing matches.
  PostProcess* postProcessWithName(const std::string& name) const;
  // Each entry's favourite flag from the user defaults (name + "_fav"; NO when absent).
  void loadFavorites();

  // ---- the source image -------------------------------------------------------------------------
  // A new source cancels the run in flight, frees the working image and the masked-source
  // cache, and turns thumbnails on. Nothing happens for the current image.
  void setOriginalImage(ImagePtr image);
  ImagePtr originalImage() const;

  // The editor's working image, which every entry and every run of this manager reads
  // (its preview quality is the editor's setting).
  WorkingImage& workingImage() { return workingImage_; }

  // ---- delegate renders -------------------------------------------------------------------------
  // Effects and the delegate are not owned: they must outlive their renders (an effect
  // outside the catalogue, or a delegate going away, is first cancelled with
  // cancelGeneratingImage and the delegate cleared with setDelegate(nullptr)).
  void generateImageForPostProcess(PostProcess* effect, bool isPreview,
                                   PostProcessesManagerDelegate* delegate);
  // A preset renders one step per run; a step whose effect is not in the catalogue is
  // skipped (and logged).
  void generateImageForPreset(PresetPtr preset, bool isPreview,
                              PostProcessesManagerDelegate* delegate);
  // The frame effect over `image` (the manager's own chaining step).
  void generateImageForImage(ImagePtr image, PostProcess* frameProcess, bool isPreview,
                             PostProcessesManagerDelegate* delegate);
  // Stops the run in flight (nothing is delivered for it) and turns thumbnails back on.
  void cancelGeneratingImage();
  // Stops the run in flight and waits for its worker to end.
  void cancelGeneratingPreview();
  // Whether a run is in flight.
  bool isRendering() const;

  // ---- thumbnails -------------------------------------------------------------------------------
  // Queue a thumbnail. Nothing for null, an item that has one (or, for effects, a thumbnail
  // file), without a source image, or already queued. A queue of the other kind is emptied
  // first; the oldest items beyond the limit are dropped.
  void pushEffectForGenerating(PostProcess* effect);
  void pushPresetForGenerating(PresetPtr preset);
  // Empties the queue; the run in flight goes on.
  void cleanGeneratedEffectsPresets();
  void setGeneratingOn(bool on);
  bool isGeneratingOn() const;
  // Thumbnails asked for until the main thread's next pass start then, once, for the photo
  // that pass finds: a change made of several steps (an undo that brings back a photo and
  // its unframed original one after the other) would otherwise build the working image for
  // each step and throw all but the last away.
  void holdThumbnailsUntilNextPass();
  std::vector<ThumbnailQueue::Item> queuedThumbnails() const;
  bool isForPresetsGenerating() const;
  uint64_t maxCountEffects() const;
  uint64_t maxCountPresets() const;
  void setMaxCountEffects(uint64_t count);
  void setMaxCountPresets(uint64_t count);

  // ---- synchronous renders ----------------------------------------------------------------------
  // On the caller's thread; they stop thumbnails and the run in flight first. Null when the
  // effect could not render.
  ImagePtr getProcessedImageForPostProcess(PostProcess* effect, ImagePtr image);
  // The steps one after the other, each from the previous step's image; a preset without
  // steps gives `image` back.
  ImagePtr getProcessedImageForPreset(const PresetPtr& preset, ImagePtr image);
  // The frame over `image` with `frameParametr` as its width (the frame's own width is put
  // back); thumbnails are turned on afterwards.
  ImagePtr getFramedImageForPPFrame(PostProcess* frame, double frameParametr, ImagePtr image);

  // ---- the mask ---------------------------------------------------------------------------------
  // White where the effect shows. A new mask is undoable through the delegate's undo
  // manager, shows the mask again and makes every effect thumbnail be rebuilt.
  void setMask(coreimage::CIImageRef mask);
  coreimage::CIImageRef mask() const;
  // Undoable through this manager's undo manager.
  void setHideMask(bool hide);
  bool hideMask() const;
  void setRecentMask(coreimage::CIImageRef mask);
  coreimage::CIImageRef recentMask() const;
  void setGenerateWithoutMask(bool without);
  bool generateWithoutMask() const;
  // The source scaled to each result size it was blended at, keyed "{w, h}".
  MaskBlender::Cache maskCashedProperties() const;
  void setUndoManager(foundation::UndoManager* undoManager);
  foundation::UndoManager* undoManager() const;
  static coreimage::CIImageRef scaledImageFromImage(const coreimage::CIImageRef& image,
                                                    double scale);

  // ---- plain accessors --------------------------------------------------------------------------
  void setDelegate(PostProcessesManagerDelegate* delegate);
  PostProcessesManagerDelegate* delegate() const;
  void setImagePreviewSource(ImagePtr image);
  ImagePtr imagePreviewSource() const;
  // The adjustments effect the main window keeps here; the manager never uses it.
  void setSuperFilter(PostProcess* effect);
  PostProcess* superFilter() const;

private:
  using Lock = std::lock_guard<std::recursive_mutex>;
  enum PresetRenderKind { kPresetThumbnail = 0, kPresetPreview = 1, kPresetFullSize = 2 };

  void initializePostProcesses();
  bool isCatalogueEntry(const PostProcess* effect) const;

  // Runs.
  void startRun(RenderRun::Kind kind, PostProcess& effect, std::function<void()> restore = {});
  // Cancels and waits for the run in flight, puts back what it changed, frees its source.
  void releaseRun();
  void runDidEnd(const RenderRun::Outcome& outcome);
  void observeProgress();
  void progressDidChange(const foundation::Notification& notification);
  void startFrameRun(ImagePtr image, PostProcess& frame, bool isPreview,
                     PostProcessesManagerDelegate* delegate, std::optional<double> width);

  // Ends of effect, frame and effect-thumbnail runs.
  void processFinish(const RenderRun::Outcome& outcome);
  void effectThumbnailDidEnd(PostProcess* effect, ImagePtr result);
  void deliverEffectRender(ImagePtr result);
  void deliverPresetAfterFrame(ImagePtr result);
  ImagePtr maskedResult(const ImagePtr& result);
  // `reason`: why the run failed, when it said so.
  void renderFailed(RenderRun::Kind kind, PostProcess* effect, const std::string& reason = {});

  // Presets.
  void previewGeneretingForSelectedPreset();
  void startPresetStep(PostProcess& effect, const foundation::Value& step);
  void processDoneGeneratePresetStep(const RenderRun::Outcome& outcome);
  void finishPresetChain();
  void presetThumbnailDidEnd(ImagePtr result);

  // Thumbnails.
  void checkMaxCount();
  void startGeneratingPreviewsIfNeaded();
  // Turns thumbnails back on after a delivery unless the delegate asked for another
  // render meanwhile.
  void resumeThumbnailsAfterDelivery(uint64_t epochBeforeDelivery, bool turnOn);

  // Synchronous renders.
  ImagePtr renderSynchronously(PostProcess& effect, ImagePtr image, bool* wholeImage);

  WorkingImage workingImage_;
  std::vector<std::unique_ptr<PostProcess>> _entries; // owns what _postProcesses lists
  std::vector<PostProcess*> _postProcesses;
  uint64_t _maxCountEffects = 7;
  uint64_t _maxCountPresets = 7;

  mutable std::recursive_mutex stateLock_;
  PostProcessesManagerDelegate* _delegate = nullptr;
  ImagePtr _originalImage;
  ImagePtr _imagePreviewSource;
  bool _isGeneratingOn = false;
  bool thumbnailsHeld_ = false;
  bool _isPreviewMode = false;
  ThumbnailQueue _stackEffects;
  std::unique_ptr<RenderRun> _progress;
  uint64_t lastRunId_ = 0;
  // Bumped by every request that starts or stops a render: a delivery that sees it change
  // leaves the scheduling to that request.
  uint64_t requestEpoch_ = 0;
  PostProcess* _currentPP = nullptr;
  PresetPtr _currentPreset;
  uint64_t _generatingIndex = 0; // preset steps finished or skipped
  uint64_t stepsRun_ = 0;        // preset steps that ran
  // The last step left its result in the preview (or small-preview) buffer.
  bool resultInPreviewBuffer_ = false;
  int32_t _imageGeneratingWithPresetType = kPresetThumbnail;
  bool _generatingFrame = false;
  bool _needAdditionalProgress = false;
  ImagePtr _beforeFrameResult;
  PostProcess* _beforeFrameProcess = nullptr;
  foundation::ObserverToken progressObserver_;
  uint64_t progressAcceptedRun_ = 0;

  coreimage::CIImageRef _mask;
  coreimage::CIImageRef _recentMask;
  MaskBlender maskBlender_;
  bool _generateWithoutMask = false;
  bool _hideMask = false;
  foundation::UndoManager* _undoManager = nullptr;
  PostProcess* superFilter_ = nullptr;

  // Last: destroyed first, dropping run ends still queued for the main thread.
  foundation::MainThread::Guard guard_;
};
