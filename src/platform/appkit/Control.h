#pragma once

#include "platform/appkit/Font.h"
#include "platform/appkit/View.h"

#include <functional>
#include <string>

namespace appkit {

// A view that the user works to set a value, reporting to its owner through an action
// (a target and its operation, folded into one function). Disabled controls
// still receive events (so clicks never fall through to views behind them); subclasses
// decide what a disabled control ignores.
class Control : public View {
public:
  using Action = std::function<void(Control& sender)>;

  explicit Control(const Rect& frame = {});

  const Action& action() const { return action_; }
  void setAction(Action action) { action_ = std::move(action); }
  // Runs the action when there is one; true when it ran.
  bool sendAction();
  // A click from code: the action is sent when the control is enabled.
  virtual void performClick();

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled);
  // Whether the action is sent continuously while the user changes the value.
  bool isContinuous() const { return continuous_; }
  void setContinuous(bool continuous) { continuous_ = continuous; }
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);

  // The value as a number and as text; setting one sets the other.
  double doubleValue() const { return doubleValue_; }
  virtual void setDoubleValue(double value);
  int intValue() const;
  void setIntValue(int value) { setDoubleValue(value); }
  const std::string& stringValue() const { return stringValue_; }
  virtual void setStringValue(const std::string& value);

  const Font& font() const { return font_; }
  virtual void setFont(const Font& font);
  TextAlignment alignment() const { return alignment_; }
  virtual void setAlignment(TextAlignment alignment);

private:
  Action action_;
  bool enabled_ = true;
  bool continuous_ = false;
  bool highlighted_ = false;
  double doubleValue_ = 0;
  std::string stringValue_;
  Font font_ = Font::systemFontOfSize(13);
  TextAlignment alignment_ = TextAlignment::Natural;
};

} // namespace appkit
