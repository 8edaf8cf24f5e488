// The canvas's mouse, wheel, cursor and drop handling: panning the photo, placing an
// effect centre, the double-click action, the background pop-up and the crop frame drags.
#include "canvas/QVImageView.h"

#include "platform/appkit/Event.h"
#include "platform/appkit/Transaction.h"
#include "platform/foundation/UserDefaults.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include <algorithm>
#include <cctype>

using appkit::Cursor;
using appkit::Point;
using appkit::Rect;
namespace crop = CropGeometry;

namespace {

std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// Exact comparison is enough: the marker tested is the literal {0, 0} that handleCropMouseDown
// stores to send a drag on to the photo.
bool isZero(Point point) {
  return point.x == 0 && point.y == 0;
}

} // namespace

bool QVImageView::needsToShowOpenHand() const {
  return !previewImage_ && !compareMode_ && image_;
}

bool QVImageView::wantsCrosshair() const {
  return dataSource_ && dataSource_->needsToShowCrosshairCursor();
}

void QVImageView::forceCustomCursorSet() {
  forceCustomCursor_ = true;
  rebuildCursorRects();
}

void QVImageView::mouseEntered(const appkit::Event&) {
  if (!disabled_) rebuildCursorRects();
}

void QVImageView::resetCursorRects() {
  if (disabled_) return;
  if (needsToShowOpenHand())
    addCursorRect(
        crop::openHandRect(imageLayer_->frame(), visibleRect(), cropOn_, bottomPanelHeight()),
        Cursor::openHandCursor());
  if ((hasPreview() && wantsCrosshair()) || forceCustomCursor_)
    addCursorRect(previewLayer_ ? previewLayer_->frame() : Rect{}, crosshairCursor_);
  // Opposite corners share a cursor, since they resize along the same diagonal;
  // handleCropMouseDown pairs them the same way.
  if (cropOn_) {
    addCursorRect(ltCornerRect(), cropLeftCursor_);
    addCursorRect(rtCornerRect(), cropRightCursor_);
    addCursorRect(rbCornerRect(), cropLeftCursor_);
    addCursorRect(lbCornerRect(), cropRightCursor_);
  }
}

// ---- mouse down -----------------------------------------------------------------------------

void QVImageView::mouseDown(const appkit::Event& event) {
  if (disabled_) return;
  // The second press of a double click returns before the drag state is stored, so clickPoint_ and
  // the start points still hold the first press's values.
  if (event.clickCount() == 2) {
    handleDoubleClick();
    return;
  }
  // Both values are stored first: placeEffectCentre and the corner test read clickPoint_, and
  // draggedPosition measures the whole drag from the pair.
  clickPoint_ = event.locationInView(*this);
  dragStartOrigin_ = bounds().origin;
  // Frames below are read without the photo's pending turn (photoFrame()).
  placeEffectCentre();
  if (cropOn_)
    handleCropMouseDown();
  else
    handleMouseDownWithoutCrop(event);
}

// Acts on the stored preference, compared without regard to case; a string that matches neither
// action does nothing. The post-process delegate gets the string in its stored spelling.
void QVImageView::handleDoubleClick() {
  const std::string action =
      foundation::UserDefaults::standardUserDefaults().stringForKey(kDoubleClickActionKey);
  const std::string lower = lowercased(action);
  bool fit = lower == "image fit to screen";
  if (lower == "hide bottom menu") {
    const long tool = delegate_ ? delegate_->currentMainTool() : 0;
    // The menu action applies only with no tool or the preview tool open; with crop (2), for
    // instance, the double click fits the photo instead. Without a delegate the tool counts as 0.
    if (tool == 0 || tool == 4) {
      if (postProcessDelegate_) postProcessDelegate_->previewDoubleClickedWithActionString(action);
    } else {
      fit = true;
    }
  }
  if (fit) {
    zoomToFitAnimated(true);
    commitChangesAnimated(false);
  }
}

// The cursor shown is part of the condition: a press counts as an effect centre only while the
// crosshair is current, so one made under a hand or arrow places nothing.
void QVImageView::placeEffectCentre() {
  if (!hasPreview() || !previewLayer_ || !wantsCrosshair() ||
      Cursor::currentCursor() != crosshairCursor_)
    return;
  Point inPreview = previewLayer_->convertPointFromLayer(clickPoint_, nullptr);
  if (postProcessDelegate_)
    postProcessDelegate_->previewClickedAtPoint(inPreview, previewLayer_->frame());
}

