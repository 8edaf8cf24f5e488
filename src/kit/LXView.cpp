/*
 * Paints the skinned panel: drawRect() fills the bounds with the background colour if one is set,
 * lays the nine-part skin for type_ over it and then calls the base view. The skin tables hold
 * image names, and skinImageNames() picks one by type. Images are looked up by name during each
 * drawing, so the setters just store a value and ask for a redisplay.
 */
#include "kit/LXView.h"

#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/PartImages.h"

namespace kit {

namespace {

// "adj_center_bottm" is the resource's real name.
constexpr LXView::SkinNames kAdjustmentsSkin = {
    "adj_left_top",    "adj_center_top",    "adj_center_top",
    "adj_left_center", "adj_center_center", "adj_center_center",
    "adj_left_bottom", "adj_center_bottm",  "adj_center_bottm"};
constexpr LXView::SkinNames kDialogSkin = {
    "dialog_left_top",    "dialog_center_top",    "dialog_right_top",
    "dialog_left_center", "dialog_center_center", "dialog_right_center",
    "dialog_left_bottom", "dialog_center_bottom", "dialog_right_bottom"};
// Just the top row has images of its own; the other two rows are the dialog skin's, so renaming a
// dialog image there affects this table too.
constexpr LXView::SkinNames kNotificationSkin = {
    "not_left_top",       "not_center_top",       "not_right_top",
    "dialog_left_center", "dialog_center_center", "dialog_right_center",
    "dialog_left_bottom", "dialog_center_bottom", "dialog_right_bottom"};
// Differs from kAdjustmentsSkin in the top row alone, which uses the "_s" images.
constexpr LXView::SkinNames kAdjustmentsSmallTopSkin = {
    "adj_left_top_s",  "adj_center_top_s",  "adj_center_top_s",
    "adj_left_center", "adj_center_center", "adj_center_center",
    "adj_left_bottom", "adj_center_bottm",  "adj_center_bottm"};
// One row used three times, with the centre image in the right column as well, so the left edge is
// the one edge with its own image.
constexpr LXView::SkinNames kDrawingSkin = {
    "drawing_left_center", "drawing_center_center", "drawing_center_center",
    "drawing_left_center", "drawing_center_center", "drawing_center_center",
    "drawing_left_center", "drawing_center_center", "drawing_center_center"};

} // namespace

LXView::LXView(const appkit::Rect& frame) : appkit::View(frame) {}

void LXView::setType(int type) {
  if (type == type_) return;
  type_ = type;
  setNeedsDisplay();
}

void LXView::setBackgroundColor(std::optional<appkit::Color> color) {
  backgroundColor_ = std::move(color);
  setNeedsDisplay();
}

// Takes a plain int, so NoSkin and undefined numbers reach the default and give nothing, which
// drawRect() treats as no skin.
std::optional<LXView::SkinNames> LXView::skinImageNames(int type) {
  switch (type) {
  case Adjustments:
    return kAdjustmentsSkin;
  case Dialog:
    return kDialogSkin;
  case Notification:
    return kNotificationSkin;
  case AdjustmentsSmallTop:
    return kAdjustmentsSmallTopSkin;
  case Drawing:
    return kDrawingSkin;
  default:
    return std::nullopt;
  }
}

void LXView::drawRect(const appkit::Rect& dirtyRect, appkit::GraphicsContext& context) {
  if (backgroundColor_) {
    context.setFillColor(*backgroundColor_);
    context.fillRect(bounds());
  }
  if (const auto names = skinImageNames(type_)) {
    const SkinNames& n = *names;
    const appkit::NinePartImages parts{
        appkit::imageNamed(n[0]), appkit::imageNamed(n[1]), appkit::imageNamed(n[2]),
        appkit::imageNamed(n[3]), appkit::imageNamed(n[4]), appkit::imageNamed(n[5]),
        appkit::imageNamed(n[6]), appkit::imageNamed(n[7]), appkit::imageNamed(n[8])};
    appkit::drawNinePartImage(context, bounds(), parts, appkit::CompositingOperation::SourceOver,
                              1.0, false);
  }
  appkit::View::drawRect(dirtyRect, context);
}

} // namespace kit
