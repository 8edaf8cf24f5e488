// The canvas's crop tool: the crop frame, its proportions and limits, its drawing, the
// crop button state and cutting the frame out of the photo.
#include "canvas/QVImageView.h"

#include "canvas/CanvasGeometry.h"
#include "kernels/NSImageAdditional.h"
#include "platform/appkit/BezierPath.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/Transaction.h"
#include "platform/appkit/Window.h"
#include "platform/coreimage/CIFilter.h"
#include "platform/services/VAZozuvadAzazi.h"

#include <cmath>

using appkit::Layer;
using appkit::Point;
using appkit::Rect;
using appkit::Size;
namespace crop = CropGeometry;

namespace {

// The keys name a delayed call, so that cancelPrevious can withdraw a waiting one before the next
// is queued.
constexpr const char* kUpdateCropFieldsKey = "updateCropFields";
constexpr const char* kValidateCropButtonKey = "validateCropButton";
constexpr double kCropFieldsDelay = 0.3;
constexpr double kCropButtonDelay = 0.1;

// A missing image gives a cursor with a standard Qt shape, so a lost resource changes the look and
// not the function.
appkit::Cursor::Ref cursorFromImage(const char* name, Point hotSpot, Qt::CursorShape fallback) {
  if (auto image = appkit::imageNamed(name)) return appkit::Cursor::create(image, hotSpot);
  return std::make_shared<appkit::Cursor>(fallback, nullptr, Point{});
}

// Null in gives null out, and so does an unknown filter name. Callers can therefore chain several
// steps and check the result once at the end.
coreimage::CIImageRef throughFilter(const char* name, const coreimage::CIImageRef& image,
                                    const coreimage::CIValue& key, const char* inputKey) {
  auto filter = coreimage::CIFilter::filterWithName(name);
  if (!filter || !image) return nullptr;
  filter->setValue("inputImage", image);
  filter->setValue(inputKey, key);
  return filter->outputImage();
}

coreimage::CIImageRef transformed(const coreimage::CIImageRef& image,
                                  const graphics::AffineTransform& transform) {
  return throughFilter("CIAffineTransform", image, transform, "inputTransform");
}

// Mirrors about the middle of the given size. For a width of 100, a point at x = 30 moves to -20,
// is mirrored to 20 and lands at 70, so the image stays within its own rectangle.
graphics::AffineTransform flipAbout(double width, double height, bool vertical) {
  if (vertical)
    return graphics::AffineTransform::makeTranslation(0, height / 2)
        .scaled(1, -1)
        .translated(0, -height / 2);
  return graphics::AffineTransform::makeTranslation(width / 2, 0)
      .scaled(-1, 1)
      .translated(-width / 2, 0);
}

} // namespace

void QVImageView::createCursors() {
  crosshairCursor_ = cursorFromImage(kCrosshairCursorImage, {19, 19}, Qt::CrossCursor);
  // The hot spot (8, 8) is the point of the image that tracks the pointer, so replacing the
  // artwork means checking this value too.
  cropLeftCursor_ = cursorFromImage(kCropLeftCursorImage, {8, 8}, Qt::SizeBDiagCursor);
  cropRightCursor_ = cursorFromImage(kCropRightCursorImage, {8, 8}, Qt::SizeFDiagCursor);
}

// ---- switching the tool ---------------------------------------------------------------------

