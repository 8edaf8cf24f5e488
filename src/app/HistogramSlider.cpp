/*
 * Lays a stroked frame over a HistogramView and ties the slider's two bounds to that view's
 * marker. Until the constructor has built both views and set initialized_, setValue goes straight
 * to the base slider. Afterwards a change at index 0 or 1 is paired with the other bound's
 * position and sent to the view as well.
 */
#include "app/HistogramSlider.h"

#include "platform/appkit/BezierPath.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageLibrary.h"

namespace app {

using appkit::Point;
using appkit::Rect;
using appkit::Size;

namespace {

// The cast drops the fraction and the division is in whole numbers: a width of 275 gives 239 / 2 =
// 119. The width must be at least 36, because the difference becomes unsigned.
double halfSpan(double width) {
  return double(static_cast<unsigned long>(width - 36) / 2);
}

} // namespace

HistogramSlider::HistogramSlider(const Rect& frame)
    : DSSUISlider(frame, 0, Size{}, 0, 255, frame.size.width / 2 - halfSpan(frame.size.width),
                  frame.size.width / 2 + halfSpan(frame.size.width)) {
  const double width = frame.size.width;
  const double height = frame.size.height;
  frameImageView_ = new appkit::ImageView(Rect(0, 0, width, height));
  frameImageView_->setImageScaling(appkit::ImageScaling::None);
  frameImageView_->setImage(frameImage(Size{width - 16, height}));
  // Centred in the frame, so that the curves end at its left and right sides.
  histogramView_ = new HistogramView(Rect(12, 4, width - 24, height - 8));
  addSubview(histogramView_);
  addSubview(frameImageView_);
  initialized_ = true;
}

// A transparent picture with only the white rounded frame stroked.
std::shared_ptr<graphics::NSImage> HistogramSlider::frameImage(Size size) {
  return appkit::imageWithSize(size, false, [size](appkit::GraphicsContext& context) {
    context.setStrokeColor(appkit::Color::white());
    context.setLineWidth(2);
    context.strokePath(
        appkit::BezierPath::roundedRect(Rect(0, 0, size.width, size.height).inset(3, 3), 5, 5));
  });
}

void HistogramSlider::setValue(double value, std::uint64_t index, bool animated) {
  if (!initialized_ || index > 1 || !histogramView_) {
    DSSUISlider::setValue(value, index, animated);
    return;
  }
  const float left = index == 0 ? float(value) : float(positionOf(0));
  const float right = index == 1 ? float(value) : float(positionOf(1));
  // With a gap of 40 and the right bound at 100, a left value of 80 is too close: the marker gets
  // 60 and 100, while the base slider still receives 80.
  if (right - left < float(kBoundsGap)) {
    DSSUISlider::setValue(value, index, animated);
    if (index == 0)
      histogramView_->setOverlayForLeftPosition(right - float(kBoundsGap), right);
    else
      histogramView_->setOverlayForLeftPosition(left, left + float(kBoundsGap));
    return;
  }
  histogramView_->setOverlayForLeftPosition(left, right);
  DSSUISlider::setValue(value, index, animated);
}

} // namespace app
