/*
 * Hosts a photo, an optional preview, a crop overlay and a short-lived fading picture as sibling
 * layers, and places them by scale, pan, rotation and compare mode. Image setters store a bitmap
 * and ask for a redraw; drawLayer then picks the bitmap by layer identity. Zoom methods choose the
 * active layer, set the scale, compute a frame and hand it to one of two move methods, whose
 * completion blocks do the follow-up work. activeLayer_ is a raw pointer into the owned layers, so
 * code that replaces a layer must repoint it. Blocks that may outlive the view test alive_ before
 * they touch it.
 */
#include "canvas/QVImageView.h"

#include "canvas/CIFilterSetAlpha.h"
#include "canvas/CanvasGeometry.h"
#include "platform/appkit/AnimationGroup.h"
#include "platform/appkit/BasicAnimation.h"
#include "platform/appkit/DeferredTarget.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/Transaction.h"
#include "platform/appkit/Window.h"
#include "platform/coreimage/CIContext.h"
#include "platform/coreimage/CIImage.h"
#include "platform/services/VAZozuvadAzazi.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

using appkit::Layer;
using appkit::Point;
using appkit::Rect;
using appkit::Size;
using appkit::Transaction;
namespace geo = CanvasGeometry;

namespace {

constexpr const char* kSpinKey = "animateLayer";
constexpr double kMoveDuration = 0.3;
constexpr double kMoveWithCompletionDuration = 0.2;

appkit::TimingFunction easeInEaseOut() {
  return appkit::TimingFunction(appkit::TimingFunction::Name::EaseInEaseOut);
}

// The layer's frame as if it carried no transform (rotations and flips stay on top).
Rect untransformedFrame(const Layer* layer) {
  if (!layer) return {};
  // Works from bounds, position and anchor because a layer's frame property becomes the enclosing
  // box once it is rotated. Bounds of 200 x 100 at position (300, 200) with anchor (0.5, 0.5) give
  // origin (200, 150).
  Size size = layer->bounds().size;
  Point anchor = layer->anchorPoint();
  return Rect(layer->position().x - size.width * anchor.x,
              layer->position().y - size.height * anchor.y, size.width, size.height);
}

Point centreOf(const Rect& rect) {
  return {rect.midX(), rect.midY()};
}

// The caller must commit what this opens. A duration of zero turns implicit actions off, so
// property changes land at once instead of gliding.
void openTransaction(double duration) {
  Transaction::begin();
  Transaction::setAnimationDuration(duration);
  if (duration > 0)
    Transaction::setAnimationTimingFunction(easeInEaseOut());
  else
    Transaction::setDisableActions(true);
}

std::shared_ptr<appkit::BasicAnimation> fromTo(const char* keyPath, appkit::AnimationValue from,
                                               appkit::AnimationValue to) {
  auto animation = appkit::BasicAnimation::animationWithKeyPath(keyPath);
  animation->setFromValue(std::move(from));
  animation->setToValue(std::move(to));
  return animation;
}

// Animates position and bounds from what is shown to `frame` and sets the model there.
void animateToFrame(Layer& layer, const Rect& frame, double duration, const char* key) {
  // Starting from the presentation values lets a move that interrupts another one continue from
  // where the layer is on screen, with no jump to the earlier target.
  auto shown = layer.presentationLayer();
  auto group = appkit::AnimationGroup::animation();
  group->setAnimations(
      {fromTo("position", shown.position, centreOf(frame)),
       fromTo("bounds", shown.bounds, Rect(0, 0, frame.size.width, frame.size.height))});
  group->setDuration(duration);
  group->setTimingFunction(easeInEaseOut());
  // The model values are set with implicit actions off, so the explicit group is what animates.
  // The earlier flag is put back because the enclosing transaction belongs to the caller.
  bool disabled = Transaction::disableActions();
  Transaction::setDisableActions(true);
  layer.setPosition(centreOf(frame));
  layer.setBounds(Rect(0, 0, frame.size.width, frame.size.height));
  Transaction::setDisableActions(disabled);
  layer.addAnimation(*group, key);
}

graphics::ImageRef bitmapOf(const QVImageView::ImagePtr& image) {
  return image ? image->CGImage() : nullptr;
}

// A null bitmap gives a zero size, which zoomToFitAnimated and the compare layout take as nothing
// to fit.
Size pixelSizeOf(const graphics::ImageRef& bitmap) {
  return bitmap ? Size{double(bitmap->width()), double(bitmap->height())} : Size{};
}

} // namespace

QVImageView::QVImageView(const Rect& frame) : appkit::LayerHostView(frame) {
  initilization();
}

// Clearing the shared flag first turns completion blocks still pending into no-ops; they hold only
// a weak reference to it.
QVImageView::~QVImageView() {
  *alive_ = false;
  // A layer can outlive the view, for instance while a completion block still holds it, so its
  // unowned delegate pointer back to this object is cleared.
  for (Layer* layer :
       {imageLayer_.get(), previewLayer_.get(), animationLayer_.get(), cropLayer_.get()}) {
    if (layer) {
      layer->removeAllAnimations();
      layer->setDelegate(nullptr);
    }
  }
}

void QVImageView::initilization() {
  auto root = Layer::layer();
  root->setBackgroundColor(backgroundColorRef());
  // The root layer is set before layer backing is requested, which makes this a layer-hosting view
  // that manages its own tree. It must also exist before createImageLayer, which adds to it.
  setLayer(root);
  setWantsLayer(true);
  // A function-level static runs the registration once per process, however many views are
  // created.
  static const bool setAlphaRegistered = canvas::CIFilterSetAlpha::registerFilter();
  (void)setAlphaRegistered;
  createImageLayer();
  compareMode_ = false;
  draggedCorner_ = kNoCorner;
  setShadow(appkit::Shadow{appkit::Color{0, 0, 0, 0.8}, Size{5, -5}, 3});
  createCursors();
  previousBounds_ = bounds();
  cancelRotationObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
      kCancelChangesForRotationTab, nullptr,
      [this](const foundation::Notification&) { cancelChangesForRotationTab(); });
}