void QVImageView::setCropToolOn(bool on) {
  // Only a real change from off to on sets up a new frame; a repeated call must not throw away the
  // one the user has placed.
  if (on && !cropOn_) {
    Layer* crop = cropLayer().get();
    crop->setFrame(Rect(0, 0, bounds().size.width, bounds().size.height));
    Rect visible = extraVisibleRect();
    // Takes a fifth off each side, leaving the middle 60 percent: a visible area of 1000 by 500
    // gives a frame of 600 by 300.
    setCropFrame(visible.inset(visible.size.width / 5, visible.size.height / 5));
    crop->setContentsScale(services::VAZozuvadAzazi::isRetina() ? 2.0 : 1.0);
    crop->setNeedsDisplay();
    cropOn_ = true;
    // Cleared because the starting frame is the tool's own choice, not the user's.
    cropChangedByUser_ = false;
    crop->setHidden(false);
    crop->setNeedsDisplay();
  } else if (!on && cropOn_) {
    cropOn_ = false;
    // Uses the field and not cropLayer(), which would create a layer merely to hide it.
    if (cropLayer_) cropLayer_->setHidden(true);
    appkit::Transaction::begin();
    // Without this the layer would animate back to its unturned position instead of jumping there.
    appkit::Transaction::setDisableActions(true);
    imageLayer_->setAffineTransform(appkit::AffineTransform::identity());
    appkit::Transaction::commit();
    // Reset before validateCropButton below, which reads the angle.
    rotationAngle_ = 0;
  }
  validateCropButton();
  rebuildCursorRects();
  // Switching the tool quickly on and off leaves a single pending update, which reports the final
  // state.
  appkit::cancelPrevious(*this, kUpdateCropFieldsKey);
  appkit::performAfter(*this, kUpdateCropFieldsKey, kCropFieldsDelay,
                       [this] { updateCropFields(); });
}

void QVImageView::rotateImageForCropToAngle(double degrees, bool animated) {
  haveChanges_ = true;
  // The angle is absolute, not a step: the transform is rebuilt from it and the flips, so 10
  // followed by 15 shows 15 degrees and not 25.
  rotationAngle_ = crop::rotationRadians(degrees);
  // Animated, the turn takes the layer's usual implicit animation.
  appkit::Transaction::begin();
  if (!animated) {
    appkit::Transaction::setAnimationDuration(0);
    appkit::Transaction::setDisableActions(true);
  }
  imageLayer_->setAffineTransform(CanvasGeometry::freeRotationTransform(
      rotationAngle_, flippedVertically_, flippedHorizontally_));
  appkit::Transaction::commit();
  // During a continuous turn each call pushes the check back, so the button is validated once the
  // angle has rested for the delay.
  appkit::cancelPrevious(*this, kValidateCropButtonKey);
  appkit::performAfter(*this, kValidateCropButtonKey, kCropButtonDelay,
                       [this] { validateCropButton(); });
}

// ---- the frame ------------------------------------------------------------------------------

void QVImageView::setCropFrame(const Rect& frame) {
  // Frame and corners are stored before the button is validated, so anything the delegate reads
  // back during that call is already the new state.
  cropFrame_ = frame;
  previousBounds_ = bounds();
  corners_ = crop::cornerPositions(frame);
  validateCropButton();
}

// Converts pixels to points and keeps the centre. At scale 0.5, 800 by 600 pixels become 400 by
// 300 points; around (500, 400) the origin is then (300, 250).
void QVImageView::setCropSize(Size pixels) {
  Size size{pixels.width * scale_, pixels.height * scale_};
  Point centre{cropFrame_.midX(), cropFrame_.midY()};
  setCropFrame(
      Rect(centre.x - size.width / 2, centre.y - size.height / 2, size.width, size.height));
  if (cropLayer_) cropLayer_->setNeedsDisplay();
}

void QVImageView::setProportionsConstrain(int32_t index) {
  proportionIndex_ = index;
  crop::Proportion preset;
  // The preset is used only when the call succeeds; otherwise the earlier text and aspect stay in
  // force for the reshaping below.
  if (crop::proportionPreset(index, correctedSize_, proportionAspect_, preset)) {
    proportionText_ = preset.text;
    proportionAspect_ = preset.aspect;
  }
  // Index 0 skips the reshaping, so the user's current frame survives the choice.
  if (index != 0) {
    setCropFrame(
        crop::frameForProportion(cropFrame_, index, proportionAspect_, correctedSize_, scale_));
    if (cropLayer_) cropLayer_->setNeedsDisplay();
  }
  // For index 0 this is the only validation, since setCropFrame was not called.
  validateCropButton();
}

// The size in pixels the crop gives: for an unturned photo the whole source pixels the
// frame covers, else the frame's own size.
unsigned QVImageView::cropWidthInPixels() const {
  // The cut is already whole pixels, so the conversion to unsigned drops no fraction.
  if (const Rect cut = unturnedCut(); !cut.isEmpty()) return unsigned(cut.size.width);
  return crop::pixelLength(cropFrame_.size.width, scale_);
}

unsigned QVImageView::cropHeightInPixels() const {
  if (const Rect cut = unturnedCut(); !cut.isEmpty()) return unsigned(cut.size.height);
  return crop::pixelLength(cropFrame_.size.height, scale_);
}

