#pragma once

#include "platform/appkit/Control.h"
#include "platform/appkit/ImageView.h"
#include "platform/graphics/NSImage.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <string>

namespace kit {

// A skinned text button: a face from a three-part image (or its own picture), a title in a
// fixed colour looked up as a localisation key, an optional icon beside the title and an
// optional drop-down arrow. Its enabled, highlighted and disabled looks can be pictures
// of their own. A click sends the action on release inside the button.
class QVButton : public appkit::Control {
public:
  static constexpr const char* kFaceLeft = "button_left";
  static constexpr const char* kFaceCenter = "button_center";
  static constexpr const char* kFaceRight = "button_right";
  static constexpr const char* kDropdownArrow = "dropdown_arrow";
  static constexpr double kDropDownTitleIndent = 10;
  static constexpr double kMaximumLineHeight = 13;

  // Set-up runs on the next pass of the main loop, or earlier through awakeFromNib.
  explicit QVButton(const appkit::Rect& frame = {});

  // For builders: call after setting the properties; sets the button up once.
  void awakeFromNib();
  void initialize();
  bool isInitialized() const { return initialized_; }

  // ---- properties (as the window files set them) -------------------------------------
  bool dropDown() const { return dropDown_; }
  void setDropDown(bool value) { dropDown_ = value; }
  const std::string& disabledImageName() const { return disabledImageName_; }
  void setDisabledImageName(std::string name) { disabledImageName_ = std::move(name); }
  const std::string& highlightedImageName() const { return highlightedImageName_; }
  void setHighlightedImageName(std::string name) { highlightedImageName_ = std::move(name); }
  // The highlighted look (not the pressed state of the mouse).
  bool isHighlightedLook() const { return highlightedLook_; }
  void setIsHighlighted(bool value) { highlightedLook_ = value; }
  bool hasMomentaryStyle() const { return momentaryStyle_; }
  void setHasMomentaryStyle(bool value) { momentaryStyle_ = value; }
  double baselineOffset() const { return baselineOffset_; }
  void setBaselineOffset(double value) { baselineOffset_ = value; }
  double horizontalOffset() const { return horizontalOffset_; }
  void setHorizontalOffset(double value) { horizontalOffset_ = value; }
  const std::string& iconImageName() const { return iconImageName_; }
  void setIconImageName(std::string name) { iconImageName_ = std::move(name); }
  appkit::ImageView* iconImageView() const { return iconImageView_; }
  appkit::Color buttonFontColor() const;
  void setButtonFontColor(appkit::Color color) { buttonFontColor_ = color; }
  appkit::Color selectedButtonFontColor() const;
  void setSelectedButtonFontColor(appkit::Color color) { selectedButtonFontColor_ = color; }
  const std::shared_ptr<graphics::NSImage>& defaultImage() const { return defaultImage_; }

  // The picture drawn as the face; a picture set before set-up is kept as the normal look.
  const std::shared_ptr<graphics::NSImage>& image() const { return image_; }
  void setImage(std::shared_ptr<graphics::NSImage> image);

  // ---- title ------------------------------------------------------------------------
  // The raw keys, and the texts shown (looked up in the service framework's bundle).
  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);
  void setAlternateTitle(const std::string& title);
  const std::string& displayedTitle() const { return titleText_.text; }
  const std::string& displayedAlternateTitle() const { return alternateText_.text; }
  // Where the title's first line starts in from its alignment edge.
  double titleIndent() const { return titleText_.indent; }
  appkit::TextAlignment titleAlignment() const { return titleText_.alignment; }

  // ---- state ------------------------------------------------------------------------
  int state() const { return state_; }
  void setState(int state);
  // The enabled state the button reports; disabled through its disabled picture it stays
  // enabled for the control underneath but ignores the mouse.
  bool isEnabled() const { return enabledInternally_; }
  void setEnabled(bool enabled) override;
  void superSetEnabled(bool enabled) { Control::setEnabled(enabled); }
  bool isControlEnabled() const { return Control::isEnabled(); }
  void highlightOnMouse(bool value);
  void validateState();
  void redrawingHack();
  // How many times the button was asked to redraw through redrawingHack.
  int redrawCount() const { return redrawCount_; }

  void drawRect(const appkit::Rect& dirtyRect, appkit::GraphicsContext& context) override;
  void mouseDown(const appkit::Event& event) override;
  void mouseDragged(const appkit::Event& event) override;
  void mouseUp(const appkit::Event& event) override;

private:
  struct StyledTitle {
    std::string text;
    appkit::Color color;
    appkit::TextAlignment alignment = appkit::TextAlignment::Center;
    double indent = 0;
  };

  StyledTitle styleTitle(const std::string& key, const appkit::Color& color);
  void addDropDownArrow();
  void makeDefaultFace();
  bool containsPoint(appkit::Point p) const;
  void drawTitle(const StyledTitle& title, appkit::GraphicsContext& context) const;

  bool dropDown_ = false;
  std::string disabledImageName_, highlightedImageName_, iconImageName_;
  bool highlightedLook_ = false;
  bool momentaryStyle_ = false;
  double baselineOffset_ = 0;
  double horizontalOffset_ = 0;
  QPointer<appkit::ImageView> iconImageView_;
  mutable std::optional<appkit::Color> buttonFontColor_;
  mutable std::optional<appkit::Color> selectedButtonFontColor_;
  std::shared_ptr<graphics::NSImage> defaultImage_;
  std::shared_ptr<graphics::NSImage> image_;
  std::string title_, alternateTitle_;
  StyledTitle titleText_, alternateText_;
  int state_ = 0;
  bool enabledInternally_ = true;
  bool initialized_ = false;
  bool tracking_ = false;
  int redrawCount_ = 0;
};

} // namespace kit
