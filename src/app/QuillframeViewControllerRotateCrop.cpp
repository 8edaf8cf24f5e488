// The rotate tool (quarter turns, flips, the rotation gesture) and the crop tool
// (straightening, proportions and their lock, the pixel-size fields, apply), their panels,
// and the pop-over lists of crop proportions and window backgrounds.
#include "app/CropToolbarView.h"
#include "app/HistoryImage.h"
#include "app/QuillframeViewController.h"
#include "app/RotationView.h"

#include "canvas/QVImageView.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "kit/LXTextView.h"
#include "kit/LXView.h"
#include "kit/QVButton.h"
#include "kit/QVLXPopoverView.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/ViewAnimator.h"
#include "platform/coreimage/CIContext.h"
#include "platform/coreimage/CIImage.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/QVSLocalization.h"

#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using appkit::Point;
using appkit::Rect;
using appkit::Size;

namespace {

// Also the delay after which slideToolPanelOut hides its panel, so the hiding waits for the slide
// to end.
constexpr double kSlideDuration = 0.3;
constexpr double kPanelTopOffset = 140;
// Clicks closer together than this, in seconds, add to the rotation speed; a longer pause resets
// it.
constexpr double kRapidClickInterval = 0.1;
constexpr double kFlipBlockSeconds = 0.3;
constexpr double kProportionListDrop = 160;
constexpr int64_t kMaxCropResolution = 500000;
constexpr int64_t kFreeRow = 0;
constexpr int64_t kImageSizeRow = 1;
// The canvas number for "Image size". It lies after the numbers 1 to 7 that rows 2 to 8 map to.
constexpr int32_t kImageSizeConstrain = 8;
// These keys name delayed calls on the controller, so that a later action can cancel or restart
// exactly the one it means.
constexpr const char* kRemoveRotationViewKey = "removeRotationView";
constexpr const char* kRemoveCropToolbarViewKey = "removeCropToolbarView";
constexpr const char* kResetRotationSpeedKey = "resetRotationSpeed";
constexpr const char* kUnblockRotateControlsKey = "unblockRotateControls";

using services::localized;

foundation::UserDefaults& defaults() {
  return foundation::UserDefaults::standardUserDefaults();
}

// Holds the replacement for the modal question. While the function is empty,
// askApplyTransformChanges shows the real message box.
std::function<int()>& transformChangesPrompt() {
  static std::function<int()> prompt;
  return prompt;
}

// The modal question asked before leaving the crop tool with changes: 1 Yes, 0 No.
int askApplyTransformChanges(QWidget* parent) {
  if (transformChangesPrompt()) return transformChangesPrompt()();
  QMessageBox alert(parent);
  alert.setIcon(QMessageBox::Question);
  alert.setText(QString::fromStdString(localized("Apply Transform Changes?")));
  QPushButton* yes =
      alert.addButton(QString::fromStdString(localized("Yes")), QMessageBox::AcceptRole);
  QPushButton* no =
      alert.addButton(QString::fromStdString(localized("No")), QMessageBox::RejectRole);
  alert.setDefaultButton(yes);
  // Pressing Escape or closing the box counts as No, so the result is 0 and the crop is dropped.
  alert.setEscapeButton(no);
  alert.exec();
  return alert.clickedButton() == yes ? 1 : 0;
}

// A clockwise turn in degrees brought into (-180, 180].
double shortestTurn(double degrees) {
  // fmod keeps the sign and leaves a value between -360 and 360, so one correction is enough: 270
  // becomes -90, -270 becomes 90, and -180 becomes 180.
  double turn = std::fmod(degrees, 360.0);
  if (turn > 180) turn -= 360;
  if (turn <= -180) turn += 360;
  return turn;
}

// The pointer is null until the panel that holds the button has been built, and the call then does
// nothing.
void setButtonEnabled(const QPointer<kit::QVButton>& button, bool enabled) {
  if (button) button->setEnabled(enabled);
}

} // namespace

// ---- rules ---------------------------------------------------------------------------------

int QuillframeViewController::degreesForSpeed(int rapidClicks) {
  return app::ToolState::degreesForSpeed(rapidClicks);
}

int QuillframeViewController::degreesForCurrentSpeed() const {
  return toolState_.degreesForCurrentSpeed();
}

// Goes to the next lower multiple of 90, within 0 to 270. From 0 it gives 270, and from 100 it
// gives 90.
double QuillframeViewController::angleAfterRotatingLeft(double degrees) {
  long angle = std::lround(degrees - 90);
  while (angle < 0)
    angle += 360;
  angle %= 360;
  // The 90 degrees are already taken off, so a tilted photo rounds up to land on the nearest
  // quarter below its start: 30 becomes -60, then 300, then 360, which returns as 0.
  if (angle % 90 != 0) angle = (angle / 90 + 1) * 90;
  return double(angle % 360);
}

// Goes to the next higher multiple of 90: 30 becomes 120 and is cut down to 90, while 270 becomes
// 360 and wraps to 0.
double QuillframeViewController::angleAfterRotatingRight(double degrees) {
  long angle = std::lround(degrees + 90);
  while (angle >= 360)
    angle -= 360;
  while (angle < 0)
    angle += 360;
  return double(angle / 90 * 90);
}

