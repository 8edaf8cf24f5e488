/*
 * Counts preload requests in an atomic and shows nothing, whatever the argument.
 */
#include "platform/services/QVNewsScreen.h"

#include <atomic>

namespace services {

namespace {
std::atomic<int> g_preloads{0};
} // namespace

void QVNewsScreen::preloadNewsAndShow(bool) {
  ++g_preloads;
}
int QVNewsScreen::preloadCount() {
  return g_preloads;
}

} // namespace services
