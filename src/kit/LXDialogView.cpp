/*
 * Builds the dialog's two nested panels and returns the root as an owning pointer, with a plain
 * pointer to the centre panel inside it.
 */
#include "kit/LXDialogView.h"

namespace kit {

LXDialogViewOutlets makeLXDialogView() {
  const appkit::Size rootSize{600, 400};
  LXDialogViewOutlets outlets;
  outlets.root = std::make_unique<LXView>(appkit::Rect(0, 0, rootSize.width, rootSize.height));
  outlets.root->setAutoresizingMask(appkit::ViewWidthSizable | appkit::ViewHeightSizable);
  // Centred in the root: x = (600 - 400) / 2 = 100, y = (400 - 245) / 2 = 77.5.
  auto* center =
      new LXView(appkit::Rect((rootSize.width - kLXDialogCenterViewSize.width) / 2,
                              (rootSize.height - kLXDialogCenterViewSize.height) / 2,
                              kLXDialogCenterViewSize.width, kLXDialogCenterViewSize.height));
  // Only the margins flex, so the panel keeps its size when the root is resized.
  center->setAutoresizingMask(appkit::ViewMinXMargin | appkit::ViewMaxXMargin |
                              appkit::ViewMinYMargin | appkit::ViewMaxYMargin);
  outlets.root->addSubview(center);
  outlets.dialogCenterView = center;
  return outlets;
}

} // namespace kit