// Moves the straightening angle by one step and wraps past a full turn: 355 plus 10 gives 5, and
// -355 minus 10 gives -5. Just one turn is corrected, so the starting angle should lie within a
// single turn.
double QuillframeViewController::straightenedAngle(double degrees, int step, bool left) {
  long angle = std::lround(left ? degrees - step : degrees + step);
  if (left && angle < -360) angle += 360;
  if (!left && angle >= 360) angle -= 360;
  return double(angle);
}

// Maps a row of the proportion list to the canvas's constrain number, where 0 leaves the frame
// free. Row 1 gives 8, row 2 gives 1 and row 8 gives 7; rows outside the list give 0.
int32_t QuillframeViewController::proportionsConstrainForRow(int64_t row) {
  if (row <= kFreeRow || row > 8) return 0;
  if (row == kImageSizeRow) return kImageSizeConstrain;
  // Rows follow the canvas's own order of proportions after "Free" and "Image size".
  return int32_t(row - 1);
}

// Works out the other side from the typed one and the aspect, and returns width first whichever
// side was typed. A typed width of 1000 at 16:9 gives 562.5, rounded to 1000 by 563.
Size QuillframeViewController::linkedCropSize(double typed, bool typedWidth, Size aspect) {
  // Without a usable aspect the division below would fail, so both sides take the typed value.
  if (aspect.width <= 0 || aspect.height <= 0) return {typed, typed};
  double other =
      typedWidth ? typed / aspect.width * aspect.height : typed / aspect.height * aspect.width;
  // Neither side may fall outside the fields' range: the typed side gives way.
  double factor = 1;
  // Both sides are scaled by one factor, which keeps the aspect. A width of 500000 at 1:2 would
  // need a height of 1000000, so the factor 0.5 gives 250000 by 500000. The upper limit is tested
  // last and wins when an extreme aspect can't satisfy both.
  const double smaller = std::min(typed, other), larger = std::max(typed, other);
  if (smaller < MIN_RESOLUTION_CROP) factor = MIN_RESOLUTION_CROP / smaller;
  if (larger * factor > kMaxCropResolution) factor = kMaxCropResolution / larger;
  typed = std::round(typed * factor);
  other = std::round(other * factor);
  return typedWidth ? Size{typed, other} : Size{other, typed};
}

QuillframeViewController::ImagePtr QuillframeViewController::flippedImage(const ImagePtr& image,
                                                                          bool horizontally) {
  // With no bitmap to work on, the input comes back as it is; a failed render below does the same.
  // The caller gets no separate error.
  graphics::ImageRef bitmap = image ? image->CGImage() : nullptr;
  if (!bitmap) return image;
  const double width = bitmap->width(), height = bitmap->height();
  // Scaling by -1 throws the picture to the negative side of the axis, and the translation brings
  // it back over the original area. In a picture 100 wide, x = 10 lands at 90.
  auto mirror = horizontally ? graphics::AffineTransform::makeTranslation(width, 0).scaled(-1, 1)
                             : graphics::AffineTransform::makeTranslation(0, height).scaled(1, -1);
  auto flipped = coreimage::CIImage::imageWithCGImage(bitmap)->imageByApplyingTransform(mirror);
  auto output =
      coreimage::CIContext().createCGImage(flipped, Rect(0, 0, width, height), bitmap->layout());
  if (!output) return image;
  // The original size is passed on because an image's size can differ from its pixel count; a flip
  // must not change how large it appears.
  return graphics::NSImage::imageWithCGImage(output, image->size());
}

// ---- panels ---------------------------------------------------------------------------------

appkit::View* QuillframeViewController::rotationView() {
  // Built on first use, so code that only wants to know whether the panel exists must test the
  // member and not call this getter.
  if (!_rotationView) buildRotationView();
  return _rotationView;
}

appkit::View* QuillframeViewController::cropToolbarView() {
  if (!_cropToolbarView) buildCropToolbarView();
  return _cropToolbarView;
}

bool QuillframeViewController::isRotationViewShown() const {
  return _rotationView && !_rotationView->isHidden();
}

bool QuillframeViewController::isCropToolbarViewShown() const {
  return _cropToolbarView && !_cropToolbarView->isHidden();
}

kit::QVLXPopoverView* QuillframeViewController::proportionsPopover() const {
  return _popoverView.data();
}

kit::QVLXPopoverView* QuillframeViewController::backgroundPopover() const {
  return _popoverChangingBackgroundView.data();
}

// The panels live in the content view for the window's life, hidden while their tool is off,
// so that the window owns them.
void QuillframeViewController::buildRotationView() {
  // The leading colons pick the free function that creates the views. Without them the method
  // would call itself.
  RotationViewOutlets o = ::buildRotationView();
  _rotationView = o.view;
  _rotateLeftButton = o.rotateLeftButton;
  _rotateRightButton = o.rotateRightButton;
  _flipHorizontalButton = o.flipHorizontalButton;
  _flipVerticalButton = o.flipVerticalButton;
  o.rotateLeftButton->setAction([this](appkit::Control&) { rotateLeftButtonClick(); });
  o.rotateRightButton->setAction([this](appkit::Control&) { rotateRightButtonClick(); });
  o.flipHorizontalButton->setAction([this](appkit::Control&) { flipHorizontalClick(); });
  o.flipVerticalButton->setAction([this](appkit::Control&) { flipVerticalClick(); });
  // Starting hidden matters to slideToolPanelIn, which places only a hidden panel beyond the right
  // edge before sliding it in.
  o.view->setHidden(true);
  contentView()->addSubview(o.view);
}

