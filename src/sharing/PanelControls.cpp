/*
 * Builds the labels, buttons and text fields of the sharing panels. Each maker creates a control,
 * styles it, adds it to `root` and returns its pointer for further set-up.
 */
#include "sharing/PanelControls.h"

#include "platform/services/QVSLocalization.h"
#include "platform/services/ServicesBundle.h"
#include "platform/services/VAZozuvadAzazi.h"

#include <utility>

namespace sharing::panel {

foundation::UserDefaults& defaults() {
  return foundation::UserDefaults::standardUserDefaults();
}

std::string frameworkText(const std::string& key) {
  return services::qvServicesBundle().localizedStringForKey(key);
}

void notify(const std::string& text) {
  services::VAZozuvadAzazi::displayDropdownAlertViewWithMessage(text);
}

// `text` is shown as it stands, so callers localise it first; addButton takes a string key instead
// and looks it up itself.
appkit::TextField* addLabel(appkit::View& root, const std::string& text, const appkit::Rect& frame,
                            double size, appkit::TextAlignment alignment) {
  auto* label = appkit::TextField::labelWithString(text, frame);
  label->setFont(appkit::Font::fontWithName("Helvetica", size));
  label->setTextColor(kTextColor);
  label->setAlignment(alignment);
  root.addSubview(label);
  return label;
}

kit::LXDialogButton* addButton(appkit::View& root, const std::string& title, const char* name,
                               const appkit::Rect& frame, std::function<void()> action) {
  auto* button = new kit::LXDialogButton(frame);
  button->setTitle(localized(title));
  button->setObjectName(name);
  // The wrapper drops the control that setAction passes, since `action` takes no argument. A panel
  // that captures `this` in `action` must outlive the button's clicks.
  button->setAction([action = std::move(action)](appkit::Control&) { action(); });
  root.addSubview(button);
  return button;
}

kit::LXTextView* addTextField(appkit::View& root, const char* name, const appkit::Rect& frame) {
  auto* field = new kit::LXTextView(frame);
  field->setStyle(kit::LXTextView::LongText);
  field->setObjectName(name);
  root.addSubview(field);
  return field;
}

} // namespace sharing::panel