// ---- layers ---------------------------------------------------------------------------------

QVImageView::LayerPtr QVImageView::makeContentLayer(const char* name) {
  auto layer = Layer::layer();
  layer->setName(name);
  // As the delegate, this view gets drawLayer calls for the layer. The flexible bottom margin
  // keeps the layer's distance from the top edge when the host is resized, which
  // centerImageAnimated has to allow for.
  layer->setDelegate(this);
  layer->setAutoresizingMask(appkit::ViewMinYMargin);
  return layer;
}

void QVImageView::createImageLayer() {
  imageLayer_ = makeContentLayer("photo");
  Rect area(0, 0, bounds().size.width, bounds().size.height);
  imageLayer_->setFrame(area);
  // The crop overlay must stay above the photo, also when the photo layer is rebuilt after a spin.
  if (cropLayer_)
    layer()->insertSublayerBelow(imageLayer_, cropLayer_.get());
  else
    layer()->addSublayer(imageLayer_);
  imageLayer_->setNeedsDisplay();
}

void QVImageView::createPreviewLayer() {
  previewLayer_ = makeContentLayer("previewLayer");
  // A new preview layer starts exactly over the photo. It goes under the crop overlay if there is
  // one, otherwise under the fading picture, so that the fade uncovers it.
  previewLayer_->setFrame(untransformedFrame(imageLayer_.get()));
  if (cropLayer_)
    layer()->insertSublayerBelow(previewLayer_, cropLayer_.get());
  else if (animationLayer_)
    layer()->insertSublayerBelow(previewLayer_, animationLayer_.get());
  else
    layer()->addSublayer(previewLayer_);
  previewLayer_->setNeedsDisplay();
}

const QVImageView::LayerPtr& QVImageView::imageLayer() {
  if (!imageLayer_) createImageLayer();
  return imageLayer_;
}

// Creates the layer on first use. The reference is to the member itself, so it follows the layer
// when a cross-fade swaps it; a raw pointer taken from it does not.
const QVImageView::LayerPtr& QVImageView::previewLayer() {
  if (!previewLayer_) createPreviewLayer();
  return previewLayer_;
}

const QVImageView::LayerPtr& QVImageView::cropLayer() {
  if (!cropLayer_) {
    cropLayer_ = makeContentLayer("crop");
    cropLayer_->setFrame(Rect(0, 0, bounds().size.width, bounds().size.height));
    // The overlay can be created while cropping is off, and then it starts hidden.
    cropLayer_->setHidden(!cropOn_);
    layer()->addSublayer(cropLayer_);
  }
  return cropLayer_;
}

void QVImageView::drawLayer(Layer& layer, appkit::GraphicsContext& context) {
  if (services::VAZozuvadAzazi::isRetina()) layer.setContentsScale(2.0);
  if (&layer == cropLayer_.get()) {
    drawCropLayer(layer, context);
    return;
  }
  const graphics::ImageRef* bitmap = nullptr;
  ScreenReduction* reduction = nullptr;
  if (&layer == imageLayer_.get()) {
    bitmap = &imageBitmap_;
    reduction = &imageReduction_;
  } else if (&layer == previewLayer_.get()) {
    bitmap = &previewBitmap_;
    reduction = &previewReduction_;
  }
  // With no bitmap set nothing is painted. The fading picture does not come this way, since it
  // carries its bitmap as layer contents.
  if (!bitmap || !*bitmap) return;
  const Rect area = context.clipBoundingBox();
  const QTransform toDevice = context.painter().worldTransform();
  // The length of the transform's first row is the scale even under rotation: at a quarter turn
  // and scale 2, m11 is 0 and m12 is 2, so hypot still gives 2. An area of 400 x 300 then asks for
  // a bitmap suited to 800 x 600 pixels.
  const double deviceScale = std::hypot(toDevice.m11(), toDevice.m12());
  const Size drawnPixels{area.size.width * deviceScale, area.size.height * deviceScale};
  context.drawImage(*reduction->bitmapToDraw(*bitmap, drawnPixels), area);
}

void QVImageView::rebuildCursorRects() {
  if (auto* w = window()) w->invalidateCursorRectsForView(this);
}

Rect QVImageView::photoFrame() const {
  return untransformedFrame(imageLayer_.get());
}

double QVImageView::bottomPanelHeight() const {
  return dataSource_ ? double(dataSource_->appButtomContentViewHeight()) : 0;
}

// ---- image and preview ----------------------------------------------------------------------

void QVImageView::replacePhotoBitmap(ImagePtr image) {
  // The image, its bitmap and its pixel size change together here, because drawing reads the
  // bitmap while zooming reads the size. No redraw is requested; the caller decides when the layer
  // may show the new pixels.
  image_ = std::move(image);
  imageBitmap_ = bitmapOf(image_);
  correctedSize_ = pixelSizeOf(imageBitmap_);
}

void QVImageView::setImage(ImagePtr image) {
  if (image == image_) return;
  replacePhotoBitmap(std::move(image));
  imageLayer_->setNeedsDisplay();
  largestCropSide_ = geo::largestCropSide(correctedSize_.width, correctedSize_.height);
}