void QuillframeViewController::buildCropToolbarView() {
  CropToolbarViewOutlets o = ::buildCropToolbarView();
  _cropToolbarView = o.view;
  _proportionsComboBox = o.proportionsComboBox;
  _lockButton = o.lockButton;
  _lockOnStripes = o.lockOnStripes;
  _cropResolutionX = o.cropResolutionX;
  _cropResolutionY = o.cropResolutionY;
  _rotationDegrees = o.rotationDegrees;
  _applyCropButton = o.applyCropButton;
  o.proportionsComboBox->setAction([this](appkit::Control&) { proportionsComboBoxDidChange(); });
  o.lockButton->setAction([this](appkit::Control&) { lockProportionsClick(); });
  o.cropRotateLeftButton->setAction([this](appkit::Control&) { cropRotateLeft(); });
  o.cropRotateRightButton->setAction([this](appkit::Control&) { cropRotateRigth(); });
  // The typed angle is taken when editing ends, not at each keystroke.
  o.rotationDegrees->setTextDidEndEditingHandler([this](appkit::TextField&) { cropRotate(); });
  o.applyCropButton->setAction([this](appkit::Control&) { applyCropClick(); });
  for (auto* field : {o.cropResolutionX, o.cropResolutionY}) {
    field->setMinIntValue(int64_t(MIN_RESOLUTION_CROP));
    field->setMaxIntValue(kMaxCropResolution);
  }
  auto& center = foundation::NotificationCenter::defaultCenter();
  // Each observer is bound to one field, so the width and height handlers know which side the user
  // typed and which side must follow.
  cropFieldObservers_.push_back(center.addObserver(
      kit::LXTextView::kStartIntValueUserDidChangeNotification, o.cropResolutionX,
      [this](const foundation::Notification&) { cropResolutionWidthFieldDidChange(); }));
  cropFieldObservers_.push_back(center.addObserver(
      kit::LXTextView::kStartIntValueUserDidChangeNotification, o.cropResolutionY,
      [this](const foundation::Notification&) { cropResolutionHeightFieldDidChange(); }));
  setProportionsTitle(kFreeRow);
  o.view->setHidden(true);
  contentView()->addSubview(o.view);
}

void QuillframeViewController::slideToolPanelIn(appkit::View& panel, const char* removalKey) {
  // Cancels the hiding left over from a recent slide-out. Without this, reopening the tool within
  // 0.3 seconds would let the old timer hide the panel again.
  appkit::cancelPrevious(*this, removalKey);
  appkit::View& content = *contentView();
  const Size content_size = content.bounds().size;
  const Size size = panel.frame().size;
  // The y axis points up, so the offset is taken from the top: in a content view 800 high, a panel
  // 300 high gets y = 360.
  const double y = content_size.height - kPanelTopOffset - size.height;
  // A panel still sliding out is not hidden yet; it turns round from where it is and does not jump
  // to the edge.
  if (panel.isHidden()) panel.setFrame(Rect(content_size.width, y, size.width, size.height));
  panel.setWantsLayer(true);
  // Flexible left and bottom margins keep the panel at the top right corner when the window is
  // resized.
  panel.setAutoresizingMask(appkit::ViewMinXMargin | appkit::ViewMinYMargin);
  panel.setHidden(false);
  panel.raise();
  panel.animator().setFrame(Rect(content_size.width - size.width, y, size.width, size.height));
  QPointer<appkit::View> shown(&panel);
  // The redraw has a key of its own, so cancelling a pending removal leaves it alone. The guarded
  // pointer covers a panel destroyed before the delay ends.
  appkit::performAfter(*this, std::string(removalKey) + "Redisplay", kSlideDuration, [shown] {
    if (shown) shown->setNeedsDisplay();
  });
  // The margin is set before the zoom so that the photo is fitted into the space left of the
  // panel.
  outlets_.imageView->setRightMargin(size.width);
  outlets_.imageView->zoomToFitAnimated(true);
  outlets_.imageView->commitChangesAnimated(true);
}

void QuillframeViewController::slideToolPanelOut(appkit::View& panel, const char* removalKey) {
  // The canvas gets its full width back even if the panel is already hidden, which is why this
  // comes before the early return.
  outlets_.imageView->setRightMargin(0);
  outlets_.imageView->commitChangesAnimated(true);
  if (panel.isHidden()) return;
  Rect frame = panel.frame();
  frame.origin.x = contentView()->bounds().size.width;
  panel.animator().setFrame(frame);
  QPointer<appkit::View> leaving(&panel);
  appkit::cancelPrevious(*this, removalKey);
  // Hidden only after the slide, so the movement stays visible. Hiding also makes the next
  // slideToolPanelIn start from the edge.
  appkit::performAfter(*this, removalKey, kSlideDuration, [leaving] {
    if (leaving) leaving->setHidden(true);
  });
}

