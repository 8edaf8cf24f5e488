#include "canvas/CIMicroPaintView.h"

#include "kit/QVScroller.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageLibrary.h"

#include <algorithm>
#include <cmath>

namespace canvas {

using appkit::Point;
using appkit::Rect;
using coreimage::CIFilter;
using coreimage::CIImage;
using coreimage::CIImageRef;

namespace {

constexpr double kReservedWidth = 309, kReservedHeight = 49, kEdgeMargin = 10;

CIImageRef scaledTo(const CIImageRef& image, const graphics::Size& size) {
  if (!image || image->extent().width() <= 0 || image->extent().height() <= 0) return image;
  const double sx = size.width / image->extent().width();
  const double sy = size.height / image->extent().height();
  if (sx == 1.0 && sy == 1.0) return image;
  return image->imageByApplyingTransform(graphics::AffineTransform::makeScale(sx, sy))
      ->imageByCroppingToRect({0, 0, size.width, size.height});
}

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
  originA_ = CIImage::imageWithCGImage(backgroundImage);
  originB_ = CIImage::imageWithCGImage(frontImage);
  const graphics::Size photo =
      frontImage ? graphics::Size{double(frontImage->width()), double(frontImage->height())}
                 : graphics::Size{};
  workingSize_ = MaskPainterGeometry::workingSize(photo);
  if (workingSize_ != photo && workingSize_.width > 0) {
    scaleFactorFromOriginal_ = photo.width / workingSize_.width;
    imageA_ = scaledTo(originA_, workingSize_);
    imageB_ = scaledTo(originB_, workingSize_);
  } else {
    imageA_ = originA_;
    imageB_ = originB_;
  }
  const Rect extent = imageA_ ? imageA_->extent() : Rect{0, 0, photo.width, photo.height};
  surface_ = std::make_unique<MicroPaintMaskSurface>(extent);
  pixelizeFilter_ = CIFilter::filterWithName("CIPixellate");
  if (pixelizeFilter_) {
    pixelizeFilter_->setValue("inputCenter", coreimage::CIVector{1, 1});
    pixelizeFilter_->setValue("inputScale", double(float(1.0 / scaleFactorFromOriginal_)));
  }
  validateMask();
}

CIMicroPaintView::~CIMicroPaintView() = default;

void CIMicroPaintView::setOwnerApplyMask(std::function<void(CIImageRef)> apply) {
  if (apply)
    surface_->setUndoTarget(this, std::move(apply));
  else
    surface_->setUndoTarget(this, [this](CIImageRef mask) { applyMask(mask); });
}

void CIMicroPaintView::applyInitialMask(const CIImageRef& mask) {
  auto* undo = surface_->undoManager();
  if (undo) undo->disableUndoRegistration();
  surface_->applyMask(mask);
  if (mask) surface_->setStartMask(surface_->mask());
  if (undo) undo->enableUndoRegistration();
  validateMask();
}

CIImageRef CIMicroPaintView::displayedImage() const {
  const CIImageRef& mask = surface_->mask();
  if (!imageA_ || !imageB_) return nullptr;
  if (!showMask_ || !mask) return blend(imageB_, imageA_, mask);
  auto red = CIImage::imageWithColor({1, 0, 0, 1})->imageByCroppingToRect(imageA_->extent());
  auto in = CIFilter::filterWithName("CISourceInCompositing");
  in->setValue("inputImage", mask);
  in->setValue("inputBackgroundImage", CIImage::imageWithColor({1, 1, 1, 0.8}));
  return blend(red, imageA_, in->outputImage());
}

void CIMicroPaintView::validateMask() {
  CIImageRef image = displayedImage();
  if (image && pixelizeFilter_) {
    pixelizeFilter_->setValue("inputImage", image);
    image = pixelizeFilter_->outputImage();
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
  const CIImageRef full = scaleFactorFromOriginal_ == 1.0
                              ? mask
                              : mask->imageByApplyingTransform(graphics::AffineTransform::makeScale(
                                    scaleFactorFromOriginal_, scaleFactorFromOriginal_));
  return blend(originB_, originA_, full);
}

// ---- brush size ------------------------------------------------------------------------

void CIMicroPaintView::requestBrushSize(double size) {
  if (toolbarBrushSize_)
    toolbarBrushSize_(size);
  else
    setBrushSize(size);
}

void CIMicroPaintView::setBrushSize(double size) {
  if (size == brushSize_) {
    isZoom_ = false;
    return;
  }
  if (MaskPainterGeometry::brushSizeCoversAPixel(size, scale())) {
    brushSize_ = size;
    if (!isZoom_) storedBrushSize_ = 0;
    resetCursorRects();
  } else if (scale() != size) {
    // The smallest size that still covers a working pixel.
    requestBrushSize(scale());
  }
  isZoom_ = false;
}

// ---- zoom and pan ----------------------------------------------------------------------

void CIMicroPaintView::setControlScrollers(kit::QVScroller* vertical, kit::QVScroller* horizontal,
                                           appkit::View* square) {
  vScroller_ = vertical;
  hScroller_ = horizontal;
  scrollerSquare_ = square;
  for (appkit::View* view : {(appkit::View*)vertical, (appkit::View*)horizontal, square})
    if (view) view->setHidden(true);
}

Rect CIMicroPaintView::realFrame() const {
  return realFrame_.size.width == 0 && realFrame_.size.height == 0 ? frame() : realFrame_;
}

Rect CIMicroPaintView::validateFrame(const Rect& pictureRect) {
  Rect r{std::round(float(pictureRect.origin.x)), std::round(float(pictureRect.origin.y)),
         std::round(float(pictureRect.size.width)), std::round(float(pictureRect.size.height))};
  realFrame_ = r;
  Rect visible = r;
  if (visible.origin.x < 0) visible.size.width += visible.origin.x, visible.origin.x = 0;
  if (visible.origin.y < 0) visible.size.height += visible.origin.y, visible.origin.y = 0;
  if (const appkit::View* parent = superview()) {
    const auto size = parent->frame().size;
    visible.size.width =
        std::min(visible.size.width, size.width - kReservedWidth - visible.origin.x);
    visible.size.height =
        std::min(visible.size.height, size.height - kReservedHeight - visible.origin.y);
  }
  visible.size.width = std::max(0.0, visible.size.width);
  visible.size.height = std::max(0.0, visible.size.height);
  return visible;
}

void CIMicroPaintView::setPictureRect(const Rect& rect) {
  setFrame(validateFrame(rect));
  setNeedsDisplay();
}

void CIMicroPaintView::zoomIn() {
  const double newScale = scale() * kZoomStep;
  while (brushSize_ / newScale < 1.0) {
    const double ratio = brushSize_ / newScale;
    if (storedBrushSize_ == 0) storedBrushSize_ = brushSize_;
    isZoom_ = true;
    requestBrushSize(newScale);
    if (!(brushSize_ / newScale > ratio)) return;
  }
  const Rect picture = realFrame();
  const graphics::Size size{std::round(workingSize_.width * newScale),
                            std::round(workingSize_.height * newScale)};
  setScale(newScale);
  const Point centre{frame().midX(), frame().midY()};
  const auto axis = [](double mid, double origin, double oldLength, double newLength) {
    const double c = mid - origin;
    return std::round(mid - newLength / 2) + newLength / 2 - newLength * c / oldLength;
  };
  setPictureRect({axis(centre.x, picture.origin.x, picture.size.width, size.width),
                  axis(centre.y, picture.origin.y, picture.size.height, size.height), size.width,
                  size.height});
}

void CIMicroPaintView::zoomOut() {
  const double newScale = scale() / kZoomStep;
  const graphics::Size size{std::round(workingSize_.width * newScale),
                            std::round(workingSize_.height * newScale)};
  if (size.width <= kSmallestZoomedSide || size.height <= kSmallestZoomedSide) return;
  const Rect picture = realFrame();
  const Point centre{frame().midX(), frame().midY()};
  const auto axis = [](double mid, double origin, double oldLength, double newLength) {
    const double c = mid - origin;
    return std::round(mid - newLength / 2) + newLength / 2 - newLength * c / oldLength;
  };
  setPictureRect({axis(centre.x, picture.origin.x, picture.size.width, size.width),
                  axis(centre.y, picture.origin.y, picture.size.height, size.height), size.width,
                  size.height});
  setScale(newScale);
  if (storedBrushSize_ != 0) {
    isZoom_ = true;
    if (newScale > storedBrushSize_)
      requestBrushSize(newScale);
    else {
      const double stored = storedBrushSize_;
      storedBrushSize_ = 0;
      requestBrushSize(stored);
    }
  }
}

void CIMicroPaintView::zoomToFitRect(const Rect& rect) {
  Rect target = rect;
  if (target.size.width == 0 && target.size.height == 0 && superview()) {
    const auto f = superview()->frame();
    target = {15, 15, f.size.width - 339, f.size.height - 79};
  }
  double fit = 1.0;
  if (workingSize_.width > target.size.width || workingSize_.height > target.size.height)
    fit = std::min(float(target.size.width / workingSize_.width),
                   float(target.size.height / workingSize_.height));
  setScale(fit);
  const graphics::Size size{std::round(workingSize_.width * fit),
                            std::round(workingSize_.height * fit)};
  setPictureRect({std::round(target.midX() - size.width / 2),
                  std::round(target.midY() - size.height / 2), size.width, size.height});
}

// ---- events ----------------------------------------------------------------------------

Point CIMicroPaintView::imagePoint(Point viewPoint) const {
  const Rect picture = realFrame();
  const double s = scale() > 0 ? scale() : 1.0;
  return {(viewPoint.x + frame().origin.x - picture.origin.x) / s,
          (viewPoint.y + frame().origin.y - picture.origin.y) / s};
}

void CIMicroPaintView::pan(Point viewPoint) {
  const Point pointer{viewPoint.x + frame().origin.x, viewPoint.y + frame().origin.y};
  const Rect picture = realFrame();
  double x = pointer.x - startPoint_.x, y = pointer.y - startPoint_.y;
  graphics::Size a{picture.size.width, picture.size.height};
  if (superview())
    a = {superview()->frame().size.width - kReservedWidth,
         superview()->frame().size.height - kReservedHeight};
  const bool hVisible = hScroller_ && !hScroller_->isHidden();
  const bool vVisible = vScroller_ && !vScroller_->isHidden();
  if (hVisible) {
    x = std::min(x, kEdgeMargin);
    const double v = vVisible ? vScroller_->frame().size.width - 3 : 0;
    if (x + picture.size.width < a.width - kEdgeMargin - v)
      x = a.width - kEdgeMargin - v - picture.size.width;
  } else {
    x = picture.origin.x;
  }
  if (vVisible) {
    const double top = hVisible ? hScroller_->frame().size.height - 3 + kEdgeMargin : kEdgeMargin;
    y = std::min(y, top);
    if (y + picture.size.height < a.height - kEdgeMargin)
      y = a.height - kEdgeMargin - picture.size.height;
  } else {
    y = picture.origin.y;
  }
  setPictureRect({x, y, picture.size.width, picture.size.height});
}

void CIMicroPaintView::mouseDown(const appkit::Event& event) {
  const Point point = convertPointFromView(event.locationInWindow(), nullptr);
  if (moveImage_ || moveImageUsingSpace_) {
    if (event.clickCount() == 2) return zoomToFitRect({});
    dragged_ = true;
    const Rect picture = realFrame();
    startPoint_ = {point.x + frame().origin.x - picture.origin.x,
                   point.y + frame().origin.y - picture.origin.y};
    pan(point);
    return;
  }
  dragged_ = false;
  surface_->beginStroke(eraseMask_);
  mouseDragged(event);
}

void CIMicroPaintView::mouseDragged(const appkit::Event& event) {
  const Point point = convertPointFromView(event.locationInWindow(), nullptr);
  if (moveImage_ || moveImageUsingSpace_) {
    if (!dragged_) return mouseDown(event);
    return pan(point);
  }
  if (!surface_->isStroking()) return mouseDown(event);
  const auto stroke = surface_->strokeTo(imagePoint(point), brushSize_, scale(),
                                         float(event.pressure()), brushSoftness_, brushOpacity_);
  if (stroke.drew) {
    additionalDrawingCursorWithDiametr(event.pressure() * brushSize_)->set();
    validateMask();
  }
}

void CIMicroPaintView::mouseUp(const appkit::Event&) {
  const bool wasStroking = surface_->isStroking();
  surface_->endStroke();
  dragged_ = false;
  if (wasStroking) currentBrushCursor()->set();
  validateMask();
}

void CIMicroPaintView::scrollWheel(const appkit::Event& event) {
  const bool option = event.modifierFlags() & appkit::OptionKeyMask;
  if (!option && event.hasPreciseScrollingDeltas()) return;
  if (event.deltaY() > 0)
    zoomIn();
  else if (event.deltaY() < 0)
    zoomOut();
}

void CIMicroPaintView::magnifyWithEvent(const appkit::Event& event) {
  const double m = event.magnification();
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
  return appkit::imageWithSize({size, size}, false, [=](appkit::GraphicsContext& g) {
    g.setLineWidth(1.5);
    g.setFillColor({1, 1, 1, 0.15});
    g.fillEllipse({1, 1, size - 2, size - 2});
    g.setStrokeColor({1, 1, 1, ringAlpha});
    g.strokeEllipse({1, 1, size - 2, size - 2});
    g.setStrokeColor({0, 0, 0, ringAlpha});
    g.strokeEllipse({2, 2, size - 4, size - 4});
    if (rounded > 20) {
      const double c = std::floor(rounded / 2);
      g.setFillColor({1, 1, 1, ringAlpha});
      if (!erase) g.fillRect({c - 1, c - 3, 3, 7});
      g.fillRect({c - 3, c - 1, 7, 3});
      g.setFillColor({0, 0, 0, ringAlpha});
      if (!erase) g.fillRect({c, c - 2, 1, 5});
      g.fillRect({c - 2, c, 5, 1});
    }
    const double hard = MaskPainterGeometry::hardnessDiameter(rounded, softness);
    if (hard > 2) {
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
  return appkit::Cursor::create(image, {brushSize_ / 2, brushSize_ / 2});
}

appkit::Cursor::Ref CIMicroPaintView::additionalDrawingCursorWithDiametr(double diameter) {
  const double d = std::round(float(std::max(8.0, diameter > 0 ? diameter : brushSize_)));
  const double hard = MaskPainterGeometry::hardnessDiameter(d, brushSoftness_);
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

void CIMicroPaintView::resetCursorRects() {
  discardCursorRects();
  addCursorRect({0, 0, bounds().size.width, bounds().size.height}, currentBrushCursor());
}

void CIMicroPaintView::mouseEntered(const appkit::Event&) {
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
