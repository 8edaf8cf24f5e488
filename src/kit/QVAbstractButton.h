#pragma once

#include "platform/appkit/Control.h"

#include <string>

namespace kit {

// The push button of the information windows: a title on a three-part skin (prefix +
// "left", "center", "right"), or, as a check box, a box with a tick while pushed and the
// title beside it. A click (press and release inside) sends the action.
class QVAbstractButton : public appkit::Control {
public:
  static constexpr const char* kDefaultSkin = "ws_button_";
  static constexpr const char* kAccentSkin = "ws_button_accent_";
  static constexpr const char* kCheckboxImage = "ws_checkbox";
  static constexpr const char* kTickImage = "ws_checkbox_tick";

  explicit QVAbstractButton(const appkit::Rect& frame = {}, std::string title = {});

  const std::string& title() const { return stringValue(); }
  void setTitle(const std::string& title) { setStringValue(title); }
  bool isPushed() const { return pushed_; }
  void setPushed(bool pushed);
  // Moves the title sideways from its centred place.
  void setDefaultTextOffset(double offset);
  void setSkinPrefix(std::string prefix);
  void setCheckbox(bool checkbox);

  void setEnabled(bool enabled) override;
  void drawRect(const appkit::Rect& dirtyRect, appkit::GraphicsContext& context) override;
  void mouseDown(const appkit::Event& event) override;
  void mouseDragged(const appkit::Event& event) override;
  void mouseUp(const appkit::Event& event) override;

private:
  bool pushed_ = false;
  bool checkbox_ = false;
  double textOffset_ = 0;
  std::string skinPrefix_ = kDefaultSkin;
};

} // namespace kit
