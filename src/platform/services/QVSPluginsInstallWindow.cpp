#include "platform/services/QVSPluginsInstallWindow.h"

#include <atomic>

namespace services {

namespace {
std::atomic<int> g_checks{0};
} // namespace

bool QVSPluginsInstallWindow::checkIfNeedsForApplicationWithName(const std::string&,
                                                                 const std::string&,
                                                                 const std::string&, void*) {
  ++g_checks;
  return false;
}

int QVSPluginsInstallWindow::checkCount() {
  return g_checks;
}

} // namespace services
