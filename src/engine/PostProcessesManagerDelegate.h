#pragma once

#include <memory>

class CustomPreset;
class PostProcess;
class PostProcessesManager;

namespace foundation {
class UndoManager;
}
namespace graphics {
class NSImage;
}

// What the effect manager needs from the window it renders for (the main window): the
// frame the user has chosen and its width, an undo manager, and the receivers of results
// and progress. Every call arrives on the main thread. The finish, progress and failure
// calls are optional (they do nothing unless overridden); the frame questions must be
// answered.
class PostProcessesManagerDelegate {
public:
  using ImagePtr = std::shared_ptr<const graphics::NSImage>;

  virtual ~PostProcessesManagerDelegate() = default;

  // A render of `effect` has finished: `result` is masked, and framed when a frame is
  // chosen; `beforeFrameResult` is the masked image before the frame, or null when no
  // frame was chosen or the effect is itself a frame.
  virtual void postProcessesManagerFinishPostProcess(PostProcessesManager& manager,
                                                     PostProcess* effect, ImagePtr result,
                                                     ImagePtr beforeFrameResult, bool isPreview) {}
  // The same for a preset.
  virtual void postProcessesManagerFinishPreset(PostProcessesManager& manager,
                                                const std::shared_ptr<CustomPreset>& preset,
                                                ImagePtr result, ImagePtr beforeFrameResult,
                                                bool isPreview) {}
  // Percent (0 .. 100) of a full-size render, frame included.
  virtual void postProcessesManagerDidChangedProgress(PostProcessesManager& manager, int percent) {}
  // A render ended without an image (the effect could not render, or the result could not
  // be masked): nothing else will arrive for it, so a progress display can close.
  virtual void postProcessesManagerDidFailRender(PostProcessesManager& manager, bool isPreview) {}

  // The frame effect the user has chosen (an effect whose isFrame() is true), or null.
  // Asked after every non-frame render and before every full-size render.
  virtual PostProcess* currentFrameEffect() = 0;
  // The frame width the user has set (the frame's first parameter, 50 .. 200).
  virtual double frameParametr() = 0;
  // The document's undo manager, which records mask changes; null records nothing.
  virtual foundation::UndoManager* undoManager() { return nullptr; }
};