void QVImageView::setImageAnimated(ImagePtr image, bool) {
  if (image == image_) return;
  setImage(std::move(image));
  // The fit comes after setImage because it needs the new pixel size, and before the crop button
  // check so that the check runs with the new scale.
  zoomToFitAnimated(false);
  validateCropButton();
}

void QVImageView::setPreviewImage(ImagePtr image) {
  // This comes before the equality test, so a hidden photo is shown again even when the preview
  // passed in is the current one.
  if (imageLayer_->isHidden()) imageLayer_->setHidden(false);
  if (image == previewImage_) return;
  if (!image)
    removePreviewImage();
  else if (!compareMode_)
    showNewPreview(std::move(image));
  else
    crossFadePreviewInCompareMode(std::move(image));
}

void QVImageView::removePreviewImage() {
  openTransaction(0);
  // The photo takes over the preview's place without animation, so the picture does not jump when
  // the preview goes.
  imageLayer_->setFrame(untransformedFrame(previewLayer_.get()));
  Transaction::commit();
  imageLayer_->setHidden(false);
  if (previewLayer_) previewLayer_->removeFromSuperlayer();
  // The active pointer must move to the photo before the preview layer is released, or it would
  // dangle.
  if (activeLayer_ == previewLayer_.get()) activeLayer_ = imageLayer_.get();
  previewLayer_.reset();
  previewBitmap_.reset();
  previewImage_.reset();
  correctedPreviewSize_ = {};
  imageLayer_->setNeedsDisplay();
  animationLayer_.reset();
  rebuildCursorRects();
}

void QVImageView::showNewPreview(ImagePtr image) {
  // The old bitmap is kept aside because previewBitmap_ is overwritten now, while the layers are
  // swapped only after the fit has finished.
  graphics::ImageRef outgoing = previewBitmap_;
  previewImage_ = std::move(image);
  previewBitmap_ = bitmapOf(previewImage_);
  correctedPreviewSize_ = pixelSizeOf(previewBitmap_);
  std::weak_ptr<bool> alive = alive_;
  // The picture is fitted first and the fade starts from the completion. For a first preview there
  // is no preview layer yet, so the completion runs at once and startCrossFade builds the layer
  // over the photo.
  zoomToFitAnimatedCompletionBlock(false, [this, alive, outgoing] {
    if (auto a = alive.lock(); a && *a) startCrossFade(outgoing);
  });
}

void QVImageView::startCrossFade(const graphics::ImageRef& outgoingBitmap) {
  if (previewLayer_) {
    auto outgoing = Layer::layer();
    // The outgoing picture as a plain bitmap: the canvas draws only its own two layers.
    outgoing->setContents(outgoingBitmap);
    outgoing->setBounds(previewLayer_->bounds());
    outgoing->setPosition(previewLayer_->position());
    outgoing->setName("animation");
    // The model opacity is already the end value of the fade, so the layer stays invisible when
    // the animation is removed and does not flash back before the completion block takes it out.
    outgoing->setOpacity(0);
    animationLayer_ = outgoing;
  } else {
    animationLayer_.reset();
  }
  if (previewLayer_) previewLayer_->removeFromSuperlayer();
  previewLayer_.reset();
  // The fading picture must be in the tree before createPreviewLayer runs, since the new preview
  // may be inserted relative to it.
  if (animationLayer_) layer()->addSublayer(animationLayer_);
  createPreviewLayer();
  // The active pointer may still refer to the preview layer just released, so it is set to the new
  // one before anything uses it.
  activeLayer_ = previewLayer_.get();
  rebuildCursorRects();

  // The block holds its own layer because a newer preview can replace animationLayer_ before this
  // fade ends. It removes the layer it captured and resets the member only if that is still the
  // same layer.
  LayerPtr captured = animationLayer_;
  std::weak_ptr<bool> alive = alive_;
  Transaction::begin();
  Transaction::setAnimationDuration(kCrossFadeDuration);
  Transaction::setAnimationTimingFunction(easeInEaseOut());
  Transaction::setCompletionBlock([this, alive, captured] {
    if (!captured) return;
    captured->removeFromSuperlayer();
    if (auto a = alive.lock(); a && *a && animationLayer_ == captured) animationLayer_.reset();
  });
  // With an outgoing picture, that picture fades out above the new preview. Without one, the new
  // preview itself fades in from 0 to 1.
  auto fade = captured ? fromTo("opacity", 1.0, 0.0) : fromTo("opacity", 0.0, 1.0);
  fade->setDuration(kCrossFadeDuration);
  fade->setTimingFunction(easeInEaseOut());
  (captured ? *captured : *previewLayer_).addAnimation(*fade, "animateLayer");
  Transaction::commit();

  forceCustomCursor_ = false;
  // The delegate is told as soon as the fade has been started; it does not wait for the fade to
  // end.
  if (delegate_) delegate_->compareModeIsReady(true);
}

