#pragma once

#include "platform/appkit/View.h"

#include <cstdint>
#include <vector>

namespace app {

// Draws the photo's red, green and blue histograms as three filled, overlapping curves,
// dark tones on the left. The luminance counts set how many bins are drawn.
class HistogramView : public appkit::View {
public:
  using Counts = std::vector<std::uint64_t>;

  static constexpr float kOverlayLeftMin = 5, kOverlayLeftMax = 254;
  static constexpr float kOverlayRightMin = 45, kOverlayRightMax = 294;

  explicit HistogramView(const appkit::Rect& frame = {});

  const Counts& histogram() const { return histogram_; }
  // Keeps the luminance counts and redisplays.
  void setHistogram(Counts counts);
  // These only keep their counts: the owner redisplays after a rebuild.
  const Counts& redHistogram() const { return red_; }
  void setRedHistogram(Counts counts) { red_ = std::move(counts); }
  const Counts& greenHistogram() const { return green_; }
  void setGreenHistogram(Counts counts) { green_ = std::move(counts); }
  const Counts& blueHistogram() const { return blue_; }
  void setBlueHistogram(Counts counts) { blue_ = std::move(counts); }

  // A clipped-range marker: stored within its limits, not drawn.
  void setOverlayForLeftPosition(float left, float right);
  float overlayLeftPosition() const { return overlayLeft_; }
  float overlayRightPosition() const { return overlayRight_; }

  // The largest count of the three channels at bins 1 up to `binCount` - 1; bin 0 (pure
  // black) never sets the scale. 0 when fewer than two bins are drawn.
  static std::uint64_t histogramScale(const Counts& red, const Counts& green, const Counts& blue,
                                      std::size_t binCount);

  bool isFlipped() const override { return true; }
  void drawRect(const appkit::Rect& dirtyRect, appkit::GraphicsContext& context) override;

private:
  void drawCurve(appkit::GraphicsContext& context, const Counts& counts, double scale,
                 const appkit::Color& colour) const;

  Counts histogram_, red_, green_, blue_;
  float overlayLeft_ = kOverlayLeftMin;
  float overlayRight_ = kOverlayRightMax;
};

} // namespace app
