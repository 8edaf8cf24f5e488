#pragma once

#include <string>

namespace services {

// The service framework's system queries.
class VAZozuvadAzazi {
public:
  // This platform draws at standard resolution: one pixel per point.
  static bool isRetina() { return false; }
  static bool parentScreenIsRetina() { return false; }
  static double backingScaleFactor() { return 1.0; }
  // The system version in the dotted form callers compare by its float value.
  static std::string systemVersion();
  // Set once at start-up ("PB"); read by the about and registration windows.
  static void setProVersionSuffix(const std::string& suffix);
  static std::string proVersionSuffix();
  // Notes that the application ran (the framework's own bookkeeping; nothing is sent).
  static void reportAsRun();
  static int runReports();
  // 1 when the running system is later than `version`, 0 when equal, -1 when earlier;
  // versions compare component by component ("10.10" is later than "10.9").
  static int currentVersionCompare(const std::string& version);
  static int compareVersions(const std::string& left, const std::string& right);
};

} // namespace services