// Replaces the preview while both pictures are on show. Bounds and position are carried over from
// the old layer rather than fitted again, so the compare layout and the current scale stay as they
// are.
void QVImageView::crossFadePreviewInCompareMode(ImagePtr image) {
  auto outgoing = Layer::layer();
  Point position = previewLayer_ ? previewLayer_->position() : Point{};
  if (previewLayer_) {
    outgoing->setContents(previewBitmap_);
    outgoing->setBounds(previewLayer_->bounds());
  }
  outgoing->setPosition(position);
  outgoing->setName("animation");
  outgoing->setOpacity(1.0);
  animationLayer_ = outgoing;

  // Whether the preview was active has to be noted before its layer is released, because
  // afterwards there is no valid pointer to compare with.
  bool previewWasActive = previewLayer_ && activeLayer_ == previewLayer_.get();
  Rect oldBounds = previewLayer_ ? previewLayer_->bounds() : Rect{};
  if (previewLayer_) previewLayer_->removeFromSuperlayer();
  previewLayer_.reset();
  createPreviewLayer();
  if (!oldBounds.isEmpty()) previewLayer_->setBounds(oldBounds);
  previewLayer_->setPosition(position);
  if (previewWasActive) activeLayer_ = previewLayer_.get();

  previewImage_ = std::move(image);
  previewBitmap_ = bitmapOf(previewImage_);
  // The layer was created before the bitmap changed, so it is marked for redraw again now that the
  // new bitmap is in place.
  previewLayer_->setNeedsDisplay();
  layer()->insertSublayerAbove(animationLayer_, previewLayer_.get());
  rebuildCursorRects();

  LayerPtr captured = animationLayer_;
  std::weak_ptr<bool> alive = alive_;
  Transaction::begin();
  Transaction::setAnimationDuration(kCrossFadeDuration);
  Transaction::setAnimationTimingFunction(easeInEaseOut());
  Transaction::setCompletionBlock([this, alive, captured] {
    captured->removeFromSuperlayer();
    if (auto a = alive.lock(); a && *a && animationLayer_ == captured) animationLayer_.reset();
  });
  auto fade = fromTo("opacity", 1.0, 0.0);
  fade->setDuration(kCrossFadeDuration);
  fade->setTimingFunction(easeInEaseOut());
  // The model opacity here stays at 1, so the animation is held at its end value of 0 until the
  // completion block removes the layer. Otherwise the old picture could flash up at the end.
  fade->setRemovedOnCompletion(false);
  fade->setFillMode(appkit::FillMode::Forwards);
  captured->addAnimation(*fade, "opacityAnimation");
  Transaction::commit();
}

Point QVImageView::previewCenter() const {
  Layer* layer = hasPreview() && previewLayer_ ? previewLayer_.get() : imageLayer_.get();
  return centreOf(untransformedFrame(layer));
}

void QVImageView::commitChangesAnimated(bool) {
  imageLayer_->setNeedsDisplay();
  if (hasPreview() && previewLayer_) previewLayer_->setNeedsDisplay();
}

void QVImageView::setDisabled(bool disabled) {
  disabled_ = disabled;
  rebuildCursorRects();
}

// ---- zoom and pan ---------------------------------------------------------------------------

void QVImageView::setScale(double scale) {
  // Crop work is done only for a real change of scale, but the delegate is told on each call, even
  // when the value is the same.
  bool changed = scale != scale_;
  scale_ = scale;
  if (changed && cropOn_) {
    if (cropLayer_) cropLayer_->setNeedsDisplay();
    // The frame keeps its place on screen while the photo under it zooms: it now holds
    // another number of pixels, and the size fields say so.
    updateCropFields();
  }
  if (delegate_) delegate_->imageScaleDidChange(scale_, this);
}

Rect QVImageView::extraVisibleRect() const {
  // The bottom panel's height is passed on only in compare mode; otherwise it counts as 0.
  return geo::extraVisibleRect(visibleRect(), rightMargin_, bottomMargin_, compareMode_,
                               compareMode_ ? bottomPanelHeight() : 0);
}

bool QVImageView::canZoomToFit() const {
  geo::ZoomToFitQuery query;
  query.imageSize = image_ ? image_->size() : Size{};
  query.visibleSize = extraVisibleRect().size;
  query.scale = scale_;
  query.hasPreview = hasPreview();
  query.autoCenterEnabled = autoCenterEnabled_;
  query.rotationAngle = rotationAngle_;
  return geo::canZoomToFit(query);
}

bool QVImageView::canZoomIn() const {
  return geo::canZoomIn(scale_, untransformedFrame(imageLayer_.get()).size);
}

bool QVImageView::canZoomOut() const {
  return geo::canZoomOut(correctedSize_, scale_);
}

bool QVImageView::canZoomToActualSize() const {
  return geo::canZoomToActualSize(scale_, hasPreview());
}

void QVImageView::zoomToFitAnimated(bool animated) {
  // Compare mode has its own layout with two frames, and this branch animates whatever the caller
  // asked for.
  if (compareMode_) {
    fitCompareModeAnimated(true);
    return;
  }
  bool preview = hasPreview() && previewLayer_;
  activeLayer_ = preview ? previewLayer_.get() : imageLayer_.get();
  Size size = hasPreview() ? correctedPreviewSize_ : correctedSize_;
  if (size.width <= 0 || size.height <= 0) return;
  auto fit = geo::fitInArea(extraVisibleRect(), size, rotationAngle_);
  autoCenterEnabled_ = true;
  setScale(fit.scale);
  // The move is skipped when the layer is already in place, but the redraws below still run
  // because the bitmap may have changed under an unchanged frame.
  if (untransformedFrame(activeLayer_) != fit.frame)
    handleLayerZoomSetAnimated(animated, fit.frame);
  activeLayer_->setNeedsDisplay();
  imageLayer_->setNeedsDisplay();
  if (cropLayer_) cropLayer_->setNeedsDisplay();
}