// ---- entering and leaving the tools ---------------------------------------------------------

void QuillframeViewController::enterRotateTool() {
  resetRotationSpeed();
  // A flip may have left the buttons disabled when the tool was last closed.
  unblockRotateControls();
  slideToolPanelIn(*rotationView(), kRemoveRotationViewKey);
}

void QuillframeViewController::leaveRotateTool() {
  // Tests the member directly: calling rotationView() here would build a panel just to hide it.
  if (_rotationView) slideToolPanelOut(*_rotationView, kRemoveRotationViewKey);
}

void QuillframeViewController::enterCropTool() {
  // Must come first: it builds the panel on first use, and the size fields are used below without
  // a null test.
  appkit::View* panel = cropToolbarView();
  resetRotationSpeed();
  slideToolPanelIn(*panel, kRemoveCropToolbarViewKey);
  QVImageView& canvas = *outlets_.imageView;
  // The crop tool works on the photo without its frame effect; commitTransformedPhoto puts the
  // frame back round the cropped result.
  canvas.setImageAnimated(savedImageWithoutFrame(), false);
  canvas.setCropToolOn(true);
  canvas.zoomToFitAnimated(true);
  canvas.commitChangesAnimated(true);
  for (auto* field : {_cropResolutionX.data(), _cropResolutionY.data()}) {
    field->setMinIntValue(int64_t(MIN_RESOLUTION_CROP));
    field->setMaxIntValue(kMaxCropResolution);
  }
  showRotationDegrees(0);
  auto& store = defaults();
  // Restores the title of the last chosen proportion. updateProportion then applies the matching
  // constraint, but returns at once if no row was ever stored.
  setProportionsTitle(store.hasKey(kCropProportionsSelectedCellKey)
                          ? store.integerForKey(kCropProportionsSelectedCellKey)
                          : kFreeRow);
  updateProportion();
  // Fills the size fields also when updateProportion returned early for lack of a stored row.
  canvas.updateCropFields();
}

void QuillframeViewController::leaveCropTool() {
  releasePopovers();
  QVImageView& canvas = *outlets_.imageView;
  // Puts the framed photo back on the canvas in place of the unframed one that enterCropTool
  // showed.
  canvas.setImageAnimated(_image, false);
  if (_cropToolbarView) slideToolPanelOut(*_cropToolbarView, kRemoveCropToolbarViewKey);
  canvas.setCropToolOn(false);
  setButtonEnabled(_applyCropButton, false);
}

// The enabled state of the Apply button is itself the record of pending changes. Code that
// switches the button therefore also decides whether leaving the tool can ask the question.
bool QuillframeViewController::hasPendingCropChanges() const {
  return _applyCropButton && _applyCropButton->isEnabled();
}

void QuillframeViewController::setTransformChangesPrompt(std::function<int()> prompt) {
  transformChangesPrompt() = std::move(prompt);
}

void QuillframeViewController::resolvePendingCropChanges() {
  if (!hasPendingCropChanges()) return;
  // A frame the user never touched is no change: leaving the tool keeps the photo.
  if (!outlets_.imageView->cropChangedByUser()) return;
  // Undo and redo go back through the tool switch: they drop the framing, and a crop
  // applied in the middle of them would land on the wrong stack.
  if (_undoManager && (_undoManager->isUndoing() || _undoManager->isRedoing())) {
    cancelCropChanges();
    return;
  }
  if (askApplyTransformChanges(window()) == 1)
    applyCropClick();
  else
    cancelCropChanges();
}

// Takes back the straightening and clears both marks that resolvePendingCropChanges tests, so the
// same changes are not asked about twice.
void QuillframeViewController::cancelCropChanges() {
  QVImageView& canvas = *outlets_.imageView;
  if (canvas.rotationAngle() != 0) canvas.rotateImageForCropToAngle(0);
  foundation::NotificationCenter::defaultCenter().post(QVImageView::kCancelChangesForRotationTab);
  setButtonEnabled(_applyCropButton, false);
  canvas.setCropChangedByUser(false);
  showRotationDegrees(0);
}

// The user framed the crop: leaving the tool asks what to do with it.
void QuillframeViewController::noteCropChangedByUser() {
  outlets_.imageView->setCropChangedByUser(true);
}

// ---- committing a changed photo ---------------------------------------------------------------

