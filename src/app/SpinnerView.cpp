/*
 * Draws a borrowed spinner cell over the view's full bounds; only a reference is kept, so the cell
 * must outlive the view.
 */
#include "app/SpinnerView.h"

SpinnerView::SpinnerView(const appkit::Rect& frame,
                         const kit::AMIndeterminateProgressIndicatorCell& cell)
    : appkit::View(frame), cell_(cell) {}

void SpinnerView::drawRect(const appkit::Rect&, appkit::GraphicsContext& context) {
  cell_.drawWithFrame(bounds(), isFlipped(), context);
}
