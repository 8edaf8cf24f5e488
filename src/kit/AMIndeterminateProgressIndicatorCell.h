#pragma once

#include "platform/appkit/AppKitTypes.h"
#include "platform/foundation/Value.h"

#include <vector>

namespace appkit {
class GraphicsContext;
}

namespace kit {

// Twelve spokes drawn into a rectangle of a host view, the brightest at the phase given
// by the value (in twelfths of a turn). Its owner animates it by advancing the value from
// a timer. Main thread only.
class AMIndeterminateProgressIndicatorCell {
public:
  static constexpr int kSpokes = 12;

  AMIndeterminateProgressIndicatorCell() = default;

  double doubleValue() const { return value_; }
  // Kept within 0 to 1.
  void setDoubleValue(double value);
  double animationDelay() const { return animationDelay_; }
  void setAnimationDelay(double seconds) { animationDelay_ = seconds; }
  bool isDisplayedWhenStopped() const { return displayedWhenStopped_; }
  void setDisplayedWhenStopped(bool displayed) { displayedWhenStopped_ = displayed; }
  bool isSpinning() const { return spinning_; }
  void setSpinning(bool spinning) { spinning_ = spinning; }
  appkit::Color color() const { return color_; }
  void setColor(const appkit::Color& color);
  // A boolean, number or text sets spinning to its truth value; anything else stops it.
  void setObjectValue(const foundation::Value& value);

  // Draws the spokes (nothing when stopped and not displayed while stopped). `flipped`
  // says whether the host view is flipped.
  void drawWithFrame(const appkit::Rect& frame, bool flipped,
                     appkit::GraphicsContext& context) const;

  struct Spoke {
    appkit::Point from, to;
    double alpha;
  };
  // The spokes' geometry, brightest first, for a frame in a flipped or unflipped view.
  std::vector<Spoke> spokes(const appkit::Rect& frame, bool flipped) const;
  double lineWidth(const appkit::Rect& frame) const;

private:
  double value_ = 0;
  double animationDelay_ = 1.0 / 12;
  bool displayedWhenStopped_ = true;
  bool spinning_ = false;
  appkit::Color color_ = appkit::Color::white();
  float red_ = 1, green_ = 1, blue_ = 1;
};

} // namespace kit