// The undoable setter of a photo turned, flipped or cropped inside its tool: the tool stays
// open (the general setter leaves it), and the unframed photo changes with the framed one
// so that undo restores both together.
void QuillframeViewController::replacePhotoKeepingTool(ImagePtr image, ImagePtr unframed,
                                                       bool animated) {
  // Setting the same pair again would add an undo step that changes nothing.
  if (image == _image && unframed == _savedImageWithoutFrame) return;
  if (_undoManager) {
    // The undo action calls this same method with the old pair, so undoing registers the opposite
    // step and redo works without code of its own.
    _undoManager->registerUndo(this, [this, oldImage = HistoryImage::park(_image),
                                      oldUnframed = HistoryImage::park(_savedImageWithoutFrame),
                                      animated] {
      replacePhotoKeepingTool(HistoryImage::restore(oldImage), HistoryImage::restore(oldUnframed),
                              animated);
    });
    // The step is already recorded; the setters below must not add their own. Each disable needs
    // the matching enable further down, or later edits could not be undone.
    _undoManager->disableUndoRegistration();
  }
  setSavedImageWithoutFrame(unframed);
  const int keptTool = tool();
  // With no tool active, setImage has no tool to leave. The kept tool is then restored directly in
  // the state, without the entering steps that would slide the panel in again.
  toolState_.setTool(ToolNone);
  setImage(image);
  toolState_.setTool(keptTool);
  if (_undoManager) _undoManager->enableUndoRegistration();
  // In the crop tool the canvas goes on showing the unframed photo; elsewhere it shows the framed
  // one.
  outlets_.imageView->setImageAnimated(tool() == ToolCrop ? savedImageWithoutFrame() : image,
                                       animated);
}

// Common end of turns, flips and crops. It takes the changed photo without its frame, renders the
// current frame effect round it if there is one, and stores both as one named undo step. A null
// photo changes nothing.
void QuillframeViewController::commitTransformedPhoto(ImagePtr unframed,
                                                      const std::string& actionName,
                                                      bool animated) {
  if (!unframed) return;
  ImagePtr image = unframed;
  // Stays null when no frame is rendered, either because none is in use or because rendering
  // failed; the plain photo is then the image itself.
  ImagePtr keptUnframed;
  if (_currentFrameEffect && _savedImageWithoutFrame) {
    // The effect may have been set up for a small preview; the committed photo needs the full
    // rendering.
    _currentFrameEffect->setIsSmallPreview(false);
    auto framed = PostProcessesManager::sharedPostProcessesManager().getFramedImageForPPFrame(
        _currentFrameEffect, _frameParametr, unframed);
    if (framed) {
      image = framed;
      keptUnframed = unframed;
    }
  }
  if (_undoManager) {
    _undoManager->beginUndoGrouping();
    _undoManager->setActionName(actionName);
  }
  replacePhotoKeepingTool(image, keptUnframed, animated);
  if (_undoManager) _undoManager->endUndoGrouping();
  // Done after the group is closed, so that the buttons reflect the finished undo step.
  validateUndoRedoButtonsState();
  validateResizebleButtons();
}

// ---- rotate tool ------------------------------------------------------------------------------

void QuillframeViewController::resetRotationSpeed() {
  toolState_.resetRotationSpeed();
}

void QuillframeViewController::countRotateClick() {
  toolState_.countRotateClick();
  appkit::cancelPrevious(*this, kResetRotationSpeedKey);
  appkit::performAfter(*this, kResetRotationSpeedKey, kRapidClickInterval,
                       [this] { resetRotationSpeed(); });
}

void QuillframeViewController::showRotationDegrees(double degrees) {
  if (_rotationDegrees) _rotationDegrees->setStringValue(rotationAngleLabel(degrees));
}

void QuillframeViewController::validateRotationAngleLabel() {
  if (outlets_.imageView) showRotationDegrees(outlets_.imageView->rotationAngle());
}

// Renders the turn into the photo (the canvas spins its layer meanwhile) as one undo step.
void QuillframeViewController::turnPhoto(double counterClockwiseDegrees,
                                         const std::string& actionName, bool gesture) {
  QVImageView& canvas = *outlets_.imageView;
  if (!_image) return;
  // Must be read before the canvas is turned, since turning can replace the canvas image and the
  // comparison would no longer tell what was shown.
  const bool canvasShowsPhoto = canvas.image() == savedImageWithoutFrame();
  if (gesture)
    canvas.applyRotationByAngle(counterClockwiseDegrees);
  else
    canvas.setRotationAngle(counterClockwiseDegrees, Point{0, 0}, tool() == ToolRotate);
  // A zero turn still lets the canvas settle after a gesture, but renders nothing and adds no undo
  // step.
  if (counterClockwiseDegrees == 0) return;
  // If the canvas held the unframed photo, its image is now the turned result. If it held the
  // framed one, the unframed photo is turned separately, so that the old frame is not baked into
  // it.
  ImagePtr turned = canvasShowsPhoto ? canvas.image()
                                     : QVImageView::rotatedImage(savedImageWithoutFrame(),
                                                                 counterClockwiseDegrees);
  commitTransformedPhoto(turned, actionName, false);
  validateRotationAngleLabel();
}

void QuillframeViewController::rotateLeftButtonClick() {
  countRotateClick();
  // The difference to the target is cut to the shortest way. From 0 the target is 270, which
  // becomes -90 and, negated, a counterclockwise turn of 90; from 30 the target is 0 and the turn
  // is 30.
  const double current = outlets_.imageView->rotationAngle();
  // Angles here turn clockwise on screen; the photo turns the other way round.
  turnPhoto(-shortestTurn(angleAfterRotatingLeft(current) - current), "Rotate", false);
  validateResizebleButtons();
}

void QuillframeViewController::rotateRightButtonClick() {
  countRotateClick();
  const double current = outlets_.imageView->rotationAngle();
  // From 0 the target is 90, so turnPhoto receives -90, a clockwise quarter turn.
  turnPhoto(-shortestTurn(angleAfterRotatingRight(current) - current), "Rotate", false);
  validateResizebleButtons();
}

