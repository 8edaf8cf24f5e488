#pragma once

#include "platform/appkit/TextField.h"

#include <QPointer>

#include <optional>
#include <utility>

namespace kit {

class QVAttributedTextField;

class QVAttributedTextFieldDelegate {
public:
  virtual ~QVAttributedTextFieldDelegate() = default;
  virtual void doubleClickFromTextField(QVAttributedTextField&) {}
};

// A label that shows the localisation of its text, with a soft shadow unless told not to,
// and optionally a thin rule on each side of a centred title.
class QVAttributedTextField : public appkit::TextField {
public:
  static constexpr double kRuleGrey = 0.18;

  explicit QVAttributedTextField(const appkit::Rect& frame = {});

  // For builders: call after setting the properties.
  void awakeFromNib();
  // Shows the localisation of `key`.
  void setStringValue(const std::string& key) override;
  void setTextColor(const appkit::Color& color);
  void mouseUp(const appkit::Event& event) override;

  QVAttributedTextFieldDelegate* textFieldDelegate() const { return delegate_; }
  void setTextFieldDelegate(QVAttributedTextFieldDelegate* delegate) { delegate_ = delegate; }
  bool drawHorizontalLine() const { return drawHorizontalLine_; }
  void setDrawHorizontalLine(bool value) { drawHorizontalLine_ = value; }
  bool noNeedShadow() const { return noNeedShadow_; }
  void setNoNeedShadow(bool value) { noNeedShadow_ = value; }

  // Frames of the left and right rules for a text of `textWidth` in a field of `fieldSize`;
  // nothing when the text leaves no room.
  static std::optional<std::pair<appkit::Rect, appkit::Rect>> sideRuleFrames(appkit::Size fieldSize,
                                                                             double textWidth);

private:
  void applyTextAttributes();
  void drawSideRules();

  QVAttributedTextFieldDelegate* delegate_ = nullptr;
  bool drawHorizontalLine_ = false;
  bool noNeedShadow_ = false;
  bool initialized_ = false;
  QPointer<appkit::View> leftRule_;
  QPointer<appkit::View> rightRule_;
};

} // namespace kit
