/*
 * Declares the canvas state and the operations that act on it. Input handlers, zoom calls and the
 * owner's commands change the members below, and layers then redraw from them through drawLayer.
 * The crop tool ties much of it together: setCropFrame is its central write, storing the frame,
 * deriving the corners and refreshing the crop button, while applyCrop turns frame, angle and
 * flips into a new bitmap and a new image layer. Frames and corners are in view points, and scale_
 * converts between them and photo pixels, so a change to one side must respect the other.
 */
#pragma once

#include "canvas/CropGeometry.h"
#include "canvas/QVImageViewDataSource.h"
#include "canvas/QVImageViewDelegate.h"
#include "canvas/QVImageViewPostProcessDelegate.h"
#include "canvas/ScreenReduction.h"
#include "platform/appkit/Animation.h"
#include "platform/appkit/Cursor.h"
#include "platform/appkit/Layer.h"
#include "platform/appkit/LayerHostView.h"
#include "platform/coreimage/CIImage.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/NSImage.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace appkit {
class Event;
}

class QMimeData;

// The smallest crop side in image pixels.
inline constexpr double MIN_RESOLUTION_CROP = 40.0;

// The main window's photo canvas: a layer-hosting view showing the photo, the processed
// preview cross-fading over it, zoom, pan, rotation, flips, the side-by-side compare, and
// the crop tool with the mouse, wheel, cursor and drop handling (QVImageViewCrop.cpp,
// QVImageViewMouse.cpp).
class QVImageView : public appkit::LayerHostView,
                    public appkit::LayerDelegate,
                    public appkit::AnimationDelegate {
public:
  using ImagePtr = std::shared_ptr<const graphics::NSImage>;
  using LayerPtr = std::shared_ptr<appkit::Layer>;

  static constexpr const char* kCancelChangesForRotationTab = "CancelChangesForRotationTab";
  static constexpr const char* kAngleDegreesChanged = "kAngleDegreesChanged";
  static constexpr double kCrossFadeDuration = 0.5;
  // The largest long can't be a corner index, so comparing draggedCorner_ with it tells whether a
  // corner is held.
  static constexpr long kNoCorner = std::numeric_limits<long>::max();
  static constexpr const char* kDoubleClickActionKey = "k_Double_Click_Action";
  static constexpr const char* kCrosshairCursorImage = "target_cursor";
  static constexpr const char* kCropLeftCursorImage = "crop_resize_cursor_l";
  static constexpr const char* kCropRightCursorImage = "crop_resize_cursor_r";

  explicit QVImageView(const appkit::Rect& frame = {});
  ~QVImageView() override;

  // ---- colours --------------------------------------------------------------------------
  static appkit::Color backgroundColorRef() { return {0, 0, 0, 0}; }
  static appkit::Color whiteColor() { return {1, 1, 1, 1}; }
  static appkit::Color blackColor() { return {0, 0, 0, 1}; }
  static appkit::Color redColor() { return {1, 0, 0, 1}; }
  static appkit::Color greenColor() { return {0, 1, 0, 1}; }
  // drawCropLayer fills the whole crop layer with this half-transparent black before it cuts the
  // frame's hole, which is what dims the photo around the crop.
  static appkit::Color layerBackgroundColor() { return {0, 0, 0, 0.5}; }
  static appkit::Color clearColor() { return {1, 1, 1, 0}; }
  // The canvas is always transparent: the window shows through.
  void setBackgroundColor(const appkit::Color&) {}

  // ---- owners ---------------------------------------------------------------------------
  QVImageViewDelegate* delegate() const { return delegate_; }
  // The pointer is borrowed, not owned, so the owner must reset it to null before the delegate
  // goes away. The crop code checks for null before each delegate call.
  void setDelegate(QVImageViewDelegate* delegate) { delegate_ = delegate; }
  QVImageViewDataSource* dataSource() const { return dataSource_; }
  void setDataSource(QVImageViewDataSource* dataSource) { dataSource_ = dataSource; }
  QVImageViewPostProcessDelegate* postProcessDelegate() const { return postProcessDelegate_; }
  void setPostProcessDelegate(QVImageViewPostProcessDelegate* d) { postProcessDelegate_ = d; }

  // ---- image and preview ----------------------------------------------------------------
  const ImagePtr& image() const { return image_; }
  void setImage(ImagePtr image);
  void setImageAnimated(ImagePtr image, bool animated);
  const ImagePtr& previewImage() const { return previewImage_; }
  void setPreviewImage(ImagePtr image);
  // The animated flag has no effect here; both values take the same path through setPreviewImage.
  void setPreviewImageAnimated(ImagePtr image, bool animated) { setPreviewImage(image); }
  appkit::Point previewCenter() const;
  void commitChangesAnimated(bool animated);
  bool isDisabled() const { return disabled_; }
  void setDisabled(bool disabled);
  double rightMargin() const { return rightMargin_; }
  void setRightMargin(double margin) { rightMargin_ = margin; }
  double bottomMargin() const { return bottomMargin_; }
  void setBottomMargin(double margin) { bottomMargin_ = margin; }
  bool autoCenterEnabled() const { return autoCenterEnabled_; }
  void setAutoCenterEnabled(bool enabled) { autoCenterEnabled_ = enabled; }
  bool isCompareMode() const { return compareMode_; }
  // Sets the flag only. No layer is moved or created by this call, unlike a full switch through
  // enterCompareMode or leaveCompareMode.
  void setIsCompareMode(bool on) { compareMode_ = on; }
  appkit::Size correctedSize() const { return correctedSize_; }
  // The upper limit handed to the frame check before each crop drawing. applyCrop works it out
  // again from the corrected size of the photo it has just produced.
  double largestCropSide() const { return largestCropSide_; }

  // Layers, created on first use.
  const LayerPtr& imageLayer();
  const LayerPtr& previewLayer();
  const LayerPtr& cropLayer();
  // Swaps the stored pointer only: the former layer is not taken out of the layer tree here, and
  // the new one is not put into it.
  void setPreviewLayer(LayerPtr layer) { previewLayer_ = std::move(layer); }
  // Existing layers only (null when missing).
  appkit::Layer* existingPreviewLayer() const { return previewLayer_.get(); }
  appkit::Layer* animationLayer() const { return animationLayer_.get(); }
  // A borrowed pointer that is good only while the layer it names lives. Don't hold on to it
  // across applyCrop, which replaces the image layer.
  appkit::Layer* activeLayer() const { return activeLayer_; }

  // ---- zoom and pan ---------------------------------------------------------------------
  double scale() const { return scale_; }
  void setScale(double scale);
  appkit::Rect extraVisibleRect() const;
  bool canZoomToFit() const;
  bool canZoomIn() const;
  bool canZoomOut() const;
  bool canZoomToActualSize() const;
  void zoomToFitAnimated(bool animated);
  void zoomToFitAnimatedCompletionBlock(bool animated, std::function<void()> completion);
  void zoomInAnimated(bool animated);
  void zoomOutAnimated(bool animated);
  void zoomInAnimatedFactor(bool animated, double factor);
  void zoomOutAnimatedFactor(bool animated, double factor);
  void zoomToActualSizeAnimated(bool animated);
  void centerImageAnimated(bool animated);
  void scrollFromEvent(const appkit::Event& event);
  void magnifyWithEvent(const appkit::Event& event);
  void beginGestureWithEvent(const appkit::Event& event);
  void endGestureWithEvent(const appkit::Event& event);
  void handleLayerZoomSetAnimated(bool animated, const appkit::Rect& frame);
  void handleLayerZoomSetAnimatedWithFrameCompletionBlock(bool animated, const appkit::Rect& frame,
                                                          std::function<void()> completion);
  void delayedSetNeedDisplayForImageLayer();
  int operation() const { return operation_; }

  // ---- rotation and flips ---------------------------------------------------------------
  void setRotationAngle(double degrees, appkit::Point centerPoint, bool animated);
  void applyRotationByAngle(double degrees);
  static ImagePtr rotatedImage(const ImagePtr& image, double degrees);
  // Gives degrees, which isPhotoUnturned compares against full turns of 360, whereas the
  // rotationAngle_ field holds radians.
  double rotationAngle() const;
  double currentValidatedRotationDegree() const;
  static double getValidatedRotationDegree(double degrees);
  void rotate(double radians);
  void rotateWithEvent(const appkit::Event& event);
  void flipHorizontalAnimated(bool animated);
  void flipVerticalAnimated(bool animated);
  void cancelChangesForRotationTab();
  void animationDidStop(const appkit::Animation& animation, bool finished) override;
  void zoom();
  bool haveChanges() const { return haveChanges_; }
  bool flippedHorizontally() const { return flippedHorizontally_; }
  bool flippedVertically() const { return flippedVertically_; }
  unsigned rotationCount() const { return rotationCount_; }

  // ---- compare --------------------------------------------------------------------------
  bool readyToEnterCompareMode() const;
  void enterCompareMode();
  void leaveCompareMode();
  void fitCompareModeAnimated(bool animated);
  void showQuickCompare(bool show);

  // ---- crop tool ------------------------------------------------------------------------
  bool isCropOn() const { return cropOn_; }
  // Passing the state the tool is already in leaves the frame and layers alone but still refreshes
  // the button and cursor rectangles and schedules the crop fields.
  void setCropToolOn(bool on);
  // Free rotation of the photo for cropping, clockwise on screen for positive degrees.
  void rotateImageForCropToAngle(double degrees, bool animated = false);
  appkit::Rect cropFrame() const { return cropFrame_; }
  // The one place that should write the frame, since it also renews the corners and the button
  // state. It doesn't request a redraw, so a caller that wants the change seen must mark the crop
  // layer itself.
  void setCropFrame(const appkit::Rect& frame);
  // A frame of that many pixels about the same centre.
  void setCropSize(appkit::Size pixels);
  // Index 0 keeps the frame as it is; another index reshapes it at once.
  void setProportionsConstrain(int32_t index);
  int32_t proportionsConstrain() const { return proportionIndex_; }
  appkit::Size proportionsConstrainAspect() const { return proportionAspect_; }
  const std::string& proportionsConstrainText() const { return proportionText_; }
  // The result can differ from frame width divided by scale, because an unturned photo is cut on
  // whole source pixels and the count of those pixels is reported instead.
  unsigned cropWidthInPixels() const;
  unsigned cropHeightInPixels() const;
  void updateCropFields();
  void validateCropButton();
  // True when the crop is too large to apply: the caller then refuses it.
  bool isCanCrop() const;
  // Cuts the crop frame out of the photo turned and flipped as shown; false (nothing
  // changed) when the frame holds no part of the photo.
  bool applyCrop();
  // The corner rectangles are computed from the stored corners on each call, so they follow the
  // last setCropFrame without any cache to renew.
  appkit::Rect ltCornerRect() const;
  appkit::Rect rtCornerRect() const;
  appkit::Rect rbCornerRect() const;
  appkit::Rect lbCornerRect() const;
  // Moving a corner goes through the current proportion, so the corner may not end up exactly at
  // the given point.
  void setLtCornerPosition(appkit::Point point);
  void setRtCornerPosition(appkit::Point point);
  void setRbCornerPosition(appkit::Point point);
  void setLbCornerPosition(appkit::Point point);
  appkit::Size calc_constrained_size(const appkit::Rect& rect) const;
  // Accepts any rectangle. The size limits are applied elsewhere, by keepCropFrameWithinLimits at
  // drawing time.
  bool is_crop_rect_valid(const appkit::Rect&) const { return true; }
  long draggedCorner() const { return draggedCorner_; }
  // The user framed the crop (dragged the frame or the photo under it, or the owner says
  // a size, proportion or angle was chosen) since the tool opened or the crop was settled.
  bool cropChangedByUser() const { return cropChangedByUser_; }
  // Owners call this after choosing a size, proportion or angle, because setCropSize,
  // setProportionsConstrain and rotateImageForCropToAngle don't raise the flag themselves.
  void setCropChangedByUser(bool changed) { cropChangedByUser_ = changed; }

  // ---- mouse and cursors ----------------------------------------------------------------
  bool needsToShowOpenHand() const;
  void forceCustomCursorSet();
  const appkit::Cursor::Ref& crosshairCursor() const { return crosshairCursor_; }
  const appkit::Cursor::Ref& cropLeftCursor() const { return cropLeftCursor_; }
  const appkit::Cursor::Ref& cropRightCursor() const { return cropRightCursor_; }
  const appkit::Cursor::Ref& activeCropCursor() const { return activeCropCursor_; }
  // A disabled canvas refuses first responder status, so it doesn't take keyboard focus.
  bool acceptsFirstResponder() const override { return !disabled_; }
  void mouseEntered(const appkit::Event& event) override;
  void resetCursorRects() override;
  void mouseDown(const appkit::Event& event) override;
  void mouseDragged(const appkit::Event& event) override;
  void mouseUp(const appkit::Event& event) override;
  void rightMouseDown(const appkit::Event& event) override;
  void scrollWheel(const appkit::Event& event) override;

  // ---- drag and drop (the owner switches drops on with setAcceptDrops) -------------------
  Qt::DropAction draggingEntered(const QMimeData& pasteboard, Qt::DropActions sourceMask) const;
  bool prepareForDragOperation(const QMimeData& pasteboard) const;
  bool performDragOperation(const QMimeData& pasteboard);

  void drawLayer(appkit::Layer& layer, appkit::GraphicsContext& context) override;

protected:
  void initilization();
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  void createCursors();
  // Drawing may first correct cropFrame_, so this is not a pure read of the state: it can also
  // reach the delegate through the crop button check.
  void drawCropLayer(appkit::Layer& layer, appkit::GraphicsContext& context);
  void strokeCropFrameAndGrid(appkit::GraphicsContext& context);
  void drawCropHandles(appkit::GraphicsContext& context);
  void keepCropFrameWithinLimits();
  // The four public corner setters all end here, which keeps the proportion rule in one place.
  void moveCorner(CropGeometry::Corner corner, appkit::Point point);
  appkit::Point draggedPosition(appkit::Point stored, appkit::Point location) const;
  void dragCorner(appkit::Point location);
  void dragCropFrame(appkit::Point location);
  void panPhoto(appkit::Point location);
  void handleDoubleClick();
  void handleCropMouseDown();
  bool handleMouseDownWithoutCrop(const appkit::Event& event);
  void placeEffectCentre();
  bool wantsCrosshair() const;
  bool delegateCanRead(const QMimeData& pasteboard) const;
  void acceptCopyOrIgnore(QDragMoveEvent* event) const;
  // The photo's place in view points. Dividing its origin by scale_ gives the pixel space in which
  // croppedPhoto and its extent work.
  appkit::Rect photoFrame() const;
  // On success, extent receives the cut's place in canvas pixels, while the returned image itself
  // is moved to the origin. On a null result extent must not be relied on.
  coreimage::CIImageRef croppedPhoto(const graphics::ImageRef& bitmap, appkit::Rect* extent) const;
  // The path for a photo with no free turn. Unlike the turned path, it never places the bitmap at
  // fractional positions.
  coreimage::CIImageRef croppedUnturnedPhoto(const graphics::ImageRef& bitmap,
                                             appkit::Rect* extent) const;
  // No free turn is pending: the crop cuts whole source pixels.
  bool isPhotoUnturned() const;
  // The source pixels an unturned crop cuts (y-up).
  appkit::Rect photoPixelCut() const;
  // photoPixelCut() while no turn is pending, else empty.
  appkit::Rect unturnedCut() const;
  LayerPtr makeContentLayer(const char* name);
  void createImageLayer();
  void createPreviewLayer();
  void removePreviewImage();
  void showNewPreview(ImagePtr image);
  void crossFadePreviewInCompareMode(ImagePtr image);
  void startCrossFade(const graphics::ImageRef& outgoingBitmap);
  // applyCrop reads correctedSize_ right after this call to derive the new crop limit, so that
  // order must stay.
  void replacePhotoBitmap(ImagePtr image);
  void moveLayerKeepingTransform(appkit::Layer& layer, const appkit::Rect& frame, bool animated);
  void moveImageInContent();
  void spinImageLayer(double fromRadians, double toRadians, double duration, bool easeInEaseOut);
  void fitCompareLayerToHalf(appkit::Layer& layer, const appkit::Rect& frame, bool animated);
  void rebuildCursorRects();
  double bottomPanelHeight() const;
  bool hasPreview() const { return previewImage_ != nullptr; }

  // The three owner pointers are raw and not owned; the canvas never extends the life of the
  // objects behind them.
  QVImageViewDelegate* delegate_ = nullptr;
  QVImageViewDataSource* dataSource_ = nullptr;
  QVImageViewPostProcessDelegate* postProcessDelegate_ = nullptr;
  ImagePtr image_;
  // The source that applyCrop cuts from. With no bitmap, applyCrop returns false before it touches
  // any state.
  graphics::ImageRef imageBitmap_;
  ImagePtr previewImage_;
  graphics::ImageRef previewBitmap_;
  // What each layer draws of its bitmap at the size it is shown.
  ScreenReduction imageReduction_;
  ScreenReduction previewReduction_;
  LayerPtr imageLayer_;
  LayerPtr cropLayer_;
  LayerPtr previewLayer_;
  // Doesn't keep its layer alive. Code that replaces a layer has to repoint this field, as
  // applyCrop does, or it would be left dangling.
  appkit::Layer* activeLayer_ = nullptr;
  LayerPtr animationLayer_;
  // The crop code divides by this value, so it must stay above zero.
  double scale_ = 1;
  bool cropOn_ = false;
  // In radians; rotateImageForCropToAngle converts from degrees on the way in. It must agree with
  // the turn in the image layer's transform, so both are reset together.
  double rotationAngle_ = 0;
  // The view bounds at the moment the crop frame was last set, stored next to the frame so that
  // the two can be compared later.
  appkit::Rect previousBounds_;
  int operation_ = 0;
  bool autoCenterEnabled_ = false;
  bool compareMode_ = false;
  double rightMargin_ = 0;
  double bottomMargin_ = 0;
  bool disabled_ = false;
  bool forceCustomCursor_ = false;
  double largestCropSide_ = 0;
  unsigned rotationCount_ = 0;
  bool gesture_ = false;
  bool rotationGesture_ = false;
  bool zoomGesture_ = false;
  appkit::Size correctedSize_;
  appkit::Size correctedPreviewSize_;
  // Raised by a free rotation, cleared by a successful crop, and otherwise rewritten by
  // validateCropButton with the value its state check returns.
  bool haveChanges_ = false;
  bool cropChangedByUser_ = false;
  bool flippedVertically_ = false;
  // While set, the flips live in the way the photo is shown and not in the bitmap. applyCrop bakes
  // them into the new pixels and then clears both flags, otherwise the result would be mirrored
  // twice.
  bool flippedHorizontally_ = false;
  // In view points, independent of the photo: zooming or panning changes what lies under the
  // frame, so the pixels it covers have to be worked out afresh when needed.
  appkit::Rect cropFrame_;
  long draggedCorner_ = kNoCorner;
  // Derived from cropFrame_ and indexed by CropGeometry::Corner. Writing the frame without going
  // through setCropFrame would leave the handles and the next corner drag working from old points.
  CropGeometry::Corners corners_{};
  int32_t proportionIndex_ = 0;
  // Aspect and text keep their last values when an index has no preset, so read them together with
  // proportionIndex_.
  appkit::Size proportionAspect_;
  std::string proportionText_;
  appkit::Point startCropPoint_;
  appkit::Point clickPoint_;
  appkit::Point dragStartOrigin_;
  appkit::Point startDragPoint_;
  appkit::Cursor::Ref crosshairCursor_;
  appkit::Cursor::Ref cropLeftCursor_;
  appkit::Cursor::Ref cropRightCursor_;
  appkit::Cursor::Ref activeCropCursor_;
  foundation::ObserverToken cancelRotationObserver_;
  // Guards deferred steps and transaction completions against a destroyed canvas.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