void QuillframeViewController::rotateByDegrees(double degrees) {
  turnPhoto(degrees, "rotate image", false);
}

void QuillframeViewController::finalizeRotationGesture() {
  // The canvas measures the gesture the other way round from turnPhoto, hence the minus sign.
  double d = -outlets_.imageView->currentValidatedRotationDegree();
  // Whole turns are removed: 725 becomes 5, and exactly 360 becomes 0, which turnPhoto treats as
  // no change.
  while (d >= 360)
    d -= 360;
  while (d <= -360)
    d += 360;
  turnPhoto(d, "Rotate", true);
}

void QuillframeViewController::blockRotateControlsOnTime(double seconds) {
  for (auto* button : {_rotateLeftButton.data(), _rotateRightButton.data(),
                       _flipHorizontalButton.data(), _flipVerticalButton.data()})
    if (button) button->setEnabled(false);
  // A second block restarts the wait, so an earlier timer can't enable the buttons too soon.
  appkit::cancelPrevious(*this, kUnblockRotateControlsKey);
  appkit::performAfter(*this, kUnblockRotateControlsKey, seconds,
                       [this] { unblockRotateControls(); });
}

void QuillframeViewController::unblockRotateControls() {
  for (auto* button : {_rotateLeftButton.data(), _rotateRightButton.data(),
                       _flipHorizontalButton.data(), _flipVerticalButton.data()})
    if (button) button->setEnabled(true);
}

// Flips are rendered into the photo at once: a flip left on the canvas layer alone would be
// lost when the tool closes.
void QuillframeViewController::flipHorizontalClick() {
  // The photo without its frame is mirrored and the frame rendered anew, so the frame itself is
  // not flipped. The short block keeps a double click from flipping the photo straight back.
  if (!_image) return;
  blockRotateControlsOnTime(kFlipBlockSeconds);
  commitTransformedPhoto(flippedImage(savedImageWithoutFrame(), true), "Flip Horizontal", false);
}

void QuillframeViewController::flipVerticalClick() {
  if (!_image) return;
  blockRotateControlsOnTime(kFlipBlockSeconds);
  commitTransformedPhoto(flippedImage(savedImageWithoutFrame(), false), "Flip Vertical", false);
}

// ---- crop tool: straightening -----------------------------------------------------------------

void QuillframeViewController::cropRotateLeft() {
  // Straightening only tilts the photo on the canvas; nothing reaches the photo or the undo stack
  // until the crop is applied. Enabling Apply and noting the user's change together make the crop
  // pending.
  setButtonEnabled(_applyCropButton, true);
  noteCropChangedByUser();
  // Counted before the step is read, so this click already adds to its own speed.
  countRotateClick();
  const double angle =
      straightenedAngle(outlets_.imageView->rotationAngle(), degreesForCurrentSpeed(), true);
  showRotationDegrees(angle);
  outlets_.imageView->rotateImageForCropToAngle(angle);
  validateResizebleButtons();
}

void QuillframeViewController::cropRotateRigth() {
  setButtonEnabled(_applyCropButton, true);
  noteCropChangedByUser();
  countRotateClick();
  const double angle =
      straightenedAngle(outlets_.imageView->rotationAngle(), degreesForCurrentSpeed(), false);
  showRotationDegrees(angle);
  outlets_.imageView->rotateImageForCropToAngle(angle);
  validateResizebleButtons();
}

void QuillframeViewController::cropRotate() {
  if (!_rotationDegrees) return;
  // Reads a leading whole number and ignores the rest: "12.7" gives 12, and text without a number
  // gives 0.
  const long typed = std::strtol(_rotationDegrees->stringValue().c_str(), nullptr, 10);
  // The remainder keeps its sign, so 400 becomes 40 and -370 becomes -10.
  const double angle = double(typed % 360);
  setButtonEnabled(_applyCropButton, true);
  noteCropChangedByUser();
  showRotationDegrees(angle);
  outlets_.imageView->rotateImageForCropToAngle(angle);
  validateResizebleButtons();
}

// ---- crop tool: apply -------------------------------------------------------------------------

void QuillframeViewController::applyCropClick() {
  // Ends any typing in the size fields first, so a typed size counts.
  if (_applyCropButton) window()->makeFirstResponder(_applyCropButton);
  // Has to follow the change of focus: a size field that ends its typing there enables the button
  // again through its handler.
  setButtonEnabled(_applyCropButton, false);
  QVImageView& canvas = *outlets_.imageView;
  // Go by the use and not the name: a true answer means the crop is refused with an alert, and the
  // photo stays as it is.
  if (canvas.isCanCrop()) {
    showCropErrorWithMessage(localized("kStringNoIntersectionAlertText"),
                             localized("kCropBigSizeInfoStringPro"));
    return;
  }
  // If the canvas makes no crop, nothing is committed and the undo stack stays untouched.
  if (!canvas.applyCrop()) return;
  commitTransformedPhoto(canvas.image(), "Crop", true);
  canvas.zoomToFitAnimated(true);
  showRotationDegrees(0);
}

