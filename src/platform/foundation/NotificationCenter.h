#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace foundation {

// One posted notification. `object` is compared by identity only; `userInfo` is a
// dictionary (or null); `userObject` carries a non-property-list payload such as an
// image, which observers cast back to the type the poster documents.
struct Notification {
  std::string name;
  const void* object = nullptr;
  Value userInfo;
  std::shared_ptr<void> userObject;
};

class NotificationCenter;

// Keeps one observer registered; removes it when destroyed or reset. Move-only.
// Once removal returns, the observer is never called again, and removal from another
// thread waits for a call in progress there (so an observer may capture `this` and
// hold its token as a member).
class ObserverToken {
public:
  ObserverToken() = default;
  ObserverToken(ObserverToken&& other) noexcept;
  ObserverToken& operator=(ObserverToken&& other) noexcept;
  ObserverToken(const ObserverToken&) = delete;
  ObserverToken& operator=(const ObserverToken&) = delete;
  ~ObserverToken();

  void reset(); // removes the observer now
  bool isActive() const { return id_ != 0 && !center_.expired(); }
  explicit operator bool() const { return isActive(); }

private:
  friend class NotificationCenter;
  ObserverToken(std::weak_ptr<void> center, uint64_t id) : center_(std::move(center)), id_(id) {}
  std::weak_ptr<void> center_;
  uint64_t id_ = 0;
};

// Delivers notifications synchronously on the posting thread to the observers whose
// name and object filters match. Observers may add and remove observers while a
// notification is delivered: removed ones are not called afterwards, added ones only
// from the next post on. Thread-safe; no lock is held while an observer runs.
class NotificationCenter {
public:
  using Observer = std::function<void(const Notification&)>;

  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  static NotificationCenter& defaultCenter();

  // An empty `name` observes every name; a null `object` observes every object.
  [[nodiscard]] ObserverToken addObserver(std::string name, const void* object, Observer observer);

  void post(std::string name, const void* object = nullptr, Value userInfo = {},
            std::shared_ptr<void> userObject = nullptr);
  void post(const Notification& notification);

private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
  friend class ObserverToken;
};

} // namespace foundation
