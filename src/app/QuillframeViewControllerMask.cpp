// Mask painting: the painter over the canvas, the drawing toolbar's calls relayed to it, and
// the painted mask handed to the effect manager as one undoable step.
#include "app/QuillframeViewController.h"

#include "app/SelectPostProcessViewController.h"
#include "canvas/QVImageView.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "kit/QVScroller.h"
#include "platform/appkit/DeferredTarget.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/UndoManager.h"
#include "platform/services/QVSLocalization.h"

#include <algorithm>

namespace {

constexpr double kScrollerThickness = 18;
constexpr double kCanvasFadeDelay = 0.3;
// The painter's layout keeps a strip at its host's right for a drawing toolbar; here the
// toolbar lies along the bottom, so the host is that much wider than the window.
constexpr double kPainterRightStrip = canvas::MaskPainterLayout::kReservedWidth;

PostProcessesManager& engine() {
  return PostProcessesManager::sharedPostProcessesManager();
}

// Stops every render and frees the editor's working image before the mask changes.
void stopRendering() {
  auto& manager = engine();
  manager.cancelGeneratingImage();
  manager.setGeneratingOn(false);
  engine().workingImage().clear();
  manager.setGeneratingOn(true);
}

} // namespace

// ---- entering and leaving ----------------------------------------------------------------------

void QuillframeViewController::drawButtonDidClick(app::FilterToolbarViewController& toolbar) {
  if (&toolbar != _filterToolbarViewController.get()) return;
  enterToPainterWithEffect(selectedPostProcess());
}

// A null effect paints for the selected preset.
void QuillframeViewController::enterToPainterWithEffect(PostProcess* effect) {
  if (!_image || (!effect && !selectedPreset()) || tool() == ToolPainter) return;
  if (effect) applyController_.setSelectedPostProcess(effect);
  setTool(ToolPainter);
  validateUndoRedoButtonsState();
}

// Renders the selection at full size without the mask, on the render thread behind the
// progress dialog (Cancel stops it); the painter shows the result over the photo.
void QuillframeViewController::_beginEnterPainter() {
  if (!_image || (!selectedPostProcess() && !selectedPreset())) return;
  toolState_.painter().begin(savedImageWithoutFrame());
  generateImageForSelectedPostProcessOrPreset();
  engine().setGenerateWithoutMask(true);
}

void QuillframeViewController::painterRenderDidFinish(ImagePtr result, ImagePtr beforeFrame) {
  const bool paintable =
      toolState_.painter().receiveRender(std::move(result), std::move(beforeFrame));
  engine().setGenerateWithoutMask(false);
  if (progressViewController()) progressViewController()->processFinish();
  if (!paintable) {
    // Nothing to paint with: the toolbar stays, its Cancel leads back.
    beginAlertSheet("kStringCantApplyEffectAlertText", "", {"OK"}, nullptr);
    return;
  }
  // Hosted, the window is never on screen: waiting for it to show would never end.
  if (handOff_.isHostedInExtension()) {
    _finalizeEnterPainter();
    return;
  }
  applyController_.setContinueAfterApplyingSelector([this] { _finalizeEnterPainter(); });
  applyController_.runContinuationAfterApply();
}

// A cancelled or failed entry render: the painter is not built.
void QuillframeViewController::painterRenderDidEnd() {
  if (!toolState_.painter().abandonEntry()) return;
  engine().setGenerateWithoutMask(false);
}

