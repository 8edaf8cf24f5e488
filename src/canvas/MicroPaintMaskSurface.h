#pragma once

#include "canvas/MaskPainterGeometry.h"
#include "platform/coreimage/CIFilter.h"
#include "platform/coreimage/CIImageAccumulator.h"
#include "platform/foundation/UndoManager.h"

#include <functional>
#include <memory>

namespace canvas {

// The mask painter's working mask: a 16-bit accumulator the size of the working picture,
// the current mask image, brush strokes laid dab by dab, and undo steps that hand back
// the mask from before each change. Grey masks: white shows the processed photo.
// Main thread only.
class MicroPaintMaskSurface {
public:
  static constexpr const char* kUndoManagerStackChanged = "UndoManagerStackChanged";

  // `extent` is the working background image's extent.
  explicit MicroPaintMaskSurface(const graphics::Rect& extent);
  ~MicroPaintMaskSurface();

  const graphics::Rect& extent() const { return extent_; }
  const coreimage::CIImageRef& mask() const { return mask_; }
  const coreimage::CIImageRef& startMask() const { return startMask_; }
  void setStartMask(coreimage::CIImageRef mask) { startMask_ = std::move(mask); }

  // Undo steps go to `manager` (none: no undo). Each step calls `undoTarget` with the mask
  // to restore; by default that is applyMask on this surface.
  // Changing the manager withdraws this surface's steps from the previous one: they call
  // back into the surface, which may be gone before that manager is.
  void setUndoManager(foundation::UndoManager* manager);
  foundation::UndoManager* undoManager() const { return undoManager_; }
  void setUndoTarget(const void* target, std::function<void(coreimage::CIImageRef)> apply);

  // ---- mask operations -----------------------------------------------------------------
  // A null mask clears; others are scaled to the working width first.
  void applyMask(const coreimage::CIImageRef& mask);
  void clearMask();
  void invertMask();
  void restoreStartMask();
  bool isMaskCleared() const;
  // The mask at full size (scaled by `factor`), or null when cleared.
  coreimage::CIImageRef originalSizeMask(double factor) const;
  // The mask as an undo step keeps it: a copy later painting cannot change.
  coreimage::CIImageRef undoMask();
  void registerUndoStep();

  // ---- strokes -------------------------------------------------------------------------
  // Starts a stroke; registers an undo step first when one is due.
  void beginStroke(bool erase);
  struct StrokeEvent {
    bool drew = false;
    graphics::Rect dirtyRect; // image pixels, rounded outwards
  };
  // One pointer event at `point` (working pixels) with this brush.
  StrokeEvent strokeTo(graphics::Point point, double brushSize, double scale, float pressure,
                       double softness, double opacity);
  void endStroke();
  bool isStroking() const { return stroking_; }
  graphics::Point lastDrawedPoint() const { return lastDrawedPoint_; }
  // The next stroke registers an undo step again.
  void needUndoAgain();

  // The mask rendered through a fresh accumulator of its extent.
  static coreimage::CIImageRef accumulatedImageFromImage(const coreimage::CIImageRef& image);
  // A mask image's grey at pixel (x, y), for checks.
  static double maskValueAt(const coreimage::CIImageRef& mask, int x, int y);

private:
  void fillBlack();
  void dab(graphics::Point centre, double outerRadius, coreimage::CIFilter& composite);
  std::unique_ptr<coreimage::CIImageAccumulator> newAccumulator() const;

  graphics::Rect extent_;
  std::unique_ptr<coreimage::CIImageAccumulator> accumulator_;
  std::unique_ptr<coreimage::CIFilter> brushFilter_;
  std::unique_ptr<coreimage::CIFilter> compositeFilter_;
  std::unique_ptr<coreimage::CIFilter> compositeEraseFilter_;
  coreimage::CIImageRef mask_;
  coreimage::CIImageRef startMask_;
  coreimage::CIImageRef previousMask_;
  foundation::UndoManager* undoManager_ = nullptr;
  const void* undoTargetObject_ = nullptr;
  std::function<void(coreimage::CIImageRef)> undoTarget_;
  graphics::Point lastDrawedPoint_;
  bool maskCleared_ = true;
  bool needUpdateAccumulator_ = false;
  bool needUndo_ = true;
  bool stroking_ = false;
  bool erasing_ = false;
};

} // namespace canvas
