/*
 * Keeps a list of observers behind one mutex and calls the matching ones on the posting thread.
 * Registering appends a shared Registration and returns a token that holds a weak reference to the
 * centre's state and an id; resetting or destroying the token removes that id. A post copies the
 * matching registrations under the lock, then rechecks each one and calls it with the lock
 * released. Thread ids recorded around each call let a removal wait until other threads have left
 * the observer.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace foundation {

namespace {

struct Registration {
  uint64_t id = 0;
  std::string name; // empty: any name
  const void* object = nullptr;
  NotificationCenter::Observer observer;
  bool active = true;                          // guarded by the centre's mutex
  // One entry per call in progress: a thread that posts again from inside the observer is listed
  // twice, and each finished call takes one entry away.
  std::vector<std::thread::id> callingThreads; // guarded by the centre's mutex

  bool matches(const Notification& n) const {
    return (name.empty() || name == n.name) && (object == nullptr || object == n.object);
  }
};

} // namespace

struct NotificationCenter::Impl {
  std::mutex mutex;
  std::condition_variable callFinished;
  std::vector<std::shared_ptr<Registration>> registrations;
  // Starts at 1 because a token uses id 0 for "holds nothing".
  uint64_t nextId = 1;

  void remove(uint64_t id) {
    std::unique_lock lock(mutex);
    auto it = std::find_if(registrations.begin(), registrations.end(),
                           [id](const auto& r) { return r->id == id; });
    if (it == registrations.end()) return;
    // Keeps the registration alive past the erase, since the wait below still reads its thread
    // list.
    std::shared_ptr<Registration> removed = *it;
    removed->active = false;
    registrations.erase(it);
    // A call in progress on another thread may still use what the observer captured:
    // wait for it. A call on this thread (an observer removing itself) cannot be waited for.
    const auto self = std::this_thread::get_id();
    // Waiting releases the mutex, so running calls can finish. With calls on threads A and B, a
    // removal made on A waits until only A's entries are left.
    callFinished.wait(lock, [&] {
      return std::all_of(removed->callingThreads.begin(), removed->callingThreads.end(),
                         [self](std::thread::id t) { return t == self; });
    });
  }

  void deliver(const Notification& notification) {
    // Shared copies let observers change the list during delivery without disturbing this loop.
    std::vector<std::shared_ptr<Registration>> matching;
    {
      std::lock_guard lock(mutex);
      for (const auto& r : registrations)
        if (r->matches(notification)) matching.push_back(r);
    }
    const auto self = std::this_thread::get_id();
    for (const auto& r : matching) {
      {
        std::lock_guard lock(mutex);
        // This check and the entry added below share one lock: a removal is either seen here, or
        // it sees this call and waits for it.
        if (!r->active) continue;
        r->callingThreads.push_back(self);
      }
      // A destructor takes the entry away even when the observer throws; a leftover entry would
      // block a later removal for ever.
      struct CallEnd {
        Impl& impl;
        Registration& r;
        std::thread::id self;
        ~CallEnd() {
          std::lock_guard lock(impl.mutex);
          auto it = std::find(r.callingThreads.begin(), r.callingThreads.end(), self);
          if (it != r.callingThreads.end()) r.callingThreads.erase(it);
          impl.callFinished.notify_all();
        }
      } end{*this, *r, self};
      r->observer(notification);
    }
  }
};

ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : center_(std::move(other.center_)), id_(std::exchange(other.id_, 0)) {}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
  if (this != &other) {
    reset();
    center_ = std::move(other.center_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

ObserverToken::~ObserverToken() {
  reset();
}

void ObserverToken::reset() {
  if (id_ == 0) return;
  // The locked pointer keeps the state alive during the removal; if the centre is already gone,
  // there is nothing to remove.
  if (auto center = center_.lock())
    static_cast<NotificationCenter::Impl*>(center.get())->remove(id_);
  center_.reset();
  id_ = 0;
}

NotificationCenter::NotificationCenter() : impl_(std::make_shared<Impl>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
  // Never destroyed: tokens held by other static objects may outlive any exit order.
  static NotificationCenter* center = new NotificationCenter;
  return *center;
}

ObserverToken NotificationCenter::addObserver(std::string name, const void* object,
                                              Observer observer) {
  if (!observer) return {};
  auto r = std::make_shared<Registration>();
  r->name = std::move(name);
  r->object = object;
  r->observer = std::move(observer);
  std::lock_guard lock(impl_->mutex);
  r->id = impl_->nextId++;
  impl_->registrations.push_back(r);
  return ObserverToken(std::weak_ptr<void>(std::static_pointer_cast<void>(impl_)), r->id);
}

void NotificationCenter::post(std::string name, const void* object, Value userInfo,
                              std::shared_ptr<void> userObject) {
  post(Notification{std::move(name), object, std::move(userInfo), std::move(userObject)});
}

void NotificationCenter::post(const Notification& notification) {
  // Keep the state alive even if an observer destroys this centre.
  std::shared_ptr<Impl> impl = impl_;
  impl->deliver(notification);
}

} // namespace foundation
