#pragma once

#include "platform/appkit/Control.h"

#include <string>

namespace kit {

// The skinned push button of dialogs: a three-part bar ("btn_*", or "btn_*_big" for the big
// size) with a centred white title; pressed, the bar shows at 60 % opacity. A key
// equivalent ("\r", "\x1b") lets the owner fire it from the keyboard.
class LXDialogButton : public appkit::Control {
public:
  static constexpr const char* kLeftImage = "btn_left";
  static constexpr const char* kCenterImage = "btn_center";
  static constexpr const char* kRightImage = "btn_right";
  static constexpr const char* kBigSuffix = "_big";
  static constexpr double kNormalHeight = 31;
  static constexpr double kBigHeight = 45;
  static constexpr double kPressedOpacity = 0.6;

  explicit LXDialogButton(const appkit::Rect& frame = {});

  // 0 normal; any other value big.
  int buttonSizeType() const { return buttonSizeType_; }
  void setButtonSizeType(int type);
  // Height of the skin for the current size type.
  double skinHeight() const;

  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);
  const std::string& keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(const std::string& characters) { keyEquivalent_ = characters; }
  // Clicks the button when `characters` is its key equivalent and it can be clicked (enabled,
  // shown). True when it was clicked.
  bool performKeyEquivalent(const std::string& characters);

  void drawRect(const appkit::Rect& dirtyRect, appkit::GraphicsContext& context) override;
  void mouseDown(const appkit::Event& event) override;
  void mouseDragged(const appkit::Event& event) override;
  void mouseUp(const appkit::Event& event) override;

private:
  bool containsEvent(const appkit::Event& event) const;

  int buttonSizeType_ = 0;
  std::string title_;
  std::string keyEquivalent_;
  bool tracking_ = false;
};

} // namespace kit
