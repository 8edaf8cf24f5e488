/*
 * Keeps a control's value as number and text together with its state and look, and calls the
 * owner's action on request. The setters here ask for a redraw but do not send the action.
 */
#include "platform/appkit/Control.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace appkit {

Control::Control(const Rect& frame) : View(frame) {}

bool Control::sendAction() {
  if (!action_) return false;
  Action action = action_; // the action may replace itself
  action(*this);
  return true;
}

void Control::performClick() {
  if (enabled_) sendAction();
}

void Control::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  setNeedsDisplay();
}

void Control::setHighlighted(bool highlighted) {
  if (highlighted == highlighted_) return;
  highlighted_ = highlighted;
  setNeedsDisplay();
}

int Control::intValue() const {
  if (!std::isfinite(doubleValue_)) return 0;
  // Clamped before the cast, since converting a double outside int's range is undefined: 3e9 gives
  // 2147483647. Fractions are cut, so 2.9 gives 2.
  return int(std::clamp(doubleValue_, -2147483648.0, 2147483647.0));
}

void Control::setDoubleValue(double value) {
  doubleValue_ = value;
  char text[64];
  // Six significant digits are kept: 1234567 reads 1.23457e+06, while doubleValue_ stays exact.
  std::snprintf(text, sizeof text, "%g", value);
  stringValue_ = text;
  setNeedsDisplay();
}

void Control::setStringValue(const std::string& value) {
  stringValue_ = value;
  // Only a leading number counts: "12 pt" gives 12, and text without one gives 0.
  doubleValue_ = std::strtod(value.c_str(), nullptr);
  setNeedsDisplay();
}

void Control::setFont(const Font& font) {
  font_ = font;
  setNeedsDisplay();
}

void Control::setAlignment(TextAlignment alignment) {
  alignment_ = alignment;
  setNeedsDisplay();
}

} // namespace appkit