void QuillframeViewController::showCropErrorWithMessage(const std::string& message,
                                                        const std::string& infoString) {
  // applyCropClick has just disabled the button. Enabling it again lets the user correct the frame
  // and retry, and keeps the change pending if the tool is left.
  setButtonEnabled(_applyCropButton, true);
  // The crop the user asked for stays pending.
  noteCropChangedByUser();
  beginAlertSheet(message, infoString, {"Ok"}, nullptr);
}

void QuillframeViewController::setStateForCropButton(bool enabled) {
  setButtonEnabled(_applyCropButton, enabled);
}

// ---- crop tool: proportions -------------------------------------------------------------------

void QuillframeViewController::setProportionsTitle(int64_t row) {
  // A stored row outside the list leaves the old title in place and is never used as an index.
  if (!_proportionsComboBox || row < 0 || row >= int64_t(cropProportionsArray.size())) return;
  _proportionsComboBox->setTitle("    " + cropProportionsArray[size_t(row)]);
}

// Changes only the pictures of the lock; the constraint itself is set on the canvas by the
// callers.
void QuillframeViewController::setLockImages(bool locked) {
  if (_lockButton) _lockButton->setState(locked ? 1 : 0);
  if (_lockOnStripes) _lockOnStripes->animator().setAlphaValue(locked ? 1 : 0);
}

void QuillframeViewController::updateProportion() {
  auto& store = defaults();
  // With no stored choice the canvas keeps the constraint it has.
  if (!store.hasKey(kCropProportionsSelectedCellKey)) return;
  const int32_t constrain =
      proportionsConstrainForRow(store.integerForKey(kCropProportionsSelectedCellKey));
  outlets_.imageView->setProportionsConstrain(constrain);
  // The size fields show the new frame at once: a stale number would be taken as typed.
  outlets_.imageView->updateCropFields();
  setLockImages(constrain != 0);
}

void QuillframeViewController::selectCropProportionRow(int64_t row) {
  // Stored first, because updateProportion reads the row back from the defaults.
  defaults().setInteger(row, kCropProportionsSelectedCellKey);
  setProportionsTitle(row);
  updateProportion();
}

void QuillframeViewController::lockProportionsClick() {
  QVImageView& canvas = *outlets_.imageView;
  noteCropChangedByUser();
  // Unlocking shows "Free" but leaves the stored row alone, so the next click brings the same
  // proportion back: with row 3 stored, locking again sets constraint 2 and the title of row 3.
  if (canvas.proportionsConstrain() != 0) {
    canvas.setProportionsConstrain(0);
    canvas.updateCropFields();
    setLockImages(false);
    setProportionsTitle(kFreeRow);
    return;
  }
  auto& store = defaults();
  // Locking needs a real proportion. If none was chosen, or the choice was "Free", the proportion
  // of the image is taken and stored.
  if (!store.hasKey(kCropProportionsSelectedCellKey) ||
      store.integerForKey(kCropProportionsSelectedCellKey) == kFreeRow)
    store.setInteger(kImageSizeRow, kCropProportionsSelectedCellKey);
  updateProportion();
  setProportionsTitle(store.integerForKey(kCropProportionsSelectedCellKey));
}

void QuillframeViewController::proportionsComboBoxDidChange() {
  // A second click on the box closes the open list.
  if (_popoverView) {
    releasePopovers();
    return;
  }
  if (!_proportionsComboBox) return;
  appkit::View& content = *contentView();
  // From the model frames: the panel may still be sliding in.
  const Point panel = _cropToolbarView->frame().origin;
  const Point button = _proportionsComboBox->frame().origin;
  // Adds the button's place in the panel to the panel's place in the content view, then goes down
  // by the drop. A panel at (700, 360) and a button at (20, 200) put the list at (720, 400).
  const Point origin{panel.x + button.x, panel.y + button.y - kProportionListDrop};
  auto* popover = new kit::QVLXPopoverView(content.frame(), origin);
  popover->setDataSource(this);
  popover->setDelegate(this);
  content.addSubview(popover);
  _popoverView = popover;
  toolState_.setCropProportionsPopupActive(true);
  popover->show();
}

// ---- crop tool: size fields -------------------------------------------------------------------

void QuillframeViewController::cropResolutionWidth(unsigned width, unsigned height, QVImageView*) {
  // The canvas reports the size of its frame here. This direction does not enable Apply or mark a
  // user change, so merely showing a size leaves nothing pending.
  if (_cropResolutionX) _cropResolutionX->setStartIntValue(width);
  if (_cropResolutionY) _cropResolutionY->setStartIntValue(height);
}

void QuillframeViewController::cropResolutionWidthFieldDidChange() {
  if (!_cropResolutionX || !_cropResolutionY) return;
  QVImageView& canvas = *outlets_.imageView;
  Size size{double(_cropResolutionX->startIntValue()), double(_cropResolutionY->startIntValue())};
  // Under a constraint the typed width leads and the height follows: 1200 at 3:2 gives 800. Both
  // fields are rewritten because the limits can change the typed side too.
  if (canvas.proportionsConstrain() != 0) {
    size = linkedCropSize(size.width, true, canvas.proportionsConstrainAspect());
    _cropResolutionX->setStartIntValue(int64_t(size.width));
    _cropResolutionY->setStartIntValue(int64_t(size.height));
  }
  setButtonEnabled(_applyCropButton, true);
  noteCropChangedByUser();
  canvas.setCropSize(size);
}

