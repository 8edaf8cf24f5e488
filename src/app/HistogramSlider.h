#pragma once

#include "app/DSSUISlider.h"
#include "app/HistogramView.h"

#include <QPointer>

namespace app {

// The framed levels view of the adjustments panel: a white rounded frame over the
// histogram curves. Display only: it has no thumb views and ignores mouse presses.
class HistogramSlider : public DSSUISlider {
public:
  explicit HistogramSlider(const appkit::Rect& frame);

  // Before set-up ends and for the gamma thumb, as the base slider; for the bounds it also
  // moves the histogram's clipped-range marker, keeping the bounds 40 points apart.
  void setValue(double value, std::uint64_t index, bool animated) override;

  HistogramView* histogram_view() const { return histogramView_; }
  void setHistogram_view(HistogramView* view) { histogramView_ = view; }
  appkit::ImageView* frameImageView() const { return frameImageView_; }

  void mouseDown(const appkit::Event&) override {}
  void refresh() {}

private:
  static std::shared_ptr<graphics::NSImage> frameImage(appkit::Size size);

  QPointer<HistogramView> histogramView_;
  QPointer<appkit::ImageView> frameImageView_;
  bool initialized_ = false;
};

} // namespace app