// Selects the coming drag by what it stores: a corner index with that corner's position resizes,
// kNoCorner with the frame's origin moves the frame, and a zero startCropPoint_ makes mouseDragged
// pan the photo.
void QVImageView::handleCropMouseDown() {
  startCropPoint_ = cropFrame_.origin;
  draggedCorner_ = kNoCorner;
  (needsToShowOpenHand() ? Cursor::closedHandCursor() : Cursor::arrowCursor())->set();
  const int corner = crop::hitCorner(corners_, clickPoint_);
  if (corner >= 0) {
    const bool left = corner == crop::lt || corner == crop::rb;
    activeCropCursor_ = left ? cropLeftCursor_ : cropRightCursor_;
    activeCropCursor_->set();
    draggedCorner_ = corner;
    startCropPoint_ = corners_[size_t(corner)];
  } else if (!cropFrame_.contains(clickPoint_)) {
    // Outside the frame the drag pans the photo.
    setAutoCenterEnabled(false);
    startCropPoint_ = {0, 0};
    startDragPoint_ = photoFrame().origin;
  }
}

bool QVImageView::handleMouseDownWithoutCrop(const appkit::Event& event) {
  setAutoCenterEnabled(false);
  if (event.modifierFlags() & appkit::CommandKeyMask) {
    if (hasPreview()) return false;
    centerImageAnimated(true);
  }
  // Read after the centring, so a following drag starts from the frame that photoFrame() reports
  // then.
  startDragPoint_ = photoFrame().origin;
  if (needsToShowOpenHand() && Cursor::currentCursor() == Cursor::openHandCursor())
    Cursor::closedHandCursor()->set();
  else if (!wantsCrosshair())
    Cursor::arrowCursor()->set();
  return true;
}

// ---- dragging -------------------------------------------------------------------------------

Point QVImageView::draggedPosition(Point stored, Point location) const {
  // Offsets the stored point by the pointer's travel since the press, less the bounds origin at
  // that time. With stored (100, 50), a press at (10, 10), the pointer at (30, 15) and a zero
  // origin, the result is (120, 55). Measuring from the press, not from the last event, keeps
  // clamping from adding up over a drag.
  return {stored.x - (clickPoint_.x - location.x + dragStartOrigin_.x),
          stored.y - (clickPoint_.y - location.y + dragStartOrigin_.y)};
}

void QVImageView::mouseDragged(const appkit::Event& event) {
  if (disabled_) return;
  const Point location = event.locationInView(*this);
  if (cropOn_) cropChangedByUser_ = true;
  if (cropOn_ && !isZero(startCropPoint_)) {
    if (draggedCorner_ != kNoCorner)
      dragCorner(location);
    else
      dragCropFrame(location);
    cropLayer()->setNeedsDisplay();
    updateCropFields();
    validateCropButton();
    return;
  }
  panPhoto(location);
}

// The order matters: moveCorner works from the clamped pointer, the size and proportion limits are
// applied to the cropFrame_ it leaves, and the fit to the photo comes last so that no later step
// can push the frame off it.
void QVImageView::dragCorner(Point location) {
  if (activeCropCursor_) activeCropCursor_->set();
  const auto corner = crop::Corner(draggedCorner_);
  const Point target = crop::clampedCornerPoint(draggedPosition(startCropPoint_, location), frame(),
                                                bottomPanelHeight());
  moveCorner(corner, target);
  const Rect limited = crop::draggedFrameWithinLimits(cropFrame_, corner, scale_, largestCropSide_,
                                                      proportionIndex_, proportionAspect_);
  // The frame stays on the photo: what lies beside it would not be cut, and the size
  // fields would promise more than the crop gives.
  setCropFrame(crop::frameKeptOnPhoto(limited, corner, imageLayer_->frame(), proportionIndex_,
                                      proportionAspect_));
}

// Clamps the origin to the view first and to the photo second; the size is passed on unchanged, so
// moving never resizes the frame.
void QVImageView::dragCropFrame(Point location) {
  const Point origin =
      crop::clampedOrigin(draggedPosition(startCropPoint_, location), cropFrame_.size, frame(),
                          bottomPanelHeight(), crop::kFrameKeepVisible);
  setCropFrame(Rect(crop::originKeptOnPhoto(origin, cropFrame_.size, imageLayer_->frame()),
                    cropFrame_.size));
}

void QVImageView::panPhoto(Point location) {
  if (hasPreview()) return;
  const Rect shown = photoFrame();
  Point origin = crop::clampedOrigin(draggedPosition(startDragPoint_, location), shown.size,
                                     frame(), bottomPanelHeight(), crop::kPhotoKeepVisible);
  // The photo stays under the crop frame: what lies beside it would not be cut.
  if (cropOn_ && isPhotoUnturned())
    origin = crop::photoOriginCoveringFrame(origin, shown.size, cropFrame_);
  // A layer would otherwise animate to its new frame, and the photo would trail behind the
  // pointer.
  appkit::Transaction::begin();
  appkit::Transaction::setAnimationDuration(0);
  appkit::Transaction::setDisableActions(true);
  // The frame is placed as if untransformed, so a pending turn stays on top.
  imageLayer_->setFrame(Rect(origin, shown.size));
  appkit::Transaction::commit();
  if (Rect(origin, shown.size).contains(location)) Cursor::closedHandCursor()->set();
  if (cropOn_) updateCropFields();
  validateCropButton();
}

