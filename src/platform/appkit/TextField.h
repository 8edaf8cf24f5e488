#pragma once

#include "platform/appkit/Control.h"

#include <functional>

class QLineEdit;

namespace appkit {

// A line of text: a label, or an editable field (typing goes through a QLineEdit that
// covers the field). Labels wrap at their width and are laid out from the top, two points
// in from the sides. The text colour can be animated.
class TextField : public Control {
public:
  explicit TextField(const Rect& frame = {});
  // A label: not editable, not selectable, no border, no background.
  static TextField* labelWithString(const std::string& text, const Rect& frame = {});

  void setStringValue(const std::string& value) override;
  void setFont(const Font& font) override;
  void setAlignment(TextAlignment alignment) override;
  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& color);
  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool draws);
  const Color& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const Color& color);
  void setBordered(bool bordered);
  bool isEditable() const { return editor_ != nullptr; }
  void setEditable(bool editable);
  void setSelectable(bool selectable) { selectable_ = selectable; }

  // Called on every edit by the user, and when editing ends (Return or leaving the field;
  // the action is sent then too).
  void setTextDidChangeHandler(std::function<void(TextField&)> handler);
  void setTextDidEndEditingHandler(std::function<void(TextField&)> handler);

  bool acceptsFirstResponder() const override { return isEditable() || selectable_; }
  bool becomeFirstResponder() override;
  void drawRect(const Rect& dirtyRect, GraphicsContext& context) override;

  AnimationValue animatableValue(ViewProperty property) const override;
  AnimationValue presentationValue(ViewProperty property) const override;
  void setAnimatableValue(ViewProperty property, const AnimationValue& value) override;
  void setPresentationValue(ViewProperty property, const AnimationValue& value) override;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void styleEditor();

  Color textColor_ = Color::black();
  Color presentationTextColor_ = Color::black();
  bool drawsBackground_ = false;
  Color backgroundColor_ = Color::white();
  bool bordered_ = false;
  bool selectable_ = false;
  QLineEdit* editor_ = nullptr;
  std::function<void(TextField&)> didChange_;
  std::function<void(TextField&)> didEndEditing_;
};

} // namespace appkit
