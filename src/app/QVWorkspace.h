#pragma once

#include <functional>
#include <string>

namespace app {

// Hands files and addresses to other applications. An application is named by its
// reverse-DNS identifier ("com.example.Editor") and found as the desktop entry of that
// name ("com.example.Editor.desktop") in the applications folders of $XDG_DATA_HOME and
// $XDG_DATA_DIRS. Launches do not wait for the application. Tests replace the handlers.
class QVWorkspace {
public:
  struct Handlers {
    std::function<bool(const std::string& applicationID)> isApplicationInstalled;
    std::function<bool(const std::string& path, const std::string& applicationID)> openFile;
    std::function<bool(const std::string& url)> openURL;
  };

  static bool isApplicationInstalled(const std::string& applicationID);
  // Opens the file with that application; false when it is not installed or cannot start.
  static bool openFile(const std::string& path, const std::string& applicationID);
  // Opens a web address with the desktop's browser.
  static bool openURL(const std::string& url);

  // Handlers left empty fall back to the desktop's own; {} restores them all.
  static void setHandlers(Handlers handlers);
  // The application's desktop entry, or empty when none is installed.
  static std::string desktopEntryPath(const std::string& applicationID);
};

} // namespace app
