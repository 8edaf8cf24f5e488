#pragma once

#include "platform/appkit/View.h"

namespace kit {

// A determinate horizontal progress bar: an empty track over the whole width and a filled
// bar whose width follows the value (never narrower than its two caps).
class LXProgressBar : public appkit::View {
public:
  static constexpr const char* kTrackLeft = "progress_left";
  static constexpr const char* kTrackCenter = "progress_center";
  static constexpr const char* kTrackRight = "progress_right";
  static constexpr const char* kFillLeft = "progress_left_fill";
  static constexpr const char* kFillCenter = "progress_center_fill";
  static constexpr const char* kFillRight = "progress_right_fill";
  static constexpr double kMinimumFillWidth = 23;

  explicit LXProgressBar(const appkit::Rect& frame = {});

  double minValue() const { return minValue_; }
  double maxValue() const { return maxValue_; }
  double doubleValue() const { return doubleValue_; }
  // Stores (unclamped) and redraws.
  void setDoubleValue(double value);
  // Store only: the bar shows them from the next value on.
  void setMinValue(double value) { minValue_ = value; }
  void setMaxValue(double value) { maxValue_ = value; }

  // The width of the filled bar for a bar `width` wide; 0 for none.
  static double fillWidth(double value, double minValue, double maxValue, double width);

  void drawRect(const appkit::Rect& dirtyRect, appkit::GraphicsContext& context) override;

private:
  double minValue_ = 0.0;
  double maxValue_ = 100.0;
  double doubleValue_ = 0.0;
};

} // namespace kit
