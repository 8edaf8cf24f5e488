/*
 * Creates labels and buttons in code, sets them up, adds them to the given panel and hands back
 * plain pointers for further use.
 */
#include "app/ToolPanelControls.h"

#include "kit/QVButton.h"
#include "platform/appkit/TextField.h"

namespace ToolPanelControls {

appkit::TextField* addLabel(appkit::View& panel, const std::string& text, const appkit::Rect& frame,
                            const appkit::Font& font, const appkit::Color& color) {
  auto* label = new appkit::TextField(frame);
  label->setStringValue(text);
  label->setFont(font);
  label->setTextColor(color);
  label->setDrawsBackground(false);
  label->setBordered(false);
  panel.addSubview(label);
  return label;
}

kit::QVButton* addButton(appkit::View& panel, const std::string& title, const appkit::Rect& frame) {
  auto* button = new kit::QVButton(frame);
  button->setTitle(title);
  // No nib loads this button, so the call that a nib load would make is made here, after the title
  // is set.
  button->awakeFromNib();
  panel.addSubview(button);
  return button;
}

} // namespace ToolPanelControls
