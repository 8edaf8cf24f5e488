/*
 * Opens and closes a popover listing the titles and passes the chosen row to a handler. `popover_`
 * is the shared state: it tells whether a popover is open and which one's callbacks to accept.
 */
#include "app/QVShareViewController.h"

#include "kit/QVLXPopoverView.h"
#include "platform/appkit/View.h"

namespace app {

QVShareViewController::~QVShareViewController() {
  // Cleared first so that closing from the destructor does not call back to the owner.
  closeHandler_ = nullptr;
  close();
}

appkit::Font QVShareViewController::qvPopoverViewFont() {
  return appkit::Font::fontWithName("Helvetica", 13);
}

void QVShareViewController::showFromView(appkit::View& anchor, appkit::View& host) {
  // A second call while the popover is open closes it, so the same button can toggle it.
  if (popover_) {
    close();
    return;
  }
  appkit::Point origin = host.convertPointFromView(anchor.frame().origin, anchor.superview());
  // Moves down by one cell height per title plus 10, so three titles take three cell heights and
  // 10.
  origin.y -= double(kCellHeight) * double(titles_.size()) + 10;
  auto* popover = kit::QVLXPopoverView::presentIn(host, origin, this, this);
  popover->setObjectName("sharePopover");
  popover_ = popover;
}

void QVShareViewController::close() {
  if (!popover_) return;
  kit::QVLXPopoverView::dismiss(popover_);
  // Cleared before the handler runs, so a handler that asks again finds the popover closed.
  popover_ = nullptr;
  if (closeHandler_) closeHandler_();
}

void QVShareViewController::qvPopoverViewDidSelectCellAtIndex(kit::QVLXPopoverView& popover,
                                                              int64_t row) {
  // Ignores popovers other than the current one and rows outside the titles.
  if (&popover != popover_.data() || row < 0 || size_t(row) >= titles_.size()) return;
  if (chooseHandler_) chooseHandler_(size_t(row));
}

void QVShareViewController::qvPopoverViewWantsRelease(kit::QVLXPopoverView& popover, bool) {
  if (&popover == popover_.data()) close();
}

} // namespace app