void QuillframeViewController::_finalizeEnterPainter() {
  app::PainterSession& session = toolState_.painter();
  session.stopEntering();
  if (tool() != ToolPainter || !session.hasPictures()) return;
  if (_painterView) {
    _painterView->removeFromSuperview();
    _painterView->deleteLater();
  }
  appkit::View* content = contentView();
  const appkit::Size size = content->frame().size;
  const appkit::Size canvasSize = outlets_.imageView->frame().size;
  auto* painter =
      new canvas::CIMicroPaintView({0, 0, canvasSize.width, canvasSize.height},
                                   session.front()->CGImage(), session.back()->CGImage());
  _painterView = painter;
  const double bottom = _drawingToolbarController && _drawingToolbarController->isViewLoaded()
                            ? _drawingToolbarController->view()->frame().size.height
                            : 0;
  if (!_painterHost) {
    _painterHost = new appkit::View(
        {0, bottom, size.width + kPainterRightStrip, std::max(0.0, size.height - bottom)});
    _painterHost->setAutoresizingMask(appkit::ViewWidthSizable | appkit::ViewHeightSizable);
    content->addSubview(_painterHost, appkit::View::Ordering::Below, outlets_.topBarView);
  }
  painter->setUndoManager(_undoManager);
  painter->setOwnerApplyMask([this](coreimage::CIImageRef mask) { applyMask(mask); });
  painter->setToolbarBrushSize([this](double brushSize) {
    if (_drawingToolbarController) _drawingToolbarController->setBrushSize(brushSize);
  });
  _painterHost->addSubview(painter);

  const double areaWidth = size.width;
  // Current systems draw the bars overlapping the edges: longer, and a margin taken off.
  const bool modern = kit::currentVersionCompare("10.7.0") == 1;
  if (!_hScroller) {
    _hScroller = new kit::QVScroller(
        modern ? appkit::Rect{-4, bottom, areaWidth + 20, kScrollerThickness}
               : appkit::Rect{0, bottom, std::max(0.0, areaWidth - 14), kScrollerThickness});
    _hScroller->setAutoresizingMask(appkit::ViewWidthSizable);
  }
  if (!_vScroller) {
    const double y = modern ? bottom - 15 : bottom + 14;
    const double height = size.height - bottom - (modern ? 31 : 63);
    _vScroller = new kit::QVScroller(
        {areaWidth - kScrollerThickness, y, kScrollerThickness, std::max(0.0, height)});
    _vScroller->setAutoresizingMask(appkit::ViewHeightSizable | appkit::ViewMinXMargin);
  }
  for (kit::QVScroller* scroller : {_hScroller.data(), _vScroller.data()}) {
    scroller->setKnobProportion(0.5);
    scroller->setDoubleValue(0.5);
    scroller->setEnabled(true);
    scroller->setWantsLayer(true);
    content->addSubview(scroller, appkit::View::Ordering::Below, outlets_.topBarView);
  }
  if (!_scrollerSquare) {
    // The square fills the corner between the two bars.
    auto* square =
        new appkit::ImageView({areaWidth - 15, bottom, kScrollerThickness, kScrollerThickness});
    if (auto art = appkit::imageNamed("slider_square")) square->setImage(art);
    square->setAutoresizingMask(appkit::ViewMinXMargin);
    _scrollerSquare = square;
  }
  content->addSubview(_scrollerSquare, appkit::View::Ordering::Below, outlets_.topBarView);
  painter->setControlVerticalScroller(_vScroller, _hScroller, _scrollerSquare);

  // The mask in force (or one handed in early) is where painting starts.
  coreimage::CIImageRef startMask = session.takeLaterMask();
  if (!startMask) startMask = engine().mask();
  if (startMask) painter->applyInitialMask(startMask);
  if (_drawingToolbarController) _drawingToolbarController->validateAllBrushes();
  painter->zoomToFitRect({}, false);
  // Keys are the painter's now (Space for the hand), not a text field's that held the focus.
  window()->makeFirstResponder(nullptr);
  QVImageView* canvas = outlets_.imageView;
  canvas->setDisabled(true);
  appkit::performAfter(*this, "hideImageView", kCanvasFadeDelay, [this] {
    if (tool() == ToolPainter && _painterView) outlets_.imageView->setAlphaValue(0);
  });
  validateResizebleButtons();
}

// Leaving tool 5 by any road takes the painter and its bars away.
void QuillframeViewController::_beginLeavePainter() {
  toolState_.painter().stopEntering();
  appkit::cancelPrevious(*this, "hideImageView");
  auto release = [](auto& pointer) {
    if (!pointer) return;
    pointer->removeFromSuperview();
    pointer->deleteLater();
    pointer = nullptr;
  };
  // The painter lets go of the bars before they go, and of the window's undo manager now:
  // it is deleted later, perhaps after the window and its undo manager.
  if (_painterView) {
    _painterView->setControlVerticalScroller(nullptr, nullptr, nullptr);
    _painterView->setUndoManager(nullptr);
  }
  release(_hScroller);
  release(_vScroller);
  release(_scrollerSquare);
  release(_painterView);
  release(_painterHost);
  toolState_.painter().dropPictures();
}

void QuillframeViewController::leavePainterToEffectTool() {
  const bool adjustments = selectedPostProcess() && selectedPostProcess() == superFilter();
  setTool(adjustments ? ToolAdjust : ToolEffects);
  if (selectedPostProcess())
    reloadPreviewWithPP(selectedPostProcess());
  else if (selectedPreset())
    reloadPreviewWithPreset(selectedPreset());
  if (_selectPostProcessViewController) _selectPostProcessViewController->reloadEffectsTableView();
  validateUndoRedoButtonsState();
}

