#pragma once

#include "app/DSSUISliderDelegate.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/View.h"
#include "platform/graphics/NSImage.h"

#include <QPointer>

#include <cstdint>
#include <memory>
#include <vector>

namespace app {

// A levels control 300 points wide with up to three thumbs moved horizontally: thumb 0 is
// the low bound, thumb 1 the high bound, thumb 2 (an external image view, `thirdSlider`)
// the gamma point between them. A thumb's value is its x position × 0.85 in single
// precision. The slider keeps the thumbs apart and in order.
class DSSUISlider : public appkit::View {
public:
  static constexpr float kValueScale = 0.85f;
  static constexpr std::uint64_t kNoButton = 9223372036854775807ull;
  static constexpr double kLowMin = 5, kLowMax = 254;
  static constexpr double kHighMin = 20, kHighMax = 294;
  static constexpr double kBoundsGap = 40;
  static constexpr double kGammaGapFromLow = 30, kGammaGapFromHigh = 10;
  static constexpr double kDragMin = 0, kDragMax = 300;

  // n thumb views of `buttonSize` at (0, 0), and n + 1 values (the last is the gamma
  // thumb's), each starting at rangeMin - 1.
  DSSUISlider(const appkit::Rect& frame, std::uint64_t numButtons, appkit::Size buttonSize,
              double rangeMin, double rangeMax, double xPosMin, double xPosMax);

  // Places a thumb at position `value`, within its limits and gaps; `animated` is unused.
  virtual void setValue(double value, std::uint64_t index, bool animated);
  // The thumb's position × 0.85 in single precision.
  double valueForButtonWithIndex(std::uint64_t index) const;

  const std::shared_ptr<graphics::NSImage>& background_image() const { return backgroundImage_; }
  void setBackground_image(std::shared_ptr<graphics::NSImage> image);
  const std::shared_ptr<graphics::NSImage>& button_image() const { return buttonImage_; }
  void setButton_image(std::shared_ptr<graphics::NSImage> image);

  double range_min() const { return rangeMin_; }
  double range_max() const { return rangeMax_; }
  DSSUISliderDelegate* delegate() const { return delegate_; }
  void setDelegate(DSSUISliderDelegate* delegate) { delegate_ = delegate; }
  appkit::ImageView* thirdSlider() const { return thirdSlider_; }
  void setThirdSlider(appkit::ImageView* view) { thirdSlider_ = view; }
  // The thumb views 0 and 1 (in index order).
  std::vector<appkit::View*> buttons() const;
  std::uint64_t draggedButtonIndex() const { return draggedButtonIndex_; }

  bool acceptsFirstResponder() const override { return true; }
  void mouseDown(const appkit::Event& event) override;
  void mouseDragged(const appkit::Event& event) override;
  void mouseUp(const appkit::Event& event) override;
  // Ends a drag from outside the mouse handling.
  void drag_end();
  void touchesCanceled() { drag_end(); }

  void drawRect(const appkit::Rect& dirtyRect, appkit::GraphicsContext& context) override;

protected:
  // The stored position of a thumb; rangeMin - 1 for one that has no value.
  double positionOf(std::uint64_t index) const;
  void storePosition(std::uint64_t index, double position);
  double xPosMin() const { return xPosMin_; }
  double xPosMax() const { return xPosMax_; }

private:
  double constrainedPosition(double value, std::uint64_t index) const;
  void moveThumb(std::uint64_t index, double x);
  void reportValueDidChange(std::uint64_t index);
  bool thirdSliderContains(appkit::Point pointInSlider) const;

  std::vector<QPointer<appkit::ImageView>> buttons_;
  std::vector<float> positions_;
  std::shared_ptr<graphics::NSImage> backgroundImage_;
  std::shared_ptr<graphics::NSImage> buttonImage_;
  double rangeMin_, rangeMax_;
  double xPosMin_, xPosMax_;
  std::uint64_t draggedButtonIndex_ = kNoButton;
  DSSUISliderDelegate* delegate_ = nullptr;
  QPointer<appkit::ImageView> thirdSlider_;
  appkit::Point previousTouchedPosition_, startOrigin_, touchedPosition_;
  bool readyToSendEvent_ = false;
  bool mouseDragged_ = false;
};

} // namespace app
