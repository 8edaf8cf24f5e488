/*
 * Shows a line of text, drawn by the field itself or, while it is editable, by a QLineEdit child.
 * Text runs both ways: setStringValue pushes it into the editor, and the user's edits are stored
 * back before the handlers run. The text colour is kept twice, as the set value and as the value
 * shown now, and drawing and editor styling use the latter.
 */
#include "platform/appkit/TextField.h"

#include "platform/appkit/AnimationDriver.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/QtBridge.h"

#include <QLineEdit>
#include <QPalette>

namespace appkit {

TextField::TextField(const Rect& frame) : Control(frame) {}

// Nothing here keeps the new label, so it is the caller's to place or delete.
TextField* TextField::labelWithString(const std::string& text, const Rect& frame) {
  auto* label = new TextField(frame);
  label->setStringValue(text);
  return label;
}

void TextField::setStringValue(const std::string& value) {
  Control::setStringValue(value);
  // setText moves the cursor to the end and clears the undo history, so it is skipped when the
  // text is already the same.
  if (editor_ && editor_->text().toStdString() != value)
    editor_->setText(QString::fromStdString(value));
}

void TextField::setFont(const Font& font) {
  Control::setFont(font);
  styleEditor();
}

void TextField::setAlignment(TextAlignment alignment) {
  Control::setAlignment(alignment);
  styleEditor();
}

void TextField::setTextColor(const Color& color) {
  // Cancelled first, since a running animation would go on changing the shown colour after it is
  // set here.
  AnimationDriver::shared().cancelViewAnimation(this, ViewProperty::TextColor);
  textColor_ = presentationTextColor_ = color;
  styleEditor();
  setNeedsDisplay();
}

void TextField::setDrawsBackground(bool draws) {
  drawsBackground_ = draws;
  setNeedsDisplay();
}

void TextField::setBackgroundColor(const Color& color) {
  backgroundColor_ = color;
  setNeedsDisplay();
}

void TextField::setBordered(bool bordered) {
  bordered_ = bordered;
  setNeedsDisplay();
}

void TextField::setEditable(bool editable) {
  // Without this, a second call with true would put another editor over the first.
  if (editable == isEditable()) return;
  if (!editable) {
    // The connections below use the editor as their context object, so they go with it.
    delete editor_;
    editor_ = nullptr;
    setNeedsDisplay();
    return;
  }
  editor_ = new QLineEdit(this);
  editor_->setFrame(false);
  editor_->setGeometry(rect());
  editor_->setText(QString::fromStdString(stringValue()));
  // textEdited fires for the user's edits and not for setText, so setStringValue does not loop
  // back here. The base setter is enough, as the editor already holds the text.
  QObject::connect(editor_, &QLineEdit::textEdited, editor_, [this](const QString& text) {
    Control::setStringValue(text.toStdString());
    if (didChange_) didChange_(*this);
    if (isContinuous()) sendAction();
  });
  // Sent on Return or when focus is lost; the end handler runs before the action.
  QObject::connect(editor_, &QLineEdit::editingFinished, editor_, [this] {
    if (didEndEditing_) didEndEditing_(*this);
    sendAction();
  });
  // Font, alignment and colour may have been set while there was no editor to receive them.
  styleEditor();
  editor_->show();
  setNeedsDisplay();
}

void TextField::styleEditor() {
  if (!editor_) return;
  editor_->setFont(toQFont(font()));
  QPalette palette = editor_->palette();
  palette.setColor(QPalette::Text, toQColor(presentationTextColor_));
  // A transparent base lets the background painted by drawRect show through.
  palette.setColor(QPalette::Base, Qt::transparent);
  editor_->setPalette(palette);
  const TextAlignment a = alignment();
  editor_->setAlignment(a == TextAlignment::Center  ? Qt::AlignCenter
                        : a == TextAlignment::Right ? (Qt::AlignRight | Qt::AlignVCenter)
                                                    : (Qt::AlignLeft | Qt::AlignVCenter));
}

void TextField::setTextDidChangeHandler(std::function<void(TextField&)> handler) {
  didChange_ = std::move(handler);
}

void TextField::setTextDidEndEditingHandler(std::function<void(TextField&)> handler) {
  didEndEditing_ = std::move(handler);
}

// Hands Qt's keyboard focus to the editor; without one the field still agrees.
bool TextField::becomeFirstResponder() {
  if (editor_) editor_->setFocus(Qt::OtherFocusReason);
  return true;
}

void TextField::resizeEvent(QResizeEvent* event) {
  Control::resizeEvent(event);
  if (editor_) editor_->setGeometry(rect());
}

void TextField::drawRect(const Rect&, GraphicsContext& context) {
  const Rect area = bounds();
  if (drawsBackground_) {
    context.setFillColor(backgroundColor_);
    context.fillRect(area);
  }
  if (bordered_) {
    context.setStrokeColor({0.5, 0.5, 0.5, 1});
    context.setLineWidth(1);
    context.strokeRect(area.inset(0.5, 0.5));
  }
  // Background and border are still needed under the editor, but the text would show twice.
  if (editor_) return;
  context.drawString(stringValue(), area.inset(2, 0), font(), presentationTextColor_, alignment(),
                     true);
}

// Answers with the set colour even while an animation shows another; presentationValue gives the
// shown one.
AnimationValue TextField::animatableValue(ViewProperty property) const {
  if (property == ViewProperty::TextColor) return textColor_;
  return Control::animatableValue(property);
}

AnimationValue TextField::presentationValue(ViewProperty property) const {
  if (property == ViewProperty::TextColor) return presentationTextColor_;
  return Control::presentationValue(property);
}

void TextField::setAnimatableValue(ViewProperty property, const AnimationValue& value) {
  if (property != ViewProperty::TextColor) return Control::setAnimatableValue(property, value);
  // A value that holds no Color is ignored. The setter also cancels a running animation of the
  // colour.
  if (auto* color = std::get_if<Color>(&value)) setTextColor(*color);
}

void TextField::setPresentationValue(ViewProperty property, const AnimationValue& value) {
  if (property != ViewProperty::TextColor) return Control::setPresentationValue(property, value);
  if (auto* color = std::get_if<Color>(&value)) {
    // Changes only the shown colour. Going through setTextColor would cancel the running animation
    // and overwrite the set value.
    presentationTextColor_ = *color;
    styleEditor();
    update();
  }
}

} // namespace appkit
