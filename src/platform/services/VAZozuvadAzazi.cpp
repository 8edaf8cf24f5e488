#include "platform/services/VAZozuvadAzazi.h"

#include <mutex>

namespace services {

namespace {

std::mutex g_mutex;
std::string g_proVersionSuffix;

} // namespace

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

} // namespace services
