#pragma once

#include <string>

namespace services {

// Usage reports of the service framework. Nothing leaves the machine here: the reports
// are counted so that callers and tests can see they were made.
class QVStatistics {
public:
  static void start();
  static void sharingWindowDidOpen();
  static void shareTo(const std::string& service);
  static void imageWasSaved();
  static bool isStarted();
  static int reportCount();
};

} // namespace services
