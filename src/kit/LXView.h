#pragma once

#include "platform/appkit/View.h"

#include <array>
#include <optional>
#include <string>

namespace kit {

// The skinned panel under tool panels, toolbars and dialog bodies: an optional solid
// background, then a nine-part skin chosen by `type`. It swallows left-button clicks and
// drags so that nothing behind it reacts.
class LXView : public appkit::View {
public:
  // Skins by type; any other type draws no skin.
  enum SkinType : int {
    NoSkin = -1,
    Adjustments = 1,
    Dialog = 2,
    Notification = 3,
    AdjustmentsSmallTop = 4,
    Drawing = 5
  };
  using SkinNames = std::array<const char*, 9>;

  explicit LXView(const appkit::Rect& frame = {});

  int type() const { return type_; }
  // Redisplays only when the type changes.
  void setType(int type);
  const std::optional<appkit::Color>& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<appkit::Color> color);

  // The nine image names of a skin (top-left, top, top-right, left, centre, right,
  // bottom-left, bottom, bottom-right), or nothing for a type without one.
  static std::optional<SkinNames> skinImageNames(int type);

  void drawRect(const appkit::Rect& dirtyRect, appkit::GraphicsContext& context) override;
  bool acceptsFirstResponder() const override { return true; }
  void mouseDown(const appkit::Event&) override {}
  void mouseDragged(const appkit::Event&) override {}
  void mouseUp(const appkit::Event&) override {}

private:
  int type_ = NoSkin;
  std::optional<appkit::Color> backgroundColor_;
};

} // namespace kit
