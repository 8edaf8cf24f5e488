#pragma once

#include <string>
#include <vector>

namespace services {

// Offers to install the host plug-ins (filter and edit plug-ins) that hand images to the
// application. The hosts of those plug-ins do not run on this platform, so the check
// never finds anything to install; it is counted so that the once-per-run rule can be
// seen.
class QVSPluginsInstallWindow {
public:
  // The UUID the filter plug-in also carries; it identifies the application to it.
  static constexpr const char* kPluginApplicationUUID = "6F1C2B4E-8D3A-4E57-9A0B-2C7D5E8F1A36";

  // True when the plug-ins need installing and the offer was shown on `window`.
  static bool checkIfNeedsForApplicationWithName(const std::string& applicationName,
                                                 const std::string& pluginAppName,
                                                 const std::string& applicationUUID, void* window);
  static int checkCount();

  // The files the host plug-ins are made of, as the build or the package installs them.
  static const std::vector<std::string>& pluginFileNames();
  // Where the plug-ins are installed for this user: $XDG_DATA_HOME/lumiscope/plug-ins
  // (~/.local/share/lumiscope/plug-ins), where the hosts' plug-in paths point.
  static std::string userPluginFolder();
  // The built plug-in files found beside the program: in $LUMISCOPE_PLUGINS_DIR when set,
  // else in ../lib/lumiscope/plug-ins (installed) or plugins/ (the build tree), each
  // folder searched one level deep.
  static std::vector<std::string> builtPlugins();

  struct InstallResult {
    std::string folder;                 // userPluginFolder()
    std::vector<std::string> installed; // paths written there
    std::string error;                  // why not all were installed; empty on success
  };
  // Copies every built plug-in into the user's plug-in folder (replacing older copies,
  // each file whole or not at all). Nothing installed and no error: none is built.
  static InstallResult installPlugins();
};

} // namespace services
