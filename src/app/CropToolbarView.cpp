/*
 * Lays out the crop panel from top to bottom and hands its controls back as raw pointers for a
 * caller to wire up. The y axis points up: `y` starts near the top edge and each row subtracts its
 * own height plus a gap, so a row's place depends on the rows before it. Apply is the exception,
 * pinned to the bottom margin. Making a row or gap taller therefore pushes the later rows towards
 * Apply without moving Apply itself.
 */
#include "app/CropToolbarView.h"

#include "app/ToolPanelControls.h"

#include "kit/LXTextView.h"
#include "kit/LXView.h"
#include "kit/QVButton.h"
#include "platform/appkit/TextField.h"

namespace {

using appkit::Rect;
using namespace ToolPanelControls;

const appkit::Color kLabelColor{0.68, 0.68, 0.68, 1};
const appkit::Color kStripesColor{0.93, 0.6, 0.16, 1};

kit::LXTextView* addSizeField(appkit::View& panel, const Rect& frame) {
  auto* field = new kit::LXTextView(frame);
  field->setStyle(kit::LXTextView::Integer);
  panel.addSubview(field);
  return field;
}

} // namespace

CropToolbarViewOutlets buildCropToolbarView() {
  CropToolbarViewOutlets o;
  const appkit::Size size = CropToolbarViewOutlets::kSize;
  const double inner = size.width - 2 * kMargin;
  o.view = new kit::LXView(Rect(0, 0, size.width, size.height));
  o.view->setObjectName("cropToolbarView");
  o.view->setType(kit::LXView::AdjustmentsSmallTop);

  double y = size.height - 34;
  o.title = addLabel(*o.view, "Crop", Rect(kMargin, y, inner, 20),
                     appkit::Font::boldSystemFontOfSize(13), kTitleColor);

  y -= kButtonHeight + 10;
  const double lockWidth = 52;
  o.proportionsComboBox =
      addButton(*o.view, "    Free", Rect(kMargin, y, inner - lockWidth - kGap, kButtonHeight));
  o.proportionsComboBox->setDropDown(true);
  o.lockButton = addButton(*o.view, "Lock",
                           Rect(size.width - kMargin - lockWidth, y, lockWidth, kButtonHeight));
  // The stripe is 3 high and starts 5 below the lock row's bottom edge, so it lies in the 18-point
  // gap above the size fields. Zero alpha keeps it in place but invisible until its owner raises
  // it.
  o.lockOnStripes = new kit::LXView(Rect(kMargin, y - 5, inner, 3));
  o.lockOnStripes->setBackgroundColor(kStripesColor);
  o.lockOnStripes->setAlphaValue(0);
  o.view->addSubview(o.lockOnStripes);

  y -= kit::LXTextView::kSkinHeight + 18;
  // The 20 left out is the width of the "x" label, which starts where this field ends; the right
  // field, placed from the right margin, begins where the label stops.
  const double fieldWidth = (inner - 20) / 2;
  o.cropResolutionX =
      addSizeField(*o.view, Rect(kMargin, y, fieldWidth, kit::LXTextView::kSkinHeight));
  addLabel(*o.view, "x", Rect(kMargin + fieldWidth, y + 2, 20, 18),
           appkit::Font::systemFontOfSize(13), kLabelColor)
      ->setAlignment(appkit::TextAlignment::Center);
  o.cropResolutionY = addSizeField(*o.view, Rect(size.width - kMargin - fieldWidth, y, fieldWidth,
                                                 kit::LXTextView::kSkinHeight));

  y -= 26;
  addLabel(*o.view, "Straighten", Rect(kMargin, y, inner, 18), appkit::Font::systemFontOfSize(12),
           kLabelColor);
  y -= kButtonHeight + 2;
  const double stepWidth = 40;
  o.cropRotateLeftButton = addButton(*o.view, "<", Rect(kMargin, y, stepWidth, kButtonHeight));
  o.cropRotateRightButton =
      addButton(*o.view, ">", Rect(size.width - kMargin - stepWidth, y, stepWidth, kButtonHeight));
  // Fills what the two step buttons, with a gap beside each, leave of the row.
  o.rotationDegrees = new appkit::TextField(
      Rect(kMargin + stepWidth + kGap, y + 2, inner - 2 * (stepWidth + kGap), 22));
  o.rotationDegrees->setEditable(true);
  o.rotationDegrees->setAlignment(appkit::TextAlignment::Center);
  o.rotationDegrees->setFont(appkit::Font::systemFontOfSize(13));
  o.rotationDegrees->setStringValue("   0\u00B0");
  o.view->addSubview(o.rotationDegrees);

  o.applyCropButton = addButton(*o.view, "Apply", Rect(kMargin, kMargin, inner, kButtonHeight));
  o.applyCropButton->setEnabled(false);
  return o;
}
