#pragma once

#include <functional>
#include <memory>

namespace appkit {

// Counts the animations started under one animation context or transaction and runs its
// completion handler once, on the main loop's next pass after the group is closed and the
// last of them has stopped (or after closing, when nothing runs).
class CompletionGroup : public std::enable_shared_from_this<CompletionGroup> {
public:
  CompletionGroup() = default;

  void setHandler(std::function<void()> handler) { handler_ = std::move(handler); }
  void retain() { ++pending_; }
  void release();
  void close();
  bool isFinished() const { return fired_; }

private:
  void scheduleFire();
  void fire();

  int pending_ = 0;
  bool closed_ = false;
  bool fired_ = false;
  bool firePending_ = false;
  std::function<void()> handler_;
};

} // namespace appkit
