#include "platform/services/VAZozuvadAzazi.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <sstream>
#include <vector>

namespace services {

namespace {

std::mutex g_mutex;
std::string g_proVersionSuffix;
std::atomic<int> g_runReports{0};
// Read from render threads: the interface writes it on the main thread.
std::atomic<double> g_screenPixelRatio{1.0};

std::vector<long> versionComponents(const std::string& version) {
  std::vector<long> components;
  std::stringstream stream(version);
  std::string part;
  while (std::getline(stream, part, '.')) {
    try {
      components.push_back(std::stol(part));
    } catch (...) {
      components.push_back(0);
    }
  }
  return components;
}

} // namespace

bool VAZozuvadAzazi::isRetina() {
  return g_screenPixelRatio.load() >= 2.0;
}

void VAZozuvadAzazi::setScreenPixelRatio(double ratio) {
  g_screenPixelRatio.store(ratio > 0 ? ratio : 1.0);
}

std::string VAZozuvadAzazi::systemVersion() {
  // Callers read this as a float and take the modern drawing path from 10.8 on. Report
  // a version that reads correctly as a float ("10.10" would read as 10.1).
  return "10.9";
}

void VAZozuvadAzazi::setProVersionSuffix(const std::string& suffix) {
  std::lock_guard lock(g_mutex);
  g_proVersionSuffix = suffix;
}

std::string VAZozuvadAzazi::proVersionSuffix() {
  std::lock_guard lock(g_mutex);
  return g_proVersionSuffix;
}

void VAZozuvadAzazi::reportAsRun() {
  ++g_runReports;
}

int VAZozuvadAzazi::runReports() {
  return g_runReports;
}

int VAZozuvadAzazi::currentVersionCompare(const std::string& version) {
  return compareVersions(systemVersion(), version);
}

int VAZozuvadAzazi::compareVersions(const std::string& left, const std::string& right) {
  std::vector<long> a = versionComponents(left);
  std::vector<long> b = versionComponents(right);
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    long x = i < a.size() ? a[i] : 0;
    long y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

} // namespace services