// ---- mouse up, right click, wheel -----------------------------------------------------------

void QVImageView::mouseUp(const appkit::Event& event) {
  if (disabled_) return;
  if (delegate_) delegate_->imageScaleDidChange(scale_, this);
  const Point location = event.locationInView(*this);
  if (needsToShowOpenHand() && imageLayer_->frame().contains(location))
    Cursor::openHandCursor()->set();
  else if (!wantsCrosshair())
    Cursor::arrowCursor()->set();
  // Comes after the hand and arrow choice to override it for this release; the reset keeps the
  // corner cursor from being carried into the next press.
  if (activeCropCursor_ && cropOn_) {
    activeCropCursor_->set();
    activeCropCursor_.reset();
  }
  rebuildCursorRects();
}

void QVImageView::rightMouseDown(const appkit::Event& event) {
  const Point location = event.locationInView(*this);
  appkit::Layer* target = hasPreview() && previewLayer_ ? previewLayer_.get() : imageLayer_.get();
  const Point inLayer = target->convertPointFromLayer(location, nullptr);
  if (!imageLayer_->bounds().contains(inLayer) && delegate_)
    delegate_->showBackgroundPopUpFromPoint(location, this);
}

void QVImageView::scrollWheel(const appkit::Event& event) {
  if (disabled_ || hasPreview()) return;
  const unsigned flags = event.modifierFlags();
  const bool option = flags & appkit::OptionKeyMask;
  if (!option && gesture_) {
    scrollFromEvent(event);
    validateCropButton();
    return;
  }
  // Precise deltas, as trackpads send, zoom only with Option held; otherwise each small event of a
  // swipe could become a zoom step.
  if (event.hasPreciseScrollingDeltas() && !option) return;
  // A plain wheel turn does nothing here; with a modifier the sign of deltaY alone decides, so 0.5
  // and 5 both give one zoom step in.
  if (flags & appkit::DeviceIndependentModifierFlagsMask) {
    if (event.deltaY() > 0)
      zoomInAnimated(true);
    else if (event.deltaY() < 0)
      zoomOutAnimated(true);
  }
  validateCropButton();
}

// ---- drag and drop --------------------------------------------------------------------------

bool QVImageView::delegateCanRead(const QMimeData& pasteboard) const {
  return delegate_ && delegate_->canReadDataFromPasteboard(pasteboard);
}

// Only copying is offered: a source that allows just a move is refused, even if its data is
// readable.
Qt::DropAction QVImageView::draggingEntered(const QMimeData& pasteboard,
                                            Qt::DropActions sourceMask) const {
  if (!delegateCanRead(pasteboard)) return Qt::IgnoreAction;
  return sourceMask.testFlag(Qt::CopyAction) ? Qt::CopyAction : Qt::IgnoreAction;
}

bool QVImageView::prepareForDragOperation(const QMimeData& pasteboard) const {
  return delegateCanRead(pasteboard);
}

bool QVImageView::performDragOperation(const QMimeData& pasteboard) {
  // Success of delegateCanRead proves that delegate_ is set, so the dereferences after it need no
  // check of their own.
  if (!delegateCanRead(pasteboard) || !delegate_->respondsToReadDataFromPasteboard()) return false;
  delegate_->readDataFromPasteboard(pasteboard);
  return true;
}

// Takes the move event type because QDragEnterEvent derives from it, so both handlers share the
// decision.
void QVImageView::acceptCopyOrIgnore(QDragMoveEvent* event) const {
  if (!event->mimeData() ||
      draggingEntered(*event->mimeData(), event->possibleActions()) != Qt::CopyAction) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void QVImageView::dragEnterEvent(QDragEnterEvent* event) {
  acceptCopyOrIgnore(event);
}

void QVImageView::dragMoveEvent(QDragMoveEvent* event) {
  acceptCopyOrIgnore(event);
}

void QVImageView::dropEvent(QDropEvent* event) {
  const QMimeData* data = event->mimeData();
  // Stops at the first refusal, so the data is read only when both checks pass; an ignored event
  // reports the drop as not taken.
  if (!data || !prepareForDragOperation(*data) || !performDragOperation(*data)) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}
