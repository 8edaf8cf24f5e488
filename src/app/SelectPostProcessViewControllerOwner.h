#pragma once

#include "platform/graphics/NSImage.h"

#include <memory>

class CustomPreset;
class PostProcess;
class QVImageView;

namespace appkit {
class View;
}

// What the effect browser needs of the main window controller that owns it: the photo and
// the canvas, where its pop-overs go, and where it reports what the user picked.
class SelectPostProcessViewControllerOwner {
public:
  using ImagePtr = std::shared_ptr<const graphics::NSImage>;

  virtual ~SelectPostProcessViewControllerOwner() = default;

  // The photo being edited; null while there is none (the strip then stays empty).
  virtual ImagePtr image() = 0;
  virtual QVImageView* imageView() = 0;
  // The window's content view: the categories pop-over covers it.
  virtual appkit::View* contentView() = 0;

  virtual void selectPostProcess(PostProcess* effect) = 0;
  virtual void selectPreset(std::shared_ptr<CustomPreset> preset) = 0;
  // 0 leaves every tool.
  virtual void setTool(int tool) = 0;
  virtual void validateUndoRedoButtonsState() = 0;
  virtual void newTabSelected(unsigned tab) = 0;
  // The frame shown over the photo, or null.
  virtual PostProcess* currentFrameEffect() = 0;
  virtual void frameButtonClick() = 0;
  virtual void showEffectsSidebar() = 0;
  // The parameters changed: render the preview again.
  virtual void slidersDidChange() = 0;

  // The spinner shown while an effect centre takes effect, and the plate behind it.
  virtual appkit::View* effectCenterProgress() = 0;
  virtual appkit::View* spinnerBackground() = 0;
  virtual void setEffectCenterProgressSpinning(bool spinning) = 0;
};
