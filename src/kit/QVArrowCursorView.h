#pragma once

#include "platform/appkit/View.h"

#include <memory>

namespace kit {

// A view that keeps the arrow cursor over itself, whatever the views around it set.
class QVArrowCursorView : public appkit::View {
public:
  explicit QVArrowCursorView(const appkit::Rect& frame = {});

  const std::shared_ptr<appkit::TrackingArea>& trackingArea() const { return trackingArea_; }

  void updateTrackingAreas() override;
  void resetCursorRects() override;
  void mouseMoved(const appkit::Event& event) override;
  void mouseEntered(const appkit::Event& event) override;
  void mouseExited(const appkit::Event& event) override;

private:
  void invalidateCursorRects(appkit::View* view);

  std::shared_ptr<appkit::TrackingArea> trackingArea_;
};

} // namespace kit
