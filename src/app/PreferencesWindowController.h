#pragma once

#include "kit/QVWindowControllerDelegate.h"

#include "platform/appkit/WindowController.h"
#include "platform/appkit/WindowDelegate.h"

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;

namespace app {

// The preferences window: edits the settings the rest of the program reads from the user
// defaults. Every change is stored and written at once. When the user closes the window
// the delegate hears, once, that the controller may be released; the message comes on the
// next pass of the main loop, so that the delegate may destroy the controller right away.
class PreferencesWindowController : public appkit::WindowController, public appkit::WindowDelegate {
public:
  static constexpr const char* kPreviewQualityKey = "k_Preview_Quality";
  static constexpr const char* kDoubleClickActionKey = "k_Double_Click_Action";
  static constexpr const char* kAutohideBottomPannelKey = "k_Autohide_Bottom_Pannel";
  static constexpr const char* kDefaultPreviewQuality = "High";
  static constexpr const char* kDefaultDoubleClickAction = "Hide Bottom Menu";

  // The values offered, as they are stored.
  static const std::vector<std::string>& previewQualities();
  static const std::vector<std::string>& doubleClickActions();

  PreferencesWindowController();
  ~PreferencesWindowController() override;

  kit::QVWindowControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(kit::QVWindowControllerDelegate* delegate) { delegate_ = delegate; }

  bool windowShouldClose(appkit::Window& window) override { return true; }
  void windowWillClose(appkit::Window& window) override;

  // Shows the stored values (a stored value that is not offered shows the default).
  void updateControlsFromDefaults();

  QComboBox* previewQualityPopUp() const { return previewQualityPopUp_; }
  QComboBox* doubleClickActionPopUp() const { return doubleClickActionPopUp_; }
  QCheckBox* autohideBottomPannelCheckBox() const { return autohideBottomPannelCheckBox_; }

protected:
  std::unique_ptr<appkit::Window> loadWindow() override;
  void windowDidLoad() override;

private:
  void storeString(const std::string& value, const char* key);
  void storeBool(bool value, const char* key);

  kit::QVWindowControllerDelegate* delegate_ = nullptr;
  QComboBox* previewQualityPopUp_ = nullptr;
  QComboBox* doubleClickActionPopUp_ = nullptr;
  QCheckBox* autohideBottomPannelCheckBox_ = nullptr;
  bool releaseRequested_ = false;
};

} // namespace app
