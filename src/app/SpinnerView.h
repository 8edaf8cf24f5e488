#pragma once

#include "kit/AMIndeterminateProgressIndicatorCell.h"
#include "platform/appkit/View.h"

// Shows a spinner cell; whoever owns the cell advances it from a timer and redraws.
class SpinnerView : public appkit::View {
public:
  SpinnerView(const appkit::Rect& frame, const kit::AMIndeterminateProgressIndicatorCell& cell);
  void drawRect(const appkit::Rect& dirtyRect, appkit::GraphicsContext& context) override;

private:
  const kit::AMIndeterminateProgressIndicatorCell& cell_;
};
