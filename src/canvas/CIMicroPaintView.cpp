/*
 * Shows two versions of a photo blended through a mask, and turns mouse input into brush strokes,
 * pans and zooms. A stroke goes from view coordinates to working pixels, into the mask surface,
 * and then through validateMask, which composes the picture again. Pans and zooms end in
 * setPictureRect, which stores the whole picture's rectangle, updates the scroll bars and sets the
 * view's frame. Zooming and brush size depend on each other: the brush must cover a working pixel,
 * so the order of scale and brush changes matters. Brush requests from zooming go through the
 * toolbar when there is one, so the size must be read again afterwards.
 */
#include "canvas/CIMicroPaintView.h"

#include "kit/QVScroller.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/ViewAnimator.h"

#include <algorithm>
#include <cmath>

namespace canvas {

using appkit::Point;
using appkit::Rect;
using coreimage::CIFilter;
using coreimage::CIImage;
using coreimage::CIImageRef;

namespace {

// Scales each axis on its own so the result has exactly the requested size: 4000x3000 to 2000x1500
// gives 0.5 and 0.5. A null image or an empty extent comes back unchanged, which also keeps the
// divisions below away from zero.
CIImageRef scaledTo(const CIImageRef& image, const graphics::Size& size) {
  if (!image || image->extent().width() <= 0 || image->extent().height() <= 0) return image;
  const double sx = size.width / image->extent().width();
  const double sy = size.height / image->extent().height();
  if (sx == 1.0 && sy == 1.0) return image;
  return image->imageByApplyingTransform(graphics::AffineTransform::makeScale(sx, sy))
      ->imageByCroppingToRect({0, 0, size.width, size.height});
}

// White in the mask shows the front, black shows the back, and grey mixes the two.
CIImageRef blend(const CIImageRef& front, const CIImageRef& back, const CIImageRef& mask) {
  auto filter = CIFilter::filterWithName("CIBlendWithMask");
  filter->setValue("inputImage", front);
  filter->setValue("inputBackgroundImage", back);
  filter->setValue("inputMaskImage", mask);
  return filter->outputImage();
}

} // namespace

CIMicroPaintView::CIMicroPaintView(const Rect& frame, const graphics::ImageRef& frontImage,
                                   const graphics::ImageRef& backgroundImage)
    : SampleCIView(frame) {
  // Throughout the class A is the background and B the front; the origin pair keeps full size, the
  // image pair has the working size.
  originA_ = CIImage::imageWithCGImage(backgroundImage);
  originB_ = CIImage::imageWithCGImage(frontImage);
  const graphics::Size photo =
      frontImage ? graphics::Size{double(frontImage->width()), double(frontImage->height())}
                 : graphics::Size{};
  photoSize_ = photo;
  workingSize_ = MaskPainterGeometry::workingSize(photo);
  // The width test guards the division below when there is no front image. The factor comes from
  // the widths alone: a photo 6000 wide painted at 3000 gives 2.0.
  if (workingSize_ != photo && workingSize_.width > 0) {
    scaleFactorFromOriginal_ = photo.width / workingSize_.width;
    imageA_ = scaledTo(originA_, workingSize_);
    imageB_ = scaledTo(originB_, workingSize_);
  } else {
    imageA_ = originA_;
    imageB_ = originB_;
  }
  // The mask lives in working pixels, so its extent is taken from the reduced image and not from
  // the photo.
  const Rect extent = imageA_ ? imageA_->extent() : Rect{0, 0, photo.width, photo.height};
  surface_ = std::make_unique<MicroPaintMaskSurface>(extent);
  pixelizeFilter_ = CIFilter::filterWithName("CIPixellate");
  if (pixelizeFilter_) {
    pixelizeFilter_->setValue("inputCenter", coreimage::CIVector{1, 1});
    // The inverse of the reduction: a factor of 2 gives 0.5, an unreduced photo gives 1.
    pixelizeFilter_->setValue("inputScale", double(float(1.0 / scaleFactorFromOriginal_)));
  }
  validateMask();
}

CIMicroPaintView::~CIMicroPaintView() = default;

void CIMicroPaintView::setOwnerApplyMask(std::function<void(CIImageRef)> apply) {
  // An empty function restores the default target, the view's own applyMask, which also redraws.
  if (apply)
    surface_->setUndoTarget(this, std::move(apply));
  else
    surface_->setUndoTarget(this, [this](CIImageRef mask) { applyMask(mask); });
}

void CIMicroPaintView::applyInitialMask(const CIImageRef& mask) {
  auto* undo = surface_->undoManager();
  // Registration is off only while the mask is applied; the disable and enable calls must stay
  // paired, or later strokes would go unrecorded.
  if (undo) undo->disableUndoRegistration();
  surface_->applyMask(mask);
  // The start mask is taken from the surface after applying, not from the argument. A null mask
  // leaves the earlier start mask alone.
  if (mask) surface_->setStartMask(surface_->mask());
  if (undo) undo->enableUndoRegistration();
  validateMask();
}

CIImageRef CIMicroPaintView::displayedImage() const {
  const CIImageRef& mask = surface_->mask();
  if (!imageA_ || !imageB_) return nullptr;
  // The normal view, also used when the mask is to be shown but there is none.
  if (!showMask_ || !mask) return blend(imageB_, imageA_, mask);
  // A plain colour image has no bounds, so it is cropped to the picture before blending.
  auto red = CIImage::imageWithColor({1, 0, 0, 1})->imageByCroppingToRect(imageA_->extent());
  auto in = CIFilter::filterWithName("CISourceInCompositing");
  in->setValue("inputImage", mask);
  // Source-in multiplies the mask by the background's alpha, so full white counts as 0.8 and the
  // photo still shows through the red.
  in->setValue("inputBackgroundImage", CIImage::imageWithColor({1, 1, 1, 0.8}));
  return blend(red, imageA_, in->outputImage());
}

// Must run after anything that changes the mask or the way it is shown, because the view draws the
// image set here and not the surface.
void CIMicroPaintView::validateMask() {
  CIImageRef image = displayedImage();
  if (image && pixelizeFilter_) {
    pixelizeFilter_->setValue("inputImage", image);
    image = pixelizeFilter_->outputImage();
    // Lets go of the composed image between redraws; the output has to be fetched before this.
    pixelizeFilter_->setValue("inputImage", CIImageRef());
  }
  setImage(image);
  setNeedsDisplay();
}

void CIMicroPaintView::setShowMask(bool value) {
  if (value == showMask_) return;
  showMask_ = value;
  validateMask();
}

CIImageRef CIMicroPaintView::originalSizeMask() const {
  return surface_->originalSizeMask(scaleFactorFromOriginal_);
}

CIImageRef CIMicroPaintView::resultImage() const {
  const CIImageRef& mask = surface_->mask();
  if (!originA_ || !originB_ || !mask) return nullptr;
  // The mask is enlarged to meet the untouched originals: with a factor of 2, mask pixel 100 lands
  // at 200.
  const CIImageRef full = scaleFactorFromOriginal_ == 1.0
                              ? mask
                              : mask->imageByApplyingTransform(graphics::AffineTransform::makeScale(
                                    scaleFactorFromOriginal_, scaleFactorFromOriginal_));
  return blend(originB_, originA_, full);
}

// ---- brush size ------------------------------------------------------------------------

void CIMicroPaintView::requestBrushSize(double size) {
  // The toolbar goes first because it may limit the size; its answer arrives through setBrushSize.
  // Callers therefore cannot assume that brushSize_ equals what they asked for.
  if (toolbarBrushSize_)
    toolbarBrushSize_(size);
  else
    setBrushSize(size);
}

// A size too small for a working pixel is replaced by a request for scale(), which can come back
// into this method. A size that already equals scale() is not requested again, and that ends the
// recursion.
void CIMicroPaintView::setBrushSize(double size) {
  if (size == brushSize_) {
    isZoom_ = false;
    return;
  }
  if (MaskPainterGeometry::brushSizeCoversAPixel(size, scale())) {
    brushSize_ = size;
    // A size set outside a zoom is a fresh choice, so the size remembered for zooming out is
    // dropped.
    if (!isZoom_) storedBrushSize_ = 0;
    resetCursorRects();
  } else if (scale() != size) {
    // The smallest size that still covers a working pixel.
    requestBrushSize(scale());
  }
  // The zoom mark covers a single size change; zooming code has to set it again before each
  // request.
  isZoom_ = false;
}

// ---- zoom, pan and scroll bars ----------------------------------------------------------

namespace {

// Translates the scroller's parts into the layout's own, so that the layout code needs no scroller
// type. Parts without a case of their own become Other.
MaskPainterLayout::ScrollPart scrollPart(kit::QVScroller::Part part) {
  using Part = kit::QVScroller::Part;
  using ScrollPart = MaskPainterLayout::ScrollPart;
  switch (part) {
  case Part::DecrementPage:
    return ScrollPart::DecrementPage;
  case Part::Knob:
    return ScrollPart::Knob;
  case Part::IncrementPage:
    return ScrollPart::IncrementPage;
  default:
    return ScrollPart::Other;
  }
}

// Touchpads here send no begin and end of gesture around a two-finger scroll; their scroll
// events carry a phase instead.
bool isTouchpadScroll(const appkit::Event& event) {
  return event.hasPreciseScrollingDeltas() && (event.phase() != appkit::EventPhaseNone ||
                                               event.momentumPhase() != appkit::EventPhaseNone);
}

} // namespace

void CIMicroPaintView::setControlVerticalScroller(kit::QVScroller* vertical,
                                                  kit::QVScroller* horizontal,
                                                  appkit::View* square) {
  // The scrollers are not owned and can outlive the view, so their actions hold a guarded pointer
  // and do nothing once the view is gone.
  QPointer<CIMicroPaintView> self(this);
  const auto take = [&](QPointer<kit::QVScroller>& slot, kit::QVScroller* scroller,
                        void (CIMicroPaintView::*scroll)(kit::QVScroller&)) {
    // A scroller that is being replaced loses its action, or it would go on moving this picture.
    if (slot && slot != scroller) slot->setAction({});
    slot = scroller;
    if (!scroller) return;
    scroller->setHidden(true);
    scroller->setAction([self, scroll](appkit::Control& sender) {
      if (self) (self->*scroll)(static_cast<kit::QVScroller&>(sender));
    });
  };
  take(vScroller_, vertical, &CIMicroPaintView::verticalScroll);
  take(hScroller_, horizontal, &CIMicroPaintView::horizontalScroll);
  scrollerSquare_ = square;
  if (square) square->setHidden(true);
  widthMargin_ =
      kit::currentVersionCompare("10.7.0") == 1 ? MaskPainterLayout::kModernWidthMargin : 0.0;
}

Rect CIMicroPaintView::realFrame() const {
  // Only the size tells whether a rectangle is stored: with width and height both 0, the origin is
  // ignored and the frame is used.
  return realFrame_.size.width == 0 && realFrame_.size.height == 0 ? frame() : realFrame_;
}

graphics::Size CIMicroPaintView::superviewSize() const {
  return superview() ? superview()->frame().size : graphics::Size{};
}

MaskPainterLayout::Bars CIMicroPaintView::bars() const {
  MaskPainterLayout::Bars bars;
  bars.widthMargin = widthMargin_;
  // Without a superview there is no layout to keep, so no bar takes part.
  if (!superview()) return bars;
  if (hScroller_) {
    const auto size = hScroller_->frame().size;
    bars.horizontal = {true, !hScroller_->isHidden(), size.width, size.height};
  }
  if (vScroller_) {
    const auto size = vScroller_->frame().size;
    // Length comes first, then thickness, so height and width are swapped against the horizontal
    // bar.
    bars.vertical = {true, !vScroller_->isHidden(), size.height, size.width};
  }
  return bars;
}

void CIMicroPaintView::showBar(kit::QVScroller* scroller,
                               const MaskPainterLayout::BarState& state) {
  if (!scroller) return;
  scroller->setHidden(!state.visible);
  // A hidden bar keeps its old knob and value; they are set again when it next shows.
  if (!state.visible) return;
  scroller->setKnobProportion(state.knobProportion);
  scroller->setDoubleValue(state.value);
}

// Deals with two rectangles: the whole picture's, stored in realFrame_, and the one the view
// itself should take, which is returned. This is the only method that writes realFrame_.
Rect CIMicroPaintView::validateFrame(const Rect& pictureRect) {
  if (!superview()) {
    realFrame_ = MaskPainterLayout::validateFrame(pictureRect, {}, {}).realFrame;
    return realFrame_;
  }
  // bars() reads the current visibility, so it has to be called before showBar changes it.
  const auto layout = MaskPainterLayout::validateFrame(pictureRect, bars(), superviewSize());
  showBar(hScroller_, layout.horizontal);
  showBar(vScroller_, layout.vertical);
  if (scrollerSquare_) scrollerSquare_->setHidden(!layout.squareVisible);
  realFrame_ = layout.realFrame;
  return layout.frame;
}

void CIMicroPaintView::setFrame(const Rect& frame, bool animated) {
  if (animated)
    animator().setFrame(frame);
  else
    setFrame(frame);
}

void CIMicroPaintView::centerInRect(const Rect& rect) {
  // Only the rectangle's size counts: a frame 500 wide in a rectangle 800 wide gets x = 150.
  setFrameOrigin(
      {(rect.size.width - frame().size.width) / 2, (rect.size.height - frame().size.height) / 2});
}

void CIMicroPaintView::setPictureRect(const Rect& rect) {
  // validateFrame runs first because it works out the frame and stores the picture rectangle that
  // later pans and zooms start from.
  setFrame(validateFrame(rect));
  setNeedsDisplay();
}

void CIMicroPaintView::clampPictureOrigin(Point proposed, const graphics::Size& size,
                                          const MaskPainterLayout::Bars& bars) {
  const Rect picture{realFrame().origin, size};
  const auto available = MaskPainterLayout::availableSize(superviewSize());
  setPictureRect({MaskPainterLayout::clampedOrigin(proposed, picture, available, bars), size});
}

// Runs before the scale changes. With brush 3 and new scale 4 the ratio is 0.75: 3 is remembered,
// 4 is requested, and the ratio of 1 ends the loop.
bool CIMicroPaintView::growBrushForScale(double newScale) {
  const double remembered = storedBrushSize_;
  while (brushSize_ / newScale < 1.0) {
    const double ratio = brushSize_ / newScale;
    // Only the first forced growth is remembered, so several zoom steps still lead back to the
    // size the user chose.
    if (storedBrushSize_ == 0) storedBrushSize_ = brushSize_;
    // Set on each pass, because setBrushSize clears it and would otherwise forget the remembered
    // size.
    isZoom_ = true;
    requestBrushSize(newScale);
    // The ratio must rise on every pass; without this test a toolbar that stays at its limit would
    // keep the loop running forever.
    if (!(brushSize_ / newScale > ratio)) {
      // The toolbar refused (its largest size): no zoom, and nothing to give back later.
      isZoom_ = false;
      storedBrushSize_ = remembered;
      return false;
    }
  }
  return true;
}

void CIMicroPaintView::zoomPictureTo(const graphics::Size& size) {
  const Rect picture = realFrame();
  // The frame and the picture rectangle are both in superview coordinates, so the view's centre
  // can be measured against the picture directly.
  const Point centre{frame().midX(), frame().midY()};
  const Point proposed{
      MaskPainterLayout::zoomedOrigin(centre.x, picture.origin.x, picture.size.width, size.width),
      MaskPainterLayout::zoomedOrigin(centre.y, picture.origin.y, picture.size.height,
                                      size.height)};
  // Kept within the edges as the bars will be for the new size, so that a picture that
  // outgrows the view still zooms about its centre.
  const auto barsAfter = MaskPainterLayout::barsForPictureSize(bars(), size);
  const auto available = MaskPainterLayout::availableSize(superviewSize());
  setPictureRect(
      {MaskPainterLayout::clampedOrigin(proposed, {proposed, size}, available, barsAfter), size});
}

void CIMicroPaintView::zoomIn() {
  const double newScale = scale() * MaskPainterLayout::kZoomStep;
  // The brush comes first: if it cannot grow, scale and picture are still untouched and the zoom
  // is simply dropped.
  if (!growBrushForScale(newScale)) return;
  setScale(newScale);
  zoomPictureTo(MaskPainterLayout::zoomedSize(workingSize_, newScale));
}

void CIMicroPaintView::zoomOut() {
  const double newScale = scale() / MaskPainterLayout::kZoomStep;
  const graphics::Size size = MaskPainterLayout::zoomedSize(workingSize_, newScale);
  // One side at or below the limit is enough to stop, before anything has changed.
  if (size.width <= MaskPainterLayout::kSmallestZoomedSide ||
      size.height <= MaskPainterLayout::kSmallestZoomedSide)
    return;
  zoomPictureTo(size);
  // The scale must be set before the brush requests below, since setBrushSize checks sizes against
  // it.
  setScale(newScale);
  if (storedBrushSize_ == 0) return;
  isZoom_ = true;
  // The remembered size is still too small here, so the brush only shrinks to the new scale and
  // the memory stays. With 3 remembered, scale 4 requests 4; scale 2 goes on to request 3 and
  // clears the memory.
  if (newScale > storedBrushSize_) return requestBrushSize(newScale);
  const double stored = storedBrushSize_;
  // Cleared by hand, because setBrushSize keeps it while isZoom_ is set; the next forced growth
  // then records a new size.
  storedBrushSize_ = 0;
  requestBrushSize(stored);
}

void CIMicroPaintView::zoomToFitRect(const Rect& rect, bool) {
  Rect target = rect;
  // Only the exact zero rectangle stands for the superview's fit area; any other empty one ends at
  // the size test below.
  if (rect == Rect{}) {
    if (!superview()) return;
    target = MaskPainterLayout::fitArea(superviewSize());
  }
  // A window too small to leave a fit area keeps the picture as it is.
  if (!(target.size.width > 0 && target.size.height > 0)) return;
  const double fit = MaskPainterLayout::fitScale(target.size, workingSize_);
  setScale(fit);
  const graphics::Size size = MaskPainterLayout::zoomedSize(workingSize_, fit);
  // Rounded to whole points: a centre at 400.5 and a picture 600 wide give 100.5, which becomes
  // 101.
  setPictureRect({std::round(float(target.midX() - size.width / 2)),
                  std::round(float(target.midY() - size.height / 2)), size.width, size.height});
}

void CIMicroPaintView::zoomToActualSize() {
  const auto zoom =
      MaskPainterLayout::actualSize(workingSize_, scaleFactorFromOriginal_, photoSize_);
  setScale(zoom.scale);
  // The arguments are worked out before the call changes the frame, so the centre is that of the
  // view before the zoom.
  setPictureRect({std::round(float(frame().midX() - zoom.size.width / 2)),
                  std::round(float(frame().midY() - zoom.size.height / 2)), zoom.size.width,
                  zoom.size.height});
}

void CIMicroPaintView::horizontalScroll(kit::QVScroller& scroller) {
  const Rect picture = realFrame();
  const auto x = MaskPainterLayout::horizontalScroll(
      scrollPart(scroller.hitPart()), scroller.doubleValue(), picture,
      MaskPainterLayout::availableSize(superviewSize()), bars());
  // Without a new position the picture stays put; otherwise only x changes.
  if (x) setPictureRect({*x, picture.origin.y, picture.size.width, picture.size.height});
}

void CIMicroPaintView::verticalScroll(kit::QVScroller& scroller) {
  const Rect picture = realFrame();
  const auto y = MaskPainterLayout::verticalScroll(
      scrollPart(scroller.hitPart()), scroller.doubleValue(), picture,
      MaskPainterLayout::availableSize(superviewSize()), bars());
  if (y) setPictureRect({picture.origin.x, *y, picture.size.width, picture.size.height});
}

// ---- events ----------------------------------------------------------------------------

Point CIMicroPaintView::imagePoint(Point viewPoint) const {
  const Rect picture = realFrame();
  // A scale of zero or less counts as 1, which keeps the division defined.
  const double s = scale() > 0 ? scale() : 1.0;
  // From view to superview, then relative to the picture, then to working pixels: view x 50, frame
  // at 20, picture at -130 and scale 2 give (50 + 20 + 130) / 2 = 100.
  return {(viewPoint.x + frame().origin.x - picture.origin.x) / s,
          (viewPoint.y + frame().origin.y - picture.origin.y) / s};
}

Point CIMicroPaintView::superviewPoint(Point viewPoint) const {
  return {viewPoint.x + frame().origin.x - bounds().origin.x,
          viewPoint.y + frame().origin.y - bounds().origin.y};
}

// The grab and the pan use the pointer in the superview: the view itself moves with the
// picture, so its own coordinates would shift under the pointer while dragging.
void CIMicroPaintView::startPan(Point viewPoint) {
  dragged_ = true;
  const Point pointer = superviewPoint(viewPoint);
  const Rect picture = realFrame();
  // The pointer's distance from the picture's origin, which pan subtracts again: grabbed at 300
  // with the origin at 100 it is 200, so moving to 310 puts the origin at 110.
  startPoint_ = {pointer.x - picture.origin.x, pointer.y - picture.origin.y};
}

void CIMicroPaintView::pan(Point viewPoint) {
  const Point pointer = superviewPoint(viewPoint);
  clampPictureOrigin({pointer.x - startPoint_.x, pointer.y - startPoint_.y}, realFrame().size,
                     bars());
}

void CIMicroPaintView::mouseDown(const appkit::Event& event) {
  isMouseEntered_ = true;
  const Point point = convertPointFromView(event.locationInWindow(), nullptr);
  if (moveImage_ || moveImageUsingSpace_) {
    // In hand mode a double click fits the picture and starts no drag.
    if (event.clickCount() == 2) return zoomToFitRect({}, true);
    startPan(point);
    pan(point);
    const bool inside = Rect(0, 0, frame().size.width, frame().size.height).contains(point);
    (inside ? appkit::Cursor::closedHandCursor() : appkit::Cursor::arrowCursor())->set();
    return;
  }
  dragged_ = false;
  surface_->beginStroke(eraseMask_);
  // The press itself is handled as the first drag point, so a click without movement still reaches
  // the surface. The stroke has to be begun before this, because mouseDragged calls back here when
  // none is running.
  mouseDragged(event);
}

void CIMicroPaintView::mouseDragged(const appkit::Event& event) {
  const Point point = convertPointFromView(event.locationInWindow(), nullptr);
  if (moveImage_ || moveImageUsingSpace_) {
    // Hand mode can be switched on with the button already down; the grab then starts at the
    // current pointer.
    if (!dragged_) startPan(point);
    return pan(point);
  }
  // The opposite case: hand mode ended during the drag, so painting starts from here.
  if (!surface_->isStroking()) return mouseDown(event);
  const auto stroke = surface_->strokeTo(imagePoint(point), brushSize_, scale(),
                                         float(event.pressure()), brushSoftness_, brushOpacity_);
  if (stroke.drew) {
    // The cursor follows the pen: pressure 0.5 with brush 40 shows a diameter of 20.
    additionalDrawingCursorWithDiametr(event.pressure() * brushSize_)->set();
    validateMask();
  }
}

void CIMicroPaintView::mouseUp(const appkit::Event& event) {
  // Both states are read before they are reset, since the cursor to show depends on what has just
  // ended.
  const bool wasStroking = surface_->isStroking();
  const bool wasDragging = dragged_;
  surface_->endStroke();
  dragged_ = false;
  if (wasDragging) {
    const Point point = convertPointFromView(event.locationInWindow(), nullptr);
    const bool inside = Rect(0, 0, frame().size.width, frame().size.height).contains(point);
    (inside ? appkit::Cursor::openHandCursor() : appkit::Cursor::arrowCursor())->set();
  } else if (wasStroking) {
    currentBrushCursor()->set();
  }
  validateMask();
}

void CIMicroPaintView::scrollWheel(const appkit::Event& event) {
  // Option makes any scroll device zoom, a touchpad included.
  const bool option = event.modifierFlags() & appkit::OptionKeyMask;
  if (!option && (isGestureProcessed_ || isTouchpadScroll(event))) return scrollFromEvent(event);
  // Precise deltas without a phase or a gesture neither pan nor zoom.
  if (!option && event.hasPreciseScrollingDeltas()) return;
  // One zoom step for each event, whatever the size of the delta; zero does nothing.
  if (event.deltaY() > 0)
    zoomIn();
  else if (event.deltaY() < 0)
    zoomOut();
}

void CIMicroPaintView::scrollFromEvent(const appkit::Event& event) {
  if (event.type() != appkit::EventType::ScrollWheel) return;
  const Rect picture = realFrame();
  // The vertical delta is subtracted: an origin y of 100 with a delta of 10 becomes 90 before
  // clamping.
  clampPictureOrigin(
      {picture.origin.x + event.scrollingDeltaX(), picture.origin.y - event.scrollingDeltaY()},
      picture.size, bars());
}

void CIMicroPaintView::magnifyWithEvent(const appkit::Event& event) {
  if (event.type() != appkit::EventType::Magnify) return;
  const double m = event.magnification();
  // Tiny changes are ignored. Above that only the sign counts: 0.02 and 0.5 both zoom in by one
  // step.
  if (std::abs(m) < 0.01) return;
  if (m > 0)
    zoomIn();
  else
    zoomOut();
}

// ---- cursors ---------------------------------------------------------------------------

std::shared_ptr<graphics::NSImage> CIMicroPaintView::brushCursorImage(double size, double softness,
                                                                      bool erase, double ringAlpha,
                                                                      double coreAlpha) {
  const double rounded = std::round(size);
  // The closure copies its values, so it stays valid if the drawing runs after this method has
  // returned.
  return appkit::imageWithSize({size, size}, false, [=](appkit::GraphicsContext& g) {
    g.setLineWidth(1.5);
    g.setFillColor({1, 1, 1, 0.15});
    // The inset of 1 leaves room for half of the 1.5 wide line, which would otherwise be cut off
    // at the image's edge.
    g.fillEllipse({1, 1, size - 2, size - 2});
    g.setStrokeColor({1, 1, 1, ringAlpha});
    g.strokeEllipse({1, 1, size - 2, size - 2});
    g.setStrokeColor({0, 0, 0, ringAlpha});
    g.strokeEllipse({2, 2, size - 4, size - 4});
    if (rounded > 20) {
      // For size 40 the centre is 20: the white bar covers x 19 to 22 and y 17 to 24, the black
      // one x 20 to 21 and y 18 to 23, which leaves a white edge of one point. Erasing skips the
      // upright bars.
      const double c = std::floor(rounded / 2);
      g.setFillColor({1, 1, 1, ringAlpha});
      if (!erase) g.fillRect({c - 1, c - 3, 3, 7});
      g.fillRect({c - 3, c - 1, 7, 3});
      g.setFillColor({0, 0, 0, ringAlpha});
      if (!erase) g.fillRect({c, c - 2, 1, 5});
      g.fillRect({c - 2, c, 5, 1});
    }
    const double hard = MaskPainterGeometry::hardnessDiameter(rounded, softness);
    // The ring below is hard - 2 wide, so smaller cores would have no width left.
    if (hard > 2) {
      // Centres the core: size 40 with a core of 20 starts at 11 and is 18 wide, ending at 29.
      const double at = (size - hard) / 2 + 1;
      g.setStrokeColor({1, 1, 0, coreAlpha});
      g.strokeEllipse({at, at, hard - 2, hard - 2});
    }
  });
}

appkit::Cursor::Ref CIMicroPaintView::currentBrushCursor() const {
  if (moveImage_ || moveImageUsingSpace_)
    return dragged_ ? appkit::Cursor::closedHandCursor() : appkit::Cursor::openHandCursor();
  auto image = brushCursorImage(brushSize_, brushSoftness_, eraseMask_, 0.7, 0.5);
  if (!image) return appkit::Cursor::arrowCursor();
  // The hot spot is the middle of the image, so the outline surrounds the point being painted.
  return appkit::Cursor::create(image, {brushSize_ / 2, brushSize_ / 2});
}

appkit::Cursor::Ref CIMicroPaintView::additionalDrawingCursorWithDiametr(double diameter) {
  // A diameter of 0, as with no pressure, falls back to the brush size, and nothing below 8 is
  // drawn.
  const double d = std::round(float(std::max(8.0, diameter > 0 ? diameter : brushSize_)));
  const double hard = MaskPainterGeometry::hardnessDiameter(d, brushSoftness_);
  // A stroke asks for this cursor again and again, so the last one is reused while these values
  // match. Anything new that the drawing depends on must be added to this test and stored below.
  if (drawingCursor_ && d == lastDiametr_ && hard == insideLastDiametr_ &&
      brushOpacity_ == lastBrushOpacity_ && eraseMask_ == lastCursorErase_)
    return drawingCursor_;
  lastDiametr_ = d;
  insideLastDiametr_ = hard;
  lastBrushOpacity_ = brushOpacity_;
  lastCursorErase_ = eraseMask_;
  auto image = brushCursorImage(d, brushSoftness_, eraseMask_, 1.0, 1.0);
  drawingCursor_ =
      image ? appkit::Cursor::create(image, {d / 2, d / 2}) : appkit::Cursor::arrowCursor();
  return drawingCursor_;
}

void CIMicroPaintView::setMoveImage(bool value) {
  if (moveImage_ == value) return;
  moveImage_ = value;
  // An empty event will do, because flagsChanged does not read it.
  flagsChanged(appkit::Event());
}

void CIMicroPaintView::setMoveImageUsingSpace(bool value) {
  if (moveImageUsingSpace_ == value) return;
  moveImageUsingSpace_ = value;
  flagsChanged(appkit::Event());
}

void CIMicroPaintView::flagsChanged(const appkit::Event&) {
  // Our idle cursor showing means the pointer is over us.
  if (idleCursor_ && appkit::Cursor::currentCursor() == idleCursor_) isMouseEntered_ = true;
  resetCursorRects();
  // During a stroke the drawing cursor stays; mouseUp brings the idle one back.
  if (isMouseEntered_ && !surface_->isStroking()) idleCursor_->set();
}

void CIMicroPaintView::resetCursorRects() {
  // Old rectangles are removed first, so that the one added below is the only one in force.
  discardCursorRects();
  idleCursor_ = currentBrushCursor();
  addCursorRect({0, 0, bounds().size.width, bounds().size.height}, idleCursor_);
}

void CIMicroPaintView::mouseEntered(const appkit::Event&) {
  // With a stroke or pan under way, crossing the edge changes neither the cursor nor the entered
  // state.
  if (surface_->isStroking() || dragged_) return;
  isMouseEntered_ = true;
  resetCursorRects();
}

void CIMicroPaintView::mouseExited(const appkit::Event&) {
  if (surface_->isStroking() || dragged_) return;
  isMouseEntered_ = false;
  resetCursorRects();
}

} // namespace canvas
