#include "platform/foundation/Thread.h"

#include <cstdio>
#include <exception>

namespace foundation {

namespace {
thread_local Thread* t_current = nullptr;
}

Thread::Thread(std::function<void(Thread&)> body) : body_(std::move(body)) {}

Thread::~Thread() {
  if (!worker_.joinable()) return;
  stop_.request_stop();
  if (worker_.get_id() == std::this_thread::get_id())
    worker_.detach(); // the body is destroying its own Thread: it cannot wait for itself
  else
    worker_.join();
}

void Thread::start() {
  if (started_.exchange(true)) return;
  worker_ = std::jthread([this] {
    t_current = this;
    try {
      if (body_) body_(*this);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "worker thread ended by an error: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "worker thread ended by an error\n");
    }
    t_current = nullptr;
    finished_ = true;
  });
}

void Thread::cancel() {
  stop_.request_stop();
}

bool Thread::isCancelled() const {
  return stop_.stop_requested();
}

void Thread::join() {
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

Thread* Thread::current() {
  return t_current;
}

bool Thread::isCurrentCancelled() {
  Thread* thread = current();
  return thread != nullptr && thread->isCancelled();
}

} // namespace foundation
