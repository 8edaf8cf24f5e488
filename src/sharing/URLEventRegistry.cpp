/*
 * Keeps the handlers in order of registration and gives an address to the last one; a registration
 * object holds only an id, through which it removes its handler.
 */
#include "sharing/URLEventRegistry.h"

#include <algorithm>

namespace sharing {

URLEventRegistration& URLEventRegistration::operator=(URLEventRegistration&& other) noexcept {
  if (this != &other) {
    reset();
    // Zeroing the source's id leaves one owner, so the handler is unregistered once.
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void URLEventRegistration::reset() {
  if (id_ != 0) URLEventRegistry::shared().unregister(std::exchange(id_, 0));
}

URLEventRegistry& URLEventRegistry::shared() {
  static URLEventRegistry registry;
  return registry;
}

URLEventRegistration URLEventRegistry::registerHandler(Handler handler) {
  // Ids start at 1, which leaves 0 to mean no registration.
  const uint64_t id = nextId_++;
  handlers_.emplace_back(id, std::move(handler));
  return URLEventRegistration(id);
}

void URLEventRegistry::unregister(uint64_t id) {
  std::erase_if(handlers_, [id](const auto& entry) { return entry.first == id; });
}

bool URLEventRegistry::deliver(const std::string& url) {
  if (handlers_.empty()) return false;
  // A copy: the handler may end its own registration while it runs.
  Handler handler = handlers_.back().second;
  if (handler) handler(url);
  return true;
}

} // namespace sharing
