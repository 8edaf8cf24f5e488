/*
 * Keeps the launcher's started flag and its image-prepare block, which may be set and read from
 * different threads.
 */
#include "platform/services/QVDockstrip.h"

#include <atomic>
#include <mutex>

namespace services {

namespace {
std::atomic<bool> g_started{false};
std::mutex g_mutex;
QVDockstrip::PrepareBlock g_prepareBlock;
} // namespace

void QVDockstrip::start() {
  g_started = true;
}
bool QVDockstrip::isStarted() {
  return g_started;
}

void QVDockstrip::setImagePrepareBlock(PrepareBlock block) {
  std::lock_guard lock(g_mutex);
  g_prepareBlock = std::move(block);
}

// Returns a copy, so the caller can run the block without holding the lock.
QVDockstrip::PrepareBlock QVDockstrip::imagePrepareBlock() {
  std::lock_guard lock(g_mutex);
  return g_prepareBlock;
}

void QVDockstrip::showDockstripWindow(void*) {}

} // namespace services