// ---- apply and cancel --------------------------------------------------------------------------

void QuillframeViewController::exitFromPainter() {
  if (tool() != ToolPainter) return;
  if (_painterView) {
    coreimage::CIImageRef mask = _painterView->originalSizeMask();
    stopRendering();
    auto& manager = engine();
    // The manager registers the mask change on its delegate's undo manager.
    if (!manager.delegate()) manager.setDelegate(&applyController_);
    if (_undoManager) {
      _undoManager->beginUndoGrouping();
      _undoManager->setActionName(
          services::QVSLocalization::localizedStringForKey("Apply Drawing"));
    }
    manager.setMask(mask);
    if (_undoManager) _undoManager->endUndoGrouping();
    if (manager.mask()) toolState_.setShowingMask(true);
  }
  leavePainterToEffectTool();
}

// The mask in force stays as it was: nothing painted reaches the manager.
void QuillframeViewController::cancelFromPainter() {
  if (tool() != ToolPainter) return;
  stopRendering();
  leavePainterToEffectTool();
}

void QuillframeViewController::applyButtonDidClick(canvas::DrawingToolbarController& toolbar) {
  if (isDrawingToolbar(toolbar)) exitFromPainter();
}

void QuillframeViewController::cancelButtonDidClick(canvas::DrawingToolbarController& toolbar) {
  if (isDrawingToolbar(toolbar)) cancelFromPainter();
}

void QuillframeViewController::applyMask(const coreimage::CIImageRef& mask) {
  if (_painterView)
    _painterView->applyMask(mask);
  else
    toolState_.painter().setLaterMask(mask);
}

// ---- the drawing toolbar's commands ------------------------------------------------------------

void QuillframeViewController::invertMaskForDrawingToolbarController(
    canvas::DrawingToolbarController& toolbar) {
  if (isDrawingToolbar(toolbar) && _painterView) _painterView->invertMask();
}

void QuillframeViewController::drawingToolbarControllerShowMask(
    canvas::DrawingToolbarController& toolbar, bool showMask) {
  if (isDrawingToolbar(toolbar) && _painterView) _painterView->setShowMask(showMask);
}

void QuillframeViewController::drawingToolbarControllerEraseMask(
    canvas::DrawingToolbarController& toolbar, bool eraseMask) {
  if (isDrawingToolbar(toolbar) && _painterView) _painterView->setEraseMask(eraseMask);
}

void QuillframeViewController::drawingToolbarControllerMoveImage(
    canvas::DrawingToolbarController& toolbar, bool moveImage) {
  if (isDrawingToolbar(toolbar) && _painterView) _painterView->setMoveImage(moveImage);
}

void QuillframeViewController::clearMaskForDrawingToolbarController(
    canvas::DrawingToolbarController& toolbar) {
  if (isDrawingToolbar(toolbar) && _painterView) _painterView->clearMask();
}

void QuillframeViewController::drawingToolbarControllerBrushSizeDidChange(
    canvas::DrawingToolbarController& toolbar, double size) {
  if (isDrawingToolbar(toolbar) && _painterView) _painterView->setBrushSize(size);
}

void QuillframeViewController::drawingToolbarControllerSoftnessDidChange(
    canvas::DrawingToolbarController& toolbar, double softness) {
  if (isDrawingToolbar(toolbar) && _painterView) _painterView->setBrushSoftness(softness);
}

void QuillframeViewController::drawingToolbarControllerOpacityDidChange(
    canvas::DrawingToolbarController& toolbar, double opacity) {
  if (isDrawingToolbar(toolbar) && _painterView) _painterView->setBrushOpacity(opacity);
}

// The brush as the painter's cursor draws it, fitted into the preview.
std::shared_ptr<graphics::NSImage>
QuillframeViewController::previewImageForDrawingToolbarController(
    canvas::DrawingToolbarController& toolbar, appkit::Size size, double brushSize,
    double brushSoftness, double brushOpacity) {
  if (!isDrawingToolbar(toolbar)) return nullptr;
  const double side = std::min({brushSize, size.width, size.height});
  if (side <= 0) return nullptr;
  return canvas::CIMicroPaintView::brushCursorImage(side, brushSoftness, false, brushOpacity,
                                                    brushOpacity);
}

void QuillframeViewController::drawingToolbarControllerApplyMask(
    canvas::DrawingToolbarController& toolbar, const coreimage::CIImageRef& mask) {
  if (isDrawingToolbar(toolbar)) applyMask(mask);
}
