#include "platform/foundation/Thread.h"

#include <cstdio>
#include <exception>

namespace foundation {

namespace {
thread_local Thread* t_current = nullptr;
}

Thread::Thread(std::function<void(Thread&)> body) : state_(std::make_shared<State>()) {
  state_->body = std::move(body);
}

Thread::~Thread() {
  if (!worker_.joinable()) return;
  state_->stop.request_stop();
  if (worker_.get_id() == std::this_thread::get_id()) {
    // The body is destroying its own Thread: it cannot wait for itself, and what
    // it runs from here on must not reach this object through current().
    worker_.detach();
    t_current = nullptr;
  } else {
    worker_.join();
  }
}

void Thread::start() {
  if (started_.exchange(true)) return;
  worker_ = std::jthread([this, state = state_] {
    t_current = this;
    try {
      if (state->body) state->body(*this);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "worker thread ended by an error: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "worker thread ended by an error\n");
    }
    // `this` may be gone by now (the body destroyed its Thread): touch only `state`.
    t_current = nullptr;
    state->finished = true;
  });
}

void Thread::cancel() {
  state_->stop.request_stop();
}

bool Thread::isCancelled() const {
  return state_->stop.stop_requested();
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
