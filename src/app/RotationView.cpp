/*
 * Lays out the rotate panel from fixed sizes, a title above a two by two grid of buttons, and
 * returns pointers to its parts so that the caller can attach actions.
 */
#include "app/RotationView.h"

#include "app/ToolPanelControls.h"

#include "kit/LXView.h"
#include "kit/QVButton.h"
#include "platform/appkit/TextField.h"

using appkit::Rect;
using namespace ToolPanelControls;

RotationViewOutlets buildRotationView() {
  RotationViewOutlets o;
  const appkit::Size size = RotationViewOutlets::kSize;
  o.view = new kit::LXView(Rect(0, 0, size.width, size.height));
  o.view->setObjectName("rotationView");
  o.view->setType(kit::LXView::Adjustments);

  // y grows upwards: in a panel 124 high the title spans 90 to 110.
  o.title =
      addLabel(*o.view, "Rotate", Rect(kMargin, size.height - 34, size.width - 2 * kMargin, 20),
               appkit::Font::boldSystemFontOfSize(13), kTitleColor);

  // Two columns and one gap fill the width between the margins.
  const double width = (size.width - 2 * kMargin - kGap) / 2;
  // The upper row's top edge is at 124 - 44 = 80, ten below the title.
  const double top = size.height - 44 - kButtonHeight;
  const double bottom = top - kGap - kButtonHeight;
  const double right = kMargin + width + kGap;
  o.rotateLeftButton = addButton(*o.view, "Rotate Left", Rect(kMargin, top, width, kButtonHeight));
  o.rotateRightButton = addButton(*o.view, "Rotate Right", Rect(right, top, width, kButtonHeight));
  o.flipHorizontalButton =
      addButton(*o.view, "Flip Horizontal", Rect(kMargin, bottom, width, kButtonHeight));
  o.flipVerticalButton =
      addButton(*o.view, "Flip Vertical", Rect(right, bottom, width, kButtonHeight));
  return o;
}
