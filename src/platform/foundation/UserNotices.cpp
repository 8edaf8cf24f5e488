/*
 * Delivers a given message once until the record is cleared, through the installed presenter or
 * else to standard error. A mutex guards both the presenter and the set of messages already said;
 * a message is recorded before delivery, which then happens without the lock.
 */
#include "platform/foundation/UserNotices.h"

#include "platform/foundation/MainThread.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace foundation {

namespace {

std::mutex& noticesMutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<void(const std::string&)>& presenterSlot() {
  static std::function<void(const std::string&)> presenter;
  return presenter;
}

std::set<std::string>& said() {
  static std::set<std::string> messages;
  return messages;
}

void present(const std::string& message) {
  std::function<void(const std::string&)> presenter;
  {
    std::lock_guard lock(noticesMutex());
    // Copied so that the call runs unlocked: a presenter that itself posts a notice would
    // otherwise deadlock on this mutex.
    presenter = presenterSlot();
  }
  if (presenter)
    presenter(message);
  else
    std::fprintf(stderr, "Lumiscope Pro: %s\n", message.c_str());
}

} // namespace

void UserNotices::setPresenter(std::function<void(const std::string&)> presenter) {
  std::lock_guard lock(noticesMutex());
  presenterSlot() = std::move(presenter);
}

void UserNotices::post(const std::string& message) {
  {
    std::lock_guard lock(noticesMutex());
    if (!said().insert(message).second) return;
  }
  if (MainThread::isMainThread())
    present(message);
  else
    MainThread::perform([message] { present(message); });
}

void UserNotices::forgetSaidForTesting() {
  std::lock_guard lock(noticesMutex());
  said().clear();
}

} // namespace foundation