// An empty rectangle stands both for a turned photo and for a frame that covers no source pixels;
// callers then fall back to the frame's own size.
Rect QVImageView::unturnedCut() const {
  return isPhotoUnturned() ? photoPixelCut() : Rect();
}

// The fields tell what the crop will give: the part of the frame that lies on the photo
// (the photo may have been moved or zoomed under the frame).
void QVImageView::updateCropFields() {
  if (!delegate_) return;
  const Rect onPhoto = cropFrame_.intersection(imageLayer_->frame());
  // With a cut available, or with the frame wholly off the photo, the general size functions
  // decide. Only a turned photo that overlaps the frame reports the overlap below.
  if (!unturnedCut().isEmpty() || onPhoto.isEmpty()) {
    delegate_->cropResolutionWidth(cropWidthInPixels(), cropHeightInPixels(), this);
    return;
  }
  delegate_->cropResolutionWidth(crop::pixelLength(onPhoto.size.width, scale_),
                                 crop::pixelLength(onPhoto.size.height, scale_), this);
}

void QVImageView::validateCropButton() {
  // The check gets the current haveChanges_ and returns its next value, so the call updates state
  // as well as the button, even when no delegate is set.
  auto state = crop::cropButtonState(rotationAngle(), flippedHorizontally_ || flippedVertically_,
                                     haveChanges_, cropFrame_, imageLayer_->frame());
  haveChanges_ = state.haveChanges;
  if (delegate_) delegate_->setStateForCropButton(state.enabled);
}

bool QVImageView::isCanCrop() const {
  return crop::isTooLargeToCrop(cropFrame_, imageLayer_->frame(), scale_);
}

// ---- corners --------------------------------------------------------------------------------

Rect QVImageView::ltCornerRect() const {
  return crop::cornerRect(corners_[crop::lt]);
}

Rect QVImageView::rtCornerRect() const {
  return crop::cornerRect(corners_[crop::rt]);
}

Rect QVImageView::rbCornerRect() const {
  return crop::cornerRect(corners_[crop::rb]);
}

Rect QVImageView::lbCornerRect() const {
  return crop::cornerRect(corners_[crop::lb]);
}

void QVImageView::moveCorner(crop::Corner corner, Point point) {
  // The new frame is computed from the corners as they stand, and setCropFrame then renews all
  // four, so a constrained drag can't leave one behind.
  setCropFrame(
      crop::frameForMovedCorner(corners_, corner, point, proportionIndex_, proportionAspect_));
}

void QVImageView::setLtCornerPosition(Point point) {
  moveCorner(crop::lt, point);
}

void QVImageView::setRtCornerPosition(Point point) {
  moveCorner(crop::rt, point);
}

void QVImageView::setRbCornerPosition(Point point) {
  moveCorner(crop::rb, point);
}

void QVImageView::setLbCornerPosition(Point point) {
  moveCorner(crop::lb, point);
}

// Only the size of the rectangle matters; its origin is ignored.
Size QVImageView::calc_constrained_size(const Rect& rect) const {
  return crop::constrainedSize(rect.size, proportionIndex_, proportionAspect_);
}

// ---- drawing --------------------------------------------------------------------------------

void QVImageView::drawCropLayer(Layer& layer, appkit::GraphicsContext& context) {
  // Must come first: the hole, the grid and the handles all read cropFrame_, and a later
  // correction would make them disagree.
  keepCropFrameWithinLimits();
  context.saveGState();
  context.setFillColor(layerBackgroundColor());
  context.fillRect(Rect(0, 0, layer.bounds().size.width, layer.bounds().size.height));
  // Clear erases the dimming inside the frame, so the photo shows through at full brightness.
  context.setCompositingOperation(appkit::CompositingOperation::Clear);
  context.fillRect(cropFrame_);
  // Back to normal painting, or the lines and handles would erase instead of draw.
  context.setCompositingOperation(appkit::CompositingOperation::SourceOver);
  context.setAlpha(1.0);
  context.setLineWidth(1.0);

  context.setStrokeColor(whiteColor());
  strokeCropFrameAndGrid(context);
  context.saveGState();
  context.setStrokeColor(blackColor());
  // The black copy is shifted by one unit from the white one, so the lines stay visible on both
  // bright and dark photos.
  context.translate(1, -1);
  strokeCropFrameAndGrid(context);
  // Drops the shift, so the handles sit exactly on the corners.
  context.restoreGState();

  drawCropHandles(context);
  context.restoreGState();
}

