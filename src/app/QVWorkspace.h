#pragma once

#include <functional>
#include <string>
#include <vector>

namespace app {

// Hands files and addresses to other applications. An application is named by its
// reverse-DNS identifier ("com.example.Editor") and found as the desktop entry of that
// name ("com.example.Editor.desktop") in the applications folders of $XDG_DATA_HOME and
// $XDG_DATA_DIRS. Launches do not wait for the application. Tests replace the handlers.
class QVWorkspace {
public:
  // An installed application that edits or manages photos, from its desktop entry.
  struct ImageApplication {
    std::string identifier; // the desktop entry's name without ".desktop"
    std::string name;       // as the desktop shows it
    // A photo manager (a library) rather than an editor: it gets a JPEG copy.
    bool photoManager = false;
    bool operator==(const ImageApplication&) const = default;
  };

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

  // The installed image editors and photo managers, by name: visible application entries
  // in the "Graphics" category that are raster editors ("RasterGraphics", "2DGraphics") or
  // photo managers ("Photography"), not mere viewers, whose program is there, and that open
  // the copy they would be given (TIFF for editors, JPEG for photo managers). This program
  // is never among them.
  static std::vector<ImageApplication> imageApplications();

  // Handlers left empty fall back to the desktop's own; {} restores them all.
  static void setHandlers(Handlers handlers);
  // The application's desktop entry, or empty when none is installed.
  static std::string desktopEntryPath(const std::string& applicationID);
};

} // namespace app
