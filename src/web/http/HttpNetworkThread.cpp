#include "web/http/HttpNetworkThread.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>

namespace web {

struct HttpNetworkThread::State {
  std::mutex mutex;
  std::condition_variable started;
  std::deque<std::function<void()>> pending;
  QThread* thread = nullptr;
  QObject* context = nullptr; // lives on the thread
  bool wakePosted = false;
  bool stopped = false;
};

namespace {

class Runner : public QThread {
public:
  explicit Runner(std::function<void(QObject*)> onStart) : onStart_(std::move(onStart)) {}

protected:
  void run() override {
    QObject context;
    onStart_(&context);
    exec();
  }

private:
  std::function<void(QObject*)> onStart_;
};

void stopSharedThread();

} // namespace

HttpNetworkThread& HttpNetworkThread::shared() {
  // Never destroyed: requests may still hold work for it while statics go away.
  static HttpNetworkThread* thread = new HttpNetworkThread;
  return *thread;
}

HttpNetworkThread::HttpNetworkThread() : state_(new State) {
  State* s = state_;
  auto* runner = new Runner([s](QObject* context) {
    std::lock_guard lock(s->mutex);
    s->context = context;
    s->started.notify_all();
  });
  runner->setObjectName("HTTP network");
  s->thread = runner;
  runner->start();
  std::unique_lock lock(s->mutex);
  s->started.wait(lock, [s] { return s->context != nullptr; });
  if (QCoreApplication::instance()) qAddPostRoutine(stopSharedThread);
}

namespace {
void stopSharedThread() {
  // The application object is going away: end the loop so the thread does not outlive it.
  HttpNetworkThread::shared().shutdown();
}
} // namespace

void HttpNetworkThread::post(std::function<void()> fn) {
  State* s = state_;
  bool wake = false;
  {
    std::lock_guard lock(s->mutex);
    if (s->stopped || !fn) return;
    s->pending.push_back(std::move(fn));
    wake = !s->wakePosted;
    if (wake) s->wakePosted = true;
  }
  // The wake-up carries nothing: what it hands over travels through our own queue,
  // whose lock the sanitizer sees (it cannot see Qt's).
  if (wake)
    QMetaObject::invokeMethod(
        s->context, [] { HttpNetworkThread::shared().drain(); }, Qt::QueuedConnection);
}

void HttpNetworkThread::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(state_->mutex);
    batch.swap(state_->pending);
    state_->wakePosted = false;
  }
  for (auto& fn : batch) {
    try {
      fn();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "network thread: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "network thread: unknown failure\n");
    }
  }
}

void HttpNetworkThread::shutdown() {
  QThread* thread = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopped) return;
    state_->stopped = true;
    thread = state_->thread;
    QMetaObject::invokeMethod(
        state_->context, [] { QThread::currentThread()->quit(); }, Qt::QueuedConnection);
  }
  thread->wait(3000);
}

} // namespace web
