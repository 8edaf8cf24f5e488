#pragma once

#include <string>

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
};

} // namespace services