void QVImageView::strokeCropFrameAndGrid(appkit::GraphicsContext& context) {
  const Rect& r = cropFrame_;
  context.strokeRect(r);
  appkit::BezierPath grid;
  for (double third : {1.0 / 3, 2.0 / 3}) {
    const double x = r.origin.x + r.size.width * third;
    const double y = r.origin.y + r.size.height * third;
    grid.moveTo({x, r.origin.y});
    grid.lineTo({x, r.origin.y + r.size.height});
    grid.moveTo({r.origin.x, y});
    grid.lineTo({r.origin.x + r.size.width, y});
  }
  // The path carries its own line width, so it is copied from the context to match the frame's
  // outline.
  grid.setLineWidth(context.lineWidth());
  grid.setLineDash({6.0}, 10.0);
  context.strokePath(grid);
}

void QVImageView::drawCropHandles(appkit::GraphicsContext& context) {
  Point centre{cropFrame_.midX(), cropFrame_.midY()};
  context.setFillColor(redColor());
  context.fillEllipse(crop::cornerRect(centre).inset(crop::kHandleInset, crop::kHandleInset));

  // Only the corner handles are half transparent; the centre dot above is drawn with full alpha.
  context.setAlpha(0.5);
  context.setFillColor(greenColor());
  context.setStrokeColor(whiteColor());
  context.setLineWidth(2.0);
  for (Point corner : corners_) {
    Rect handle = crop::cornerRect(corner).inset(crop::kHandleInset, crop::kHandleInset);
    context.fillEllipse(handle);
    context.strokeEllipse(handle);
  }
  context.setAlpha(1.0);
}

// A frame typed or zoomed out of range is brought back before it is drawn, so the
// drawing shows the frame that holds and needs no second pass.
void QVImageView::keepCropFrameWithinLimits() {
  Rect limited = crop::drawnFrameWithinLimits(cropFrame_, scale_, largestCropSide_,
                                              proportionIndex_, proportionAspect_);
  // Setting the frame only when it changed avoids a button check and a delegate call on every
  // redraw.
  if (limited != cropFrame_) setCropFrame(limited);
}

// ---- applying -------------------------------------------------------------------------------

bool QVImageView::isPhotoUnturned() const {
  // The remainder maps full turns to zero, so 360 counts as unturned while 90 does not. The
  // tolerance absorbs rounding from the angle arithmetic.
  return std::abs(std::remainder(rotationAngle(), 360.0)) < 1e-9;
}

Rect QVImageView::photoPixelCut() const {
  return crop::photoPixelCut(cropFrame_, photoFrame(), scale_, correctedSize_);
}

// Whole source pixels, mirrored as shown: flips about the photo's centre and whole-pixel
// moves copy pixels, where a placement at fractional points would blend neighbours.
coreimage::CIImageRef QVImageView::croppedUnturnedPhoto(const graphics::ImageRef& bitmap,
                                                        Rect* extent) const {
  const Rect cut = photoPixelCut();
  if (cut.isEmpty()) return nullptr;
  const double width = bitmap->width(), height = bitmap->height();
  auto image = coreimage::CIImage::imageWithCGImage(bitmap);
  // The flips come before the cut because the cut is measured on the photo as shown, not as
  // stored.
  if (flippedVertically_) image = transformed(image, flipAbout(width, height, true));
  if (flippedHorizontally_) image = transformed(image, flipAbout(width, height, false));
  image = throughFilter("CICrop", image, cut, "inputRectangle");
  if (!image) return nullptr;
  // Adds the cut to the photo's origin in pixels. A photo at (100, 50) with scale 0.5 starts at
  // (200, 100), so a cut at (30, 20) has its extent at (230, 120).
  const Rect photo = photoFrame();
  *extent = Rect(photo.origin.x / scale_ + cut.origin.x, photo.origin.y / scale_ + cut.origin.y,
                 cut.size.width, cut.size.height);
  image =
      transformed(image, appkit::AffineTransform::makeTranslation(-cut.origin.x, -cut.origin.y));
  return throughFilter("SetAlpha", image, 1.0, "inputParam1");
}

