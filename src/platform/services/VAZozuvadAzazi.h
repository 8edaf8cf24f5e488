#pragma once

#include <string>

namespace services {

// The service framework's system queries.
class VAZozuvadAzazi {
public:
  // This platform draws at standard resolution: one pixel per point.
  static bool isRetina() { return false; }
  static double backingScaleFactor() { return 1.0; }
  // The system version in the dotted form callers compare by its float value.
  static std::string systemVersion();
  // Set once at start-up ("PB"); read by the about and registration windows.
  static void setProVersionSuffix(const std::string& suffix);
  static std::string proVersionSuffix();
};

} // namespace services