void QVImageView::zoomToFitAnimatedCompletionBlock(bool animated,
                                                   std::function<void()> completion) {
  activeLayer_ = hasPreview() ? previewLayer_.get() : imageLayer_.get();
  Size size = hasPreview() ? previewImage_->size() : (image_ ? image_->size() : Size{});
  // With no size or no layer there is nothing to move, yet the completion must still run, since
  // showNewPreview relies on it to start the fade. It then runs before this method returns.
  if (size.width <= 0 || size.height <= 0 || !activeLayer_) {
    if (!activeLayer_) activeLayer_ = imageLayer_.get();
    autoCenterEnabled_ = true;
    completion();
    return;
  }
  Rect area = extraVisibleRect();
  // The smaller ratio decides, so the whole picture fits. If 800 x 600 is left after the inset, a
  // 1600 x 1000 picture has ratios 0.5 and 0.6; the scale is 0.5 and the frame 800 x 500.
  double rx = double(float(area.size.width - geo::kFitInset) / float(size.width));
  double ry = double(float(area.size.height - geo::kFitInset) / float(size.height));
  if (hasPreview() && image_ && !canZoomToFit()) {
    // Shown exactly over the photo.
    rx = double(float(image_->size().width) / float(size.width));
    ry = double(float(image_->size().height) / float(size.height));
  }
  // A photo that fits on both sides is shown at 1 and not enlarged. A preview has no such limit:
  // laid over a photo 3000 wide, a preview 1500 wide gets the ratio 2.
  double scale = (rx >= 1.0 && ry >= 1.0 && !hasPreview()) ? 1.0 : std::min(rx, ry);
  setScale(scale);
  Size displayed{std::round(size.width * scale), std::round(size.height * scale)};
  Rect frame = geo::centredFrame(centreOf(area), displayed);
  autoCenterEnabled_ = true;
  // No move means no transaction whose end could be awaited, so the completion is called directly.
  if (frame == untransformedFrame(activeLayer_))
    completion();
  else
    handleLayerZoomSetAnimatedWithFrameCompletionBlock(animated, frame, std::move(completion));
}

// Moves activeLayer_, which the caller must have set, and usually the scale with it. The frame is
// the untransformed one.
void QVImageView::handleLayerZoomSetAnimated(bool animated, const Rect& frame) {
  if (!activeLayer_) return;
  std::weak_ptr<bool> alive = alive_;
  openTransaction(animated ? kMoveDuration : 0);
  Transaction::setCompletionBlock([this, alive] {
    if (auto a = alive.lock(); !a || !*a) return;
    // leaveCompareMode sets 6 and the zoom-out methods set 0. Both become 7 here, but only 0 also
    // checks whether the photo has left the view.
    if (operation_ == 6) {
      operation_ = 7;
    } else if (operation_ == 0) {
      // The value changes before the check because moveImageInContent can start another move
      // through this same method. That move's block then finds 7 and does not recentre again.
      operation_ = 7;
      moveImageInContent();
    }
    rebuildCursorRects();
  });
  // Outside compare mode the photo sits behind the preview and takes the same frame, so the two
  // stay aligned. In compare mode they have separate places and move one at a time.
  bool followPhoto = !compareMode_ && activeLayer_ == previewLayer_.get();
  if (animated) {
    animateToFrame(*activeLayer_, frame, kMoveDuration, "frame");
    if (followPhoto) animateToFrame(*imageLayer_, frame, kMoveDuration, "frame");
  } else {
    activeLayer_->setFrame(frame);
    if (followPhoto) imageLayer_->setFrame(frame);
  }
  Transaction::commit();
  // The photo moved under the crop frame: the size fields tell what the frame holds now.
  if (cropOn_) updateCropFields();
}