coreimage::CIImageRef QVImageView::croppedPhoto(const graphics::ImageRef& bitmap,
                                                Rect* extent) const {
  if (isPhotoUnturned()) return croppedUnturnedPhoto(bitmap, extent);
  const double width = bitmap->width(), height = bitmap->height();
  auto image = coreimage::CIImage::imageWithCGImage(bitmap);
  if (flippedVertically_) image = transformed(image, flipAbout(width, height, true));
  if (flippedHorizontally_) image = transformed(image, flipAbout(width, height, false));
  // Places the flipped bitmap in canvas pixels, turned by the radian angle, so that the crop frame
  // divided into the same units can cut it directly.
  image = transformed(
      image, crop::placementTransform(photoFrame(), scale_, width, height, rotationAngle_));
  image = throughFilter("CICrop", image, crop::pixelCropRectangle(cropFrame_, scale_),
                        "inputRectangle");
  // Checked before extent() is read, as any earlier step may have returned null.
  if (!image) return nullptr;
  *extent = image->extent();
  // The image moves to the origin only after its extent was saved; applyCrop needs the old
  // position to put the new layer in place.
  image = transformed(
      image, appkit::AffineTransform::makeTranslation(-extent->origin.x, -extent->origin.y));
  return throughFilter("SetAlpha", image, 1.0, "inputParam1");
}

bool QVImageView::applyCrop() {
  graphics::ImageRef bitmap = imageBitmap_;
  if (!bitmap) return false;
  // Kept so that a failed cut can put the shown turn back.
  const appkit::AffineTransform shownTransform = imageLayer_->affineTransform();
  // The transform comes off before croppedPhoto runs, so the photo is measured unturned; the turn
  // reaches the pixels through rotationAngle_ instead.
  if (!shownTransform.isIdentity()) {
    appkit::Transaction::begin();
    appkit::Transaction::setDisableActions(true);
    imageLayer_->setAffineTransform(appkit::AffineTransform::identity());
    appkit::Transaction::commit();
  }
  Rect extent;
  auto cropped = croppedPhoto(bitmap, &extent);
  auto photo = std::make_shared<graphics::NSImage>();
  // The order matters: the conversion runs only for a non-null image with a non-empty extent. It
  // is given the source's bits per component, so the crop asks for the same depth.
  if (!cropped || extent.isEmpty() ||
      !NSImageAdditional::initWithCIImage(*photo, cropped,
                                          graphics::bitsPerComponent(bitmap->layout()))) {
    // Nothing of the photo lies in the frame: keep the photo and its pending turn.
    imageLayer_->setAffineTransform(shownTransform);
    return false;
  }
  // From here on nothing returns false, so the pending state can be given up.
  haveChanges_ = false;
  cropChangedByUser_ = false;
  replacePhotoBitmap(photo);
  largestCropSide_ = CanvasGeometry::largestCropSide(correctedSize_.width, correctedSize_.height);
  rotationAngle_ = 0;

  // This reference keeps the old layer alive while it is compared and detached; activeLayer_ alone
  // would not.
  LayerPtr old = imageLayer_;
  bool wasActive = activeLayer_ == old.get();
  old->removeFromSuperlayer();
  // Detached so that the discarded layer can no longer ask the canvas to draw it.
  old->setDelegate(nullptr);
  imageLayer_.reset();
  createImageLayer();
  // Keeps the photo beneath the preview, which has to stay on top to cover it.
  if (previewLayer_) layer()->insertSublayerBelow(imageLayer_, previewLayer_.get());
  if (wasActive) activeLayer_ = imageLayer_.get();
  // Scales the extent back to points, so the cut stays where it was on screen: 400 by 300 pixels
  // at (230, 120) with scale 0.5 become 200 by 150 points at (115, 60).
  imageLayer_->setFrame(Rect(extent.origin.x * scale_, extent.origin.y * scale_,
                             extent.size.width * scale_, extent.size.height * scale_));
  imageLayer_->setNeedsDisplay();
  // The mirroring is now part of the bitmap.
  flippedHorizontally_ = flippedVertically_ = false;
  return true;
}
