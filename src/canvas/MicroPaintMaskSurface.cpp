/*
 * Holds a painted mask and changes it by brush strokes, clearing, inverting or replacing. A stroke
 * is beginStroke, strokeTo for each pointer event, then endStroke. Dabs go into accumulator_,
 * while mask_ is the merged result: a paint stroke is collected alone and laid over previousMask_,
 * whereas an erase stroke works directly on the mask in the accumulator. needUpdateAccumulator_
 * tells undoMask to move drawing to a fresh surface.
 */
#include "canvas/MicroPaintMaskSurface.h"

#include "canvas/CICustomFilterTwoImages.h"
#include "canvas/CIFilterRadialBrush.h"
#include "canvas/CanvasStandardFilters.h"
#include "platform/foundation/NotificationCenter.h"

#include <mutex>

namespace canvas {

using coreimage::CIFilter;
using coreimage::CIImage;
using coreimage::CIImageRef;
using graphics::Color;
using graphics::Point;
using graphics::Rect;

namespace {

// Must run before the constructor asks for filters by name; the once flag makes later surfaces
// skip it.
void registerPainterFilters() {
  static std::once_flag once;
  std::call_once(once, [] {
    CanvasStandardFilters::registerAll();
    CIFilterRadialBrush::registerFilter();
    // Without the bundle's kernel texts the filters still work from their built-in texts.
    for (const char* name : {"EraseFilter", "ComposeTwoMasks"})
      if (!CICustomFilterTwoImages::registerFilter(name))
        CIFilter::registerFilterName(name, &CICustomFilterTwoImages::filterWithName,
                                     CICustomFilter::classAttributesForName(name));
  });
}

// Source-in multiplies the image by the background's alpha, so a plain colour with that alpha
// scales the whole image evenly.
CIImageRef sourceIn(const CIImageRef& image, double alpha) {
  auto filter = CIFilter::filterWithName("CISourceInCompositing");
  filter->setValue("inputImage", image);
  filter->setValue("inputBackgroundImage", CIImage::imageWithColor(Color{1, 1, 1, alpha}));
  return filter->outputImage();
}

// The filters are reused from dab to dab, so their inputs are emptied once the output is taken and
// they hold on to no mask or surface image.
CIImageRef compose(CIFilter& filter, const CIImageRef& first, const CIImageRef& second) {
  filter.setValue("inputImage", first);
  filter.setValue("inputImageSecond", second);
  auto output = filter.outputImage();
  filter.setValue("inputImage", CIImageRef());
  filter.setValue("inputImageSecond", CIImageRef());
  return output;
}

} // namespace

MicroPaintMaskSurface::MicroPaintMaskSurface(const Rect& extent) : extent_(extent) {
  registerPainterFilters();
  accumulator_ = newAccumulator();
  brushFilter_ = CIFilter::filterWithName("CIFilterRadialBrush");
  brushFilter_->setValue("inputColor0", Color{1, 1, 1, 0});
  brushFilter_->setValue("inputColor1", Color{1, 1, 1, 0});
  brushFilter_->setValue("inputRadius0", 10.0);
  brushFilter_->setValue("inputRadius1", 100.0);
  brushFilter_->setValue("inputSoftness", 1.0);
  brushFilter_->setValue("inputOpacity", 1.0);
  compositeFilter_ = CIFilter::filterWithName("ComposeTwoMasks");
  compositeEraseFilter_ = CIFilter::filterWithName("EraseFilter");
  fillBlack();
  mask_ = accumulator_ ? accumulator_->image() : nullptr;
  // Holds a bare pointer to this surface, so the destructor has to withdraw its steps from the
  // manager.
  undoTarget_ = [this](CIImageRef mask) { applyMask(mask); };
  undoTargetObject_ = this;
}

MicroPaintMaskSurface::~MicroPaintMaskSurface() {
  if (undoManager_) undoManager_->removeAllActionsWithTarget(undoTargetObject_);
}

void MicroPaintMaskSurface::setUndoManager(foundation::UndoManager* manager) {
  if (manager == undoManager_) return;
  if (undoManager_) undoManager_->removeAllActionsWithTarget(undoTargetObject_);
  undoManager_ = manager;
}

std::unique_ptr<coreimage::CIImageAccumulator> MicroPaintMaskSurface::newAccumulator() const {
  return coreimage::CIImageAccumulator::imageAccumulatorWithExtent(extent_,
                                                                   graphics::PixelLayout::RGBA16);
}

void MicroPaintMaskSurface::setUndoTarget(const void* target,
                                          std::function<void(CIImageRef)> apply) {
  undoTargetObject_ = target;
  undoTarget_ = std::move(apply);
}

void MicroPaintMaskSurface::fillBlack() {
  if (accumulator_) accumulator_->setImage(CIImage::imageWithColor(Color::black()));
}

// Moves drawing to a new accumulator holding a copy of mask_, while mask_ itself still refers to
// the earlier image. This happens only when the flag is set; if no surface can be made, the old
// one stays in use.
CIImageRef MicroPaintMaskSurface::undoMask() {
  if (needUpdateAccumulator_) {
    // A fresh surface, so that the image an undo step holds never sees later dabs.
    auto fresh = newAccumulator();
    if (fresh) {
      fresh->setImage(CIImage::imageWithColor(Color::black()));
      if (mask_) fresh->setImage(mask_);
      accumulator_ = std::move(fresh);
    }
    needUpdateAccumulator_ = false;
  }
  return mask_;
}

// Must be called before the mask changes, since it stores the present one. The step copies
// undoTarget_, so a later setUndoTarget does not alter it. The notification goes out even when
// nothing is registered.
void MicroPaintMaskSurface::registerUndoStep() {
  if (undoManager_ && undoManager_->isUndoRegistrationEnabled()) {
    CIImageRef before = undoMask();
    undoManager_->registerUndo(undoTargetObject_, [apply = undoTarget_, before] { apply(before); });
  }
  foundation::NotificationCenter::defaultCenter().post(kUndoManagerStackChanged);
}

// Recording first lets a step replayed by the undo manager save the mask it replaces. A null or
// zero-width mask results in black.
void MicroPaintMaskSurface::applyMask(const CIImageRef& mask) {
  registerUndoStep();
  if (mask && accumulator_ && mask->extent().width() > 0) {
    // The width ratio scales both axes, so the mask should have the extent's proportions: 800 wide
    // into 1600 gives 2.
    const double factor = extent_.width() / mask->extent().width();
    accumulator_->setImage(
        mask->imageByApplyingTransform(graphics::AffineTransform::makeScale(factor, factor)));
    mask_ = accumulator_->image();
    maskCleared_ = false;
  } else {
    fillBlack();
    mask_ = accumulator_ ? accumulator_->image() : nullptr;
    maskCleared_ = true;
  }
  needUpdateAccumulator_ = true;
  undoMask();
}

void MicroPaintMaskSurface::clearMask() {
  maskCleared_ = true;
  registerUndoStep();
  fillBlack();
  mask_ = accumulator_ ? accumulator_->image() : nullptr;
  needUpdateAccumulator_ = true;
  undoMask();
}

void MicroPaintMaskSurface::invertMask() {
  registerUndoStep();
  if (!accumulator_) return;
  auto invert = CIFilter::filterWithName("CIColorInvert");
  // Reads the accumulator and not mask_, relying on both holding the same picture between strokes,
  // as endStroke leaves them.
  invert->setValue("inputImage", accumulator_->image());
  accumulator_->setImage(invert->outputImage());
  mask_ = accumulator_->image();
  // An inverted mask is white somewhere unless it was all white.
  maskCleared_ = false;
  needUpdateAccumulator_ = true;
  undoMask();
}

void MicroPaintMaskSurface::restoreStartMask() {
  if (startMask_)
    applyMask(startMask_);
  else
    clearMask();
}

// The flag is a shortcut for true only. After an erase stroke it is false and the pixels decide,
// since the last paint may be gone.
bool MicroPaintMaskSurface::isMaskCleared() const {
  if (maskCleared_) return true;
  if (!mask_) return true;
  const auto pixels = mask_->pixelExtent();
  if (pixels.isEmpty()) return true;
  std::vector<float> rgba(size_t(pixels.area()) * 4);
  mask_->render(pixels, rgba.data());
  // Half a step of a 16-bit channel: a stored 1 is about 0.0000153 and counts as paint, while
  // rounding noise below 0.0000076 does not. Alpha is not looked at.
  constexpr float kBlack = 0.5f / 65535.0f;
  for (size_t i = 0; i < rgba.size(); i += 4)
    if (rgba[i] > kBlack || rgba[i + 1] > kBlack || rgba[i + 2] > kBlack) return false;
  return true;
}

CIImageRef MicroPaintMaskSurface::accumulatedImageFromImage(const CIImageRef& image) {
  if (!image) return nullptr;
  auto accumulator = coreimage::CIImageAccumulator::imageAccumulatorWithExtent(
      image->extent(), graphics::PixelLayout::RGBA16);
  if (!accumulator) return nullptr;
  accumulator->setImage(image);
  accumulator->setImage(accumulator->image());
  return accumulator->image();
}

// Null stands for a cleared mask as well as for a failed allocation. Past the first test mask_ is
// not null, because isMaskCleared reports true for that.
CIImageRef MicroPaintMaskSurface::originalSizeMask(double factor) const {
  if (isMaskCleared()) return nullptr;
  CIImageRef scaled =
      factor == 1.0
          ? mask_
          : mask_->imageByApplyingTransform(graphics::AffineTransform::makeScale(factor, factor));
  auto accumulator = coreimage::CIImageAccumulator::imageAccumulatorWithExtent(
      scaled->extent(), graphics::PixelLayout::RGBA16);
  if (!accumulator) return nullptr;
  accumulator->setImage(scaled);
  return accumulator->image();
}

double MicroPaintMaskSurface::maskValueAt(const CIImageRef& mask, int x, int y) {
  return mask ? double(mask->pixel(x, y).r) : 0.0;
}

void MicroPaintMaskSurface::beginStroke(bool erase) {
  stroking_ = true;
  erasing_ = erase;
  // The zero point is strokeSegment's mark for the start of a stroke.
  lastDrawedPoint_ = {};
  if (needUndo_) registerUndoStep();
  if (brushFilter_) brushFilter_->setValue("inputOpacity", 1.0);
  if (!erase) {
    // A paint stroke starts on an empty surface and is merged with the mask at the end.
    previousMask_ = mask_;
    fillBlack();
  }
}

// Blends the brush with the present surface and writes it back, so dabs build on each other.
// strokeTo must have set the radii, colour and opacity and checked the pointers.
void MicroPaintMaskSurface::dab(Point centre, double outerRadius, CIFilter& composite) {
  brushFilter_->setValue("inputCenter", coreimage::CIVector{centre.x, centre.y});
  CIImageRef dabImage = compose(composite, brushFilter_->outputImage(), accumulator_->image());
  // Only pixels whose centres lie in the dab: the ones it merely touches would be written
  // as transparent and leave dark seams.
  const auto pixels =
      coreimage::PixelRect::pixelsCentredIn(MaskPainterGeometry::dabRect(centre, outerRadius));
  if (dabImage && !pixels.isEmpty()) accumulator_->setImage(dabImage, pixels.rect());
}

MicroPaintMaskSurface::StrokeEvent MicroPaintMaskSurface::strokeTo(Point point, double brushSize,
                                                                   double scale, float pressure,
                                                                   double softness,
                                                                   double opacity) {
  StrokeEvent event;
  if (!stroking_ || !accumulator_ || !brushFilter_ || !compositeFilter_ || !compositeEraseFilter_)
    return event;
  const Point p0 = lastDrawedPoint_;
  lastDrawedPoint_ = point;
  const auto brush = MaskPainterGeometry::brushDab(brushSize, scale, pressure, softness);
  brushFilter_->setValue("inputRadius0", brush.innerRadius);
  brushFilter_->setValue("inputRadius1", brush.outerRadius);
  CIFilter& composite = erasing_ ? *compositeEraseFilter_ : *compositeFilter_;
  // Erasing applies opacity dab by dab, 0.25 each time for a setting of 0.5. Paint dabs are laid
  // at full strength and opacity is applied later to the stroke as a whole, so overlapping dabs do
  // not apply it twice.
  brushFilter_->setValue("inputOpacity",
                         erasing_ ? MaskPainterGeometry::eraseDabOpacity(opacity) : 1.0);
  brushFilter_->setValue("inputColor0", Color::white());
  if (!MaskPainterGeometry::dabIsVisible(brush)) return event;

  const auto segment = MaskPainterGeometry::strokeSegment(p0, point, brush.outerRadius, brush.step);
  if (segment.waits) {
    // Keeping the old point lets short moves add up until they reach a step.
    lastDrawedPoint_ = p0;
    return event;
  }
  for (const Point& centre : segment.dabs)
    dab(centre, brush.outerRadius, composite);
  accumulator_->setImage(accumulator_->image());
  needUpdateAccumulator_ = true;

  CIImageRef stroke = accumulator_->image();
  // Opacity 0.5 becomes an alpha of 0.75 here. The accumulator keeps the unscaled stroke, so the
  // next event scales it afresh instead of compounding.
  if (!erasing_) stroke = sourceIn(stroke, MaskPainterGeometry::paintStrokeAlpha(opacity));
  // Merging starts from previousMask_ on each event, not from the last result, or the stroke would
  // be laid over itself.
  mask_ = previousMask_ ? compose(composite, previousMask_, stroke) : stroke;
  maskCleared_ = false;
  event.drew = true;
  event.dirtyRect = segment.dirtyRect;
  return event;
}

void MicroPaintMaskSurface::endStroke() {
  if (!stroking_) return;
  stroking_ = false;
  lastDrawedPoint_ = {};
  needUndo_ = false;
  needUndoAgain();
  // The surface must hold the whole merged mask, not the paint stroke alone, for a following erase
  // or invert.
  if (accumulator_) {
    fillBlack();
    if (mask_) accumulator_->setImage(mask_);
    // Keep the merged mask independent of the surface the next stroke paints on.
    mask_ = accumulator_->image();
  }
  // If left set, strokeTo would merge it into a following erase stroke, which works without one.
  previousMask_.reset();
}

void MicroPaintMaskSurface::needUndoAgain() {
  needUndo_ = true;
  undoMask();
}

} // namespace canvas
