/*
 * Answers the network question through a replaceable check guarded by a mutex.
 */
#include "sharing/PresetSharingNetwork.h"

#include <mutex>

namespace {

std::mutex g_mutex;
std::function<bool()> g_check;

} // namespace

bool PresetSharingNetwork::connectedToNetwork() {
  std::function<bool()> check;
  {
    // The check is copied so that it runs outside the lock and may itself call setCheck without
    // deadlock.
    std::lock_guard lock(g_mutex);
    check = g_check;
  }
  return check ? check() : true;
}

void PresetSharingNetwork::setCheck(std::function<bool()> check) {
  std::lock_guard lock(g_mutex);
  g_check = std::move(check);
}