// Like handleLayerZoomSetAnimated, but runs the caller's completion in place of the operation_
// steps. The completion runs at once when there is no active layer, and is dropped if the view has
// been destroyed by then.
void QVImageView::handleLayerZoomSetAnimatedWithFrameCompletionBlock(
    bool animated, const Rect& frame, std::function<void()> completion) {
  if (!activeLayer_) {
    completion();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  openTransaction(animated ? kMoveWithCompletionDuration : 0);
  Transaction::setCompletionBlock([alive, completion = std::move(completion)] {
    if (auto a = alive.lock(); a && *a) completion();
  });
  bool followPhoto = !compareMode_ && activeLayer_ == previewLayer_.get();
  if (animated) {
    animateToFrame(*activeLayer_, frame, kMoveWithCompletionDuration, "animation");
    if (followPhoto) animateToFrame(*imageLayer_, frame, kMoveWithCompletionDuration, "animation");
  } else {
    activeLayer_->setFrame(frame);
    if (followPhoto) imageLayer_->setFrame(frame);
  }
  Transaction::commit();
}

void QVImageView::moveImageInContent() {
  // The test is on the photo's centre, not its edges. In a view 800 wide at x 0, a centre at 820
  // brings the photo back, while one at 790 leaves it alone even if half the photo is outside.
  Point centre = imageLayer_->position();
  Rect view = frame();
  bool outsideX = centre.x < view.origin.x || centre.x > view.origin.x + view.size.width;
  bool outsideY = centre.y < view.origin.y || centre.y > view.origin.y + view.size.height;
  if (outsideX || outsideY) centerImageAnimated(true);
}

void QVImageView::zoomInAnimated(bool animated) {
  // An animated step is refused while an earlier animation still runs, so quick repeated commands
  // do not pile up. Steps without animation are let through.
  if (hasPreview() || (animated && imageLayer_->hasRunningAnimations())) return;
  double old = scale_;
  setScale(geo::zoomedInScale(scale_, geo::kZoomInStep));
  activeLayer_ = imageLayer_.get();
  Size displayed{correctedSize_.width * scale_, correctedSize_.height * scale_};
  // The new frame is built around the layer's current position, so the photo grows about its own
  // centre and not about the centre of the view.
  handleLayerZoomSetAnimated(animated, geo::centredFrame(imageLayer_->position(), displayed));
  if (old < 1.0 || scale_ < 1.0) imageLayer_->setNeedsDisplay();
}

void QVImageView::zoomOutAnimated(bool animated) {
  if (hasPreview() || !canZoomOut() || (animated && imageLayer_->hasRunningAnimations())) return;
  // The value 0 asks the move's completion block to bring the photo back if its centre lies
  // outside the view.
  operation_ = 0;
  double old = scale_;
  setScale(geo::zoomedOutScale(scale_, geo::kZoomOutStep));
  activeLayer_ = imageLayer_.get();
  Size displayed{correctedSize_.width * scale_, correctedSize_.height * scale_};
  handleLayerZoomSetAnimated(animated, geo::centredFrame(imageLayer_->position(), displayed));
  if (old < 1.0 || scale_ < 1.0) imageLayer_->setNeedsDisplay();
}

void QVImageView::zoomInAnimatedFactor(bool animated, double factor) {
  Size side = untransformedFrame(imageLayer_.get()).size;
  // The limit is on the longer displayed side, not on the scale, so a small photo can be zoomed to
  // a higher scale than a large one.
  if (hasPreview() || std::max(side.width, side.height) > geo::kMaxZoomInSide) return;
  double old = scale_;
  setScale(geo::zoomedInScale(scale_, factor));
  activeLayer_ = imageLayer_.get();
  Size displayed{correctedSize_.width * scale_, correctedSize_.height * scale_};
  handleLayerZoomSetAnimated(animated, geo::centredFrame(imageLayer_->position(), displayed));
  // Factor steps can come in quick succession from a pinch, so the redraw is put off. It is
  // skipped when both the old and the new scale are at least 1.
  if (old < 1.0 || scale_ < 1.0) delayedSetNeedDisplayForImageLayer();
}

void QVImageView::zoomOutAnimatedFactor(bool animated, double factor) {
  // Besides the usual limits, a zero or negative factor is refused, since the scale is divided by
  // it. With a factor of 1.25, a scale of 0.8 becomes 0.64.
  if (hasPreview() || !canZoomOut() || factor <= 0) return;
  operation_ = 0;
  double old = scale_;
  setScale(scale_ / factor);
  activeLayer_ = imageLayer_.get();
  Size displayed{correctedSize_.width * scale_, correctedSize_.height * scale_};
  handleLayerZoomSetAnimated(animated, geo::centredFrame(imageLayer_->position(), displayed));
  if (old < 1.0 || scale_ < 1.0) delayedSetNeedDisplayForImageLayer();
}

void QVImageView::zoomToActualSizeAnimated(bool animated) {
  if (hasPreview()) return;
  // With 2 the completion block does no recentring; the frame below is already centred in the
  // visible area.
  operation_ = 2;
  setScale(1.0);
  activeLayer_ = imageLayer_.get();
  handleLayerZoomSetAnimated(animated,
                             geo::centredFrame(centreOf(extraVisibleRect()), correctedSize_));
  imageLayer_->setNeedsDisplay();
}

void QVImageView::centerImageAnimated(bool animated) {
  autoCenterEnabled_ = true;
  Size imageSize = image_ ? image_->size() : Size{};
  Size displayed{imageSize.width * scale_, imageSize.height * scale_};
  Rect now = bounds();
  // Half the growth of the view since previousBounds_ is the shift that keeps the photo centred.
  // From 800 x 600 to 1000 x 700, dx is 100 and dy is 50.
  double dx = double(float(now.size.width - previousBounds_.size.width) / 2.0f);
  double dy = double(float(now.size.height - previousBounds_.size.height) / 2.0f);
  Point position = imageLayer_->position();
  activeLayer_ = imageLayer_.get();
  // The signs differ because resizing has already acted on y: the flexible bottom margin moved the
  // layer up by the full 100, so 50 is taken back, while x did not move and gets its 100 added.
  handleLayerZoomSetAnimated(animated, Rect(position.x + dx - displayed.width / 2,
                                            position.y - dy - displayed.height / 2, displayed.width,
                                            displayed.height));
}

void QVImageView::delayedSetNeedDisplayForImageLayer() {
  // Cancelling the pending request before making a new one restarts the wait, so a run of zoom
  // steps ends in one redraw 0.1 seconds after the last step.
  appkit::cancelPrevious(*this, "delayedImageRedraw");
  appkit::performAfter(*this, "delayedImageRedraw", 0.1,
                       [this] { imageLayer_->setNeedsDisplay(); });
}

void QVImageView::scrollFromEvent(const appkit::Event& event) {
  if (hasPreview()) return;
  if (event.deltaX() == 0 && event.deltaY() == 0) return;
  Point origin =
      geo::pannedOrigin(untransformedFrame(imageLayer_.get()), event.deltaX(), event.deltaY(),
                        event.isDirectionInvertedFromDevice(), frame(), bottomPanelHeight());
  // Without implicit animation the photo keeps up with the scroll events instead of gliding after
  // them. Only the origin changes; the size is taken from the current bounds.
  openTransaction(0);
  imageLayer_->setFrame(Rect(origin, imageLayer_->bounds().size));
  Transaction::commit();
}

void QVImageView::beginGestureWithEvent(const appkit::Event&) {
  gesture_ = true;
}

void QVImageView::endGestureWithEvent(const appkit::Event&) {
  validateCropButton();
  if (!cropOn_ && rotationGesture_ && delegate_) delegate_->finalizeRotationGesture();
  gesture_ = rotationGesture_ = zoomGesture_ = false;
}

void QVImageView::magnifyWithEvent(const appkit::Event& event) {
  // Pinch and rotation exclude each other: whichever sets its flag first blocks the other until
  // endGestureWithEvent clears both.
  if (event.type() != appkit::EventType::Magnify || rotationGesture_) return;
  zoomGesture_ = true;
  double magnification = event.magnification();
  // Tiny pinches are ignored, though they still mark the gesture as a zoom. Beyond that only the
  // sign counts: 0.02 and 0.3 give the same step.
  if (std::abs(magnification) < 0.01) return;
  if (magnification > 0)
    zoomInAnimatedFactor(false, geo::kPinchStep);
  else
    zoomOutAnimatedFactor(false, geo::kPinchStep);
  validateCropButton();
}

// ---- rotation and flips ---------------------------------------------------------------------

QVImageView::ImagePtr QVImageView::rotatedImage(const ImagePtr& image, double degrees) {
  // Returning the same pointer means nothing was rotated, also when rendering fails further down.
  // Callers compare pointers to decide whether to replace the photo.
  if (!image || degrees == 0) return image;
  graphics::ImageRef bitmap = image->CGImage();
  if (!bitmap) return image;
  auto source = coreimage::CIImage::imageWithCGImage(bitmap);
  auto transform = geo::rotationRenderTransform(bitmap->width(), bitmap->height(), degrees);
  auto rotated = source->imageByApplyingTransform(transform);
  // A rotated picture generally has fractional edges, so its extent is widened to whole pixels.
  // The new image takes its size from the rendered bitmap, not from the input.
  Rect extent = rotated->extent().integral();
  auto output = coreimage::CIContext().createCGImage(rotated, extent, bitmap->layout());
  if (!output) return image;
  return graphics::NSImage::imageWithCGImage(
      output, Size{double(output->width()), double(output->height())});
}

double QVImageView::rotationAngle() const {
  return geo::rotationAngleDegrees(rotationAngle_);
}

double QVImageView::currentValidatedRotationDegree() const {
  return getValidatedRotationDegree(rotationAngle());
}

double QVImageView::getValidatedRotationDegree(double degrees) {
  return geo::validatedRotationDegree(degrees);
}

void QVImageView::spinImageLayer(double fromRadians, double toRadians, double duration,
                                 bool easeInEaseOut) {
  auto spin = fromTo("transform.rotation", double(float(fromRadians)), double(float(toRadians)));
  spin->setDelegate(this);
  spin->setDuration(duration);
  // The layer's own transform is not changed, so the spin is held at its end angle until
  // animationDidStop swaps in a fresh layer. Without the hold, the old picture would snap back
  // unrotated.
  spin->setRemovedOnCompletion(false);
  spin->setFillMode(appkit::FillMode::Forwards);
  spin->setTimingFunction(easeInEaseOut
                              ? ::easeInEaseOut()
                              : appkit::TimingFunction(appkit::TimingFunction::Name::Linear));
  imageLayer_->addAnimation(*spin, kSpinKey);
}

void QVImageView::setRotationAngle(double degrees, Point, bool) {
  haveChanges_ = true;
  // Counts spins in progress. animationDidStop counts down, and the final fit waits until the
  // count is 0, so several quick turns end in one fit.
  ++rotationCount_;
  spinImageLayer(-rotationAngle() / 180 * M_PI, degrees / 180 * M_PI, 0.2, true);
  auto rotated = rotatedImage(image_, degrees);
  // The bitmap is already the turned one while the old layer still spins its earlier drawing. No
  // redraw is requested here, because turned pixels on a spinning layer would show the rotation
  // twice.
  if (rotated != image_) replacePhotoBitmap(rotated);
}

void QVImageView::applyRotationByAngle(double degrees) {
  ++rotationCount_;
  // The start angle comes from rotationAngle_, so the spin has to be set up before that field is
  // cleared below.
  spinImageLayer(-(rotationAngle() / 180 * M_PI), -(degrees / 180 * M_PI), 0.1, false);
  auto rotated = rotatedImage(image_, degrees);
  if (rotated != image_) replacePhotoBitmap(rotated);
  // The rotation is now part of the pixels, so the free angle starts again from zero.
  rotationAngle_ = 0;
}

void QVImageView::animationDidStop(const appkit::Animation& animation, bool finished) {
  auto* basic = dynamic_cast<const appkit::BasicAnimation*>(&animation);
  // The key path tells the end of a fade from the end of a spin. A fade does not touch the spin
  // count.
  if (basic && basic->keyPath() == "opacity") {
    if (previewLayer_) previewLayer_->setOpacity(1.0);
    if (animationLayer_) {
      animationLayer_->removeFromSuperlayer();
      animationLayer_.reset();
    }
    return;
  }
  if (rotationCount_ > 0) --rotationCount_;
  // A spin replaced by the next one: the photo layer must stay in the tree to run it.
  if (!finished) return;
  Point centre = imageLayer_->position();
  Size imageSize = image_ ? image_->size() : Size{};
  // image_ is already the turned picture here, so the size follows it at the old scale. A 3000 x
  // 2000 photo at 0.2 that was turned by 90 degrees goes from 600 x 400 to 400 x 600 about the
  // same centre.
  Size displayed{imageSize.width * scale_, imageSize.height * scale_};
  bool wasActive = activeLayer_ == imageLayer_.get();
  // The spun layer may still be inside its own animation callback: keep it alive.
  LayerPtr old = imageLayer_;
  old->removeFromSuperlayer();
  old->setDelegate(nullptr);
  imageLayer_.reset();
  // A fresh layer has neither the held spin nor a transform, so the turned bitmap appears upright
  // at the moment the old layer goes.
  createImageLayer();
  // createImageLayer may have put the new layer on top of the preview, so it is inserted again
  // below it.
  if (previewLayer_) // stay behind the preview
    layer()->insertSublayerBelow(imageLayer_, previewLayer_.get());
  if (wasActive) activeLayer_ = imageLayer_.get();
  imageLayer_->setFrame(geo::centredFrame(centre, displayed));
  imageLayer_->setNeedsDisplay();
  if (rotationCount_ == 0) {
    appkit::cancelPrevious(*this, "zoom");
    // The fit is queued rather than called inside the animation callback. zoom checks the count
    // again because another spin may start before it runs.
    appkit::performAfter(*this, "zoom", 0, [this] { zoom(); });
  }
}

void QVImageView::zoom() {
  if (rotationCount_ != 0) return;
  zoomToFitAnimated(true);
  commitChangesAnimated(true);
}

void QVImageView::rotate(double radians) {
  rotationAngle_ = geo::wrappedFreeRotation(radians);
  openTransaction(0);
  // The transform is rebuilt from the angle and both flip flags rather than added to, so repeated
  // small turns do not accumulate rounding in the matrix, and flips survive.
  imageLayer_->setAffineTransform(
      geo::freeRotationTransform(rotationAngle_, flippedVertically_, flippedHorizontally_));
  Transaction::commit();
}

void QVImageView::rotateWithEvent(const appkit::Event& event) {
  if (event.type() != appkit::EventType::Rotate || zoomGesture_ || !cropOn_) return;
  rotationGesture_ = true;
  // The event's value is divided by 40 and added in radians: a rotation of 4 turns the photo by
  // 0.1 radians. rotate then wraps the sum.
  rotate(double(float(rotationAngle_) + float(event.rotation()) / 40.0f));
  validateCropButton();
  if (cropOn_) foundation::NotificationCenter::defaultCenter().post(kAngleDegreesChanged);
}

void QVImageView::flipHorizontalAnimated(bool) {
  flippedHorizontally_ = !flippedHorizontally_;
  openTransaction(0);
  // Scaling the current transform by -1 keeps the rotation in place, and a second flip undoes the
  // first. The flag is kept as well because rotate builds its transform from the flags.
  imageLayer_->setAffineTransform(imageLayer_->affineTransform().scaled(-1, 1));
  Transaction::commit();
  haveChanges_ = true;
  validateCropButton();
  imageLayer_->setNeedsDisplay();
}

void QVImageView::flipVerticalAnimated(bool) {
  // Both flips can be on together; each has its own flag and its own axis.
  flippedVertically_ = !flippedVertically_;
  openTransaction(0);
  imageLayer_->setAffineTransform(imageLayer_->affineTransform().scaled(1, -1));
  Transaction::commit();
  haveChanges_ = true;
  validateCropButton();
  imageLayer_->setNeedsDisplay();
}

void QVImageView::cancelChangesForRotationTab() {
  flippedHorizontally_ = flippedVertically_ = haveChanges_ = false;
}

// ---- compare --------------------------------------------------------------------------------

bool QVImageView::readyToEnterCompareMode() const {
  return previewImage_ && previewLayer_ && previewImage_ != image_;
}

void QVImageView::enterCompareMode() {
  // The mode is set before the fit because extraVisibleRect and the move methods read it to
  // reserve the bottom panel and to place the two layers apart.
  compareMode_ = true;
  imageLayer_->setHidden(false);
  imageLayer_->setNeedsDisplay();
  fitCompareModeAnimated(true);
  autoCenterEnabled_ = false;
  rebuildCursorRects();
}

void QVImageView::leaveCompareMode() {
  if (!compareMode_) return;
  // The 6 must be set before the fit so that the move's completion block finds it. compareMode_
  // must be cleared before it too, or zoomToFitAnimated would lay out the compare view again.
  operation_ = 6;
  compareMode_ = false;
  zoomToFitAnimated(true);
  if (previewLayer_) previewLayer_->setNeedsDisplay();
  rebuildCursorRects();
}

void QVImageView::fitCompareLayerToHalf(Layer& layer, const Rect& frame, bool animated) {
  // A compare frame is for an unrotated picture, so a leftover turn or flip is dropped without
  // animation, and the angle is reset to match the transform.
  if (!layer.affineTransform().isIdentity()) {
    openTransaction(0);
    layer.setAffineTransform(appkit::AffineTransform::identity());
    Transaction::commit();
    rotationAngle_ = 0;
  }
  activeLayer_ = &layer;
  handleLayerZoomSetAnimated(animated, frame);
}

void QVImageView::fitCompareModeAnimated(bool animated) {
  Rect area = extraVisibleRect();
  Size photo = correctedSize_;
  if (photo.width > 0 && photo.height > 0) {
    double scale = geo::comparePhotoScale(area, photo);
    setScale(scale);
    fitCompareLayerToHalf(
        *imageLayer_, geo::compareFrame(area, false, {photo.width * scale, photo.height * scale}),
        animated);
  }
  Size preview = correctedPreviewSize_;
  if (previewLayer_ && preview.width > 0 && preview.height > 0) {
    double scale = geo::comparePreviewScale(area, photo, preview);
    // The scale is set a second time, for the preview. When both pictures are laid out, scale_ and
    // activeLayer_ therefore end up as the preview's, not the photo's.
    setScale(scale);
    fitCompareLayerToHalf(
        *previewLayer_,
        geo::compareFrame(area, true, {preview.width * scale, preview.height * scale}), animated);
  }
}

void QVImageView::showQuickCompare(bool show) {
  // The photo is raised over its siblings by depth alone. The sublayer order is untouched, so
  // going back to 0 restores the normal stacking.
  imageLayer_->setZPosition(show ? 100000 : 0);
}
