#include "app/RotationView.h"

#include "kit/LXView.h"
#include "kit/QVButton.h"
#include "platform/appkit/TextField.h"

namespace {

using appkit::Rect;

constexpr double kMargin = 14;
constexpr double kButtonHeight = 26;
constexpr double kGap = 8;
const appkit::Color kTitleColor{0.9, 0.9, 0.9, 1};

kit::QVButton* addButton(appkit::View& panel, const std::string& title, const Rect& frame) {
  auto* button = new kit::QVButton(frame);
  button->setTitle(title);
  button->awakeFromNib();
  panel.addSubview(button);
  return button;
}

} // namespace

RotationViewOutlets buildRotationView() {
  RotationViewOutlets o;
  const appkit::Size size = RotationViewOutlets::kSize;
  o.view = new kit::LXView(Rect(0, 0, size.width, size.height));
  o.view->setObjectName("rotationView");
  o.view->setType(kit::LXView::Adjustments);

  o.title = new appkit::TextField(Rect(kMargin, size.height - 34, size.width - 2 * kMargin, 20));
  o.title->setStringValue("Rotate");
  o.title->setFont(appkit::Font::boldSystemFontOfSize(13));
  o.title->setTextColor(kTitleColor);
  o.title->setDrawsBackground(false);
  o.title->setBordered(false);
  o.view->addSubview(o.title);

  const double width = (size.width - 2 * kMargin - kGap) / 2;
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
