#pragma once

#include <functional>
#include <string>

class QDialog;
class QWidget;

namespace app {

// The about window: the product's name and version, and a link to the acknowledgements.
class QVSAboutWindow {
public:
  // Shows the window over `parent` (not modal); the link runs `showAcknowledgements`.
  // The window deletes itself when closed.
  static QDialog* showInWindow(QWidget* parent, std::function<void()> showAcknowledgements);
  // "Version 1.0.0", from the bundle.
  static std::string versionText();
};

} // namespace app
