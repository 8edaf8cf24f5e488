#pragma once

#include <mutex>

namespace foundation {

// A lock the same thread may take again; usable with std::lock_guard/unique_lock.
class RecursiveLock {
public:
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  bool tryLock() { return mutex_.try_lock(); }
  bool try_lock() { return mutex_.try_lock(); }

private:
  std::recursive_mutex mutex_;
};

} // namespace foundation