void QuillframeViewController::cropResolutionHeightFieldDidChange() {
  if (!_cropResolutionX || !_cropResolutionY) return;
  QVImageView& canvas = *outlets_.imageView;
  Size size{double(_cropResolutionX->startIntValue()), double(_cropResolutionY->startIntValue())};
  // Here the height leads: 800 at 3:2 gives a width of 1200.
  if (canvas.proportionsConstrain() != 0) {
    size = linkedCropSize(size.height, false, canvas.proportionsConstrainAspect());
    _cropResolutionX->setStartIntValue(int64_t(size.width));
    _cropResolutionY->setStartIntValue(int64_t(size.height));
  }
  setButtonEnabled(_applyCropButton, true);
  noteCropChangedByUser();
  // The canvas gets the corrected size, so its frame and the two fields agree.
  canvas.setCropSize(size);
}

// ---- background list --------------------------------------------------------------------------

void QuillframeViewController::showBackgroundPopUpFromPoint(graphics::Point point,
                                                            QVImageView* view) {
  // Closes whichever list is open, so that the shared data source methods serve one list at a
  // time.
  releasePopovers();
  appkit::View& content = *contentView();
  // Without a view the point is taken as already in the content view's coordinates.
  if (view) point = view->convertPointToView(point, &content);
  const Size area = content.bounds().size;
  const double height = double(backgroundNames().size()) * qvPopoverViewTableCellHeight() + 15;
  const double width = double(qvPopoverViewTableViewWidth());
  // Hangs the list below the point but keeps it inside the content view: with y = 100 and a height
  // of 215 the origin would be -115 and is raised to 0. The inner max keeps the upper bound from
  // falling below the lower one, which std::clamp does not allow.
  Point origin{std::clamp(point.x, 0.0, std::max(0.0, area.width - width)),
               std::clamp(point.y - height, 0.0, std::max(0.0, area.height - height))};
  auto* popover = new kit::QVLXPopoverView(content.frame(), origin);
  popover->setDataSource(this);
  popover->setDelegate(this);
  content.addSubview(popover);
  // Set before the list is shown, since the data source methods below choose the background rows
  // by this pointer.
  _popoverChangingBackgroundView = popover;
  popover->show();
}

// ---- pop-over lists ---------------------------------------------------------------------------

int64_t QuillframeViewController::qvPopoverViewTableViewWidth() {
  constexpr int64_t kBackgroundListWidth = 160;
  if (_popoverChangingBackgroundView || !_proportionsComboBox) return kBackgroundListWidth;
  return int64_t(_proportionsComboBox->frame().size.width);
}

std::vector<std::string> QuillframeViewController::qvPopoverViewTableViewCellsArray() {
  // Both lists share this data source; an open background list takes precedence.
  if (_popoverChangingBackgroundView) return backgroundNames();
  return cropProportionsArray;
}

int64_t QuillframeViewController::qvPopoverViewSelectedCellIndex() {
  if (_popoverChangingBackgroundView) return selectedBackgroundIndex();
  // After unlocking, the stored row can still name a proportion, so the canvas decides whether
  // "Free" is marked.
  if (outlets_.imageView->proportionsConstrain() == 0) return kFreeRow;
  return defaults().integerForKey(kCropProportionsSelectedCellKey);
}

appkit::Font QuillframeViewController::qvPopoverViewFont() {
  return appkit::Font::fontWithName("Helvetica", 13);
}

void QuillframeViewController::qvPopoverViewDidSelectCellAtIndex(kit::QVLXPopoverView& popover,
                                                                 int64_t row) {
  // The list that sent the choice is known by its address. A background is stored and applied at
  // once, and has nothing to do with the crop; a proportion also counts as a change made by the
  // user.
  if (&popover == _popoverChangingBackgroundView.data()) {
    defaults().setInteger(row, kBackgroundSelectedCellKey);
    validateBackgroundForIndex(row);
    contentView()->setNeedsDisplay();
    return;
  }
  noteCropChangedByUser();
  selectCropProportionRow(row);
}

void QuillframeViewController::qvPopoverViewWantsRelease(kit::QVLXPopoverView&, bool) {
  releasePopovers();
}

void QuillframeViewController::releasePopovers() {
  for (auto* popover : {_popoverView.data(), _popoverChangingBackgroundView.data()}) {
    if (!popover) continue;
    // The list lives on until the event loop deletes it, so it is cut off from the controller
    // first and can't call back meanwhile.
    popover->setDelegate(nullptr);
    popover->setDataSource(nullptr);
    popover->removeFromSuperview();
    // Deletion is put off because the list itself may be the caller, through
    // qvPopoverViewWantsRelease.
    popover->deleteLater();
  }
  // The guarded pointers become null only when the lists are really destroyed. Clearing them now
  // lets the next click on the proportions box open a new list and not find the old one.
  _popoverView.clear();
  _popoverChangingBackgroundView.clear();
  toolState_.setCropProportionsPopupActive(false);
}
