/*
 * Checks and trims e-mail addresses and hands them to one process-wide save handler. The mutex
 * guards that handler, so it can be replaced while other threads query it or fetch it.
 */
#include "kit/EmailSubscription.h"

#include <mutex>

namespace kit {

namespace {

std::mutex g_mutex;
EmailSubscription::SaveHandler g_saveHandler;

} // namespace

std::string trimmedWhitespaceAndNewlines(const std::string& text) {
  const char* blanks = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool EmailSubscription::validateEmail(const std::string& address) {
  const size_t at = address.find('@');
  // Rejects a missing "@", one in first place, and a second one.
  if (at == std::string::npos || at == 0 || address.find('@', at + 1) != std::string::npos)
    return false;
  if (address.find_first_of(" \t\r\n") != std::string::npos) return false;
  const std::string domain = address.substr(at + 1);
  const size_t dot = domain.rfind('.');
  return dot != std::string::npos && dot > 0 && dot + 1 < domain.size() &&
         domain.find("..") == std::string::npos;
}

void EmailSubscription::subscribeUserWithEmail(const std::string&) {}

bool EmailSubscription::saveEmailToRemoteDatabase(const std::string& address) {
  SaveHandler handler;
  {
    std::lock_guard lock(g_mutex);
    // The handler is copied under the lock and called outside it, so a slow handler, or one that
    // calls setSaveHandler, does not block on the mutex.
    handler = g_saveHandler;
  }
  return handler ? handler(address) : false;
}

bool EmailSubscription::isConfigured() {
  std::lock_guard lock(g_mutex);
  return bool(g_saveHandler);
}

void EmailSubscription::setSaveHandler(SaveHandler handler) {
  std::lock_guard lock(g_mutex);
  g_saveHandler = std::move(handler);
}

} // namespace kit
