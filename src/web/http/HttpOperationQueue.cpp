/*
 * Admits requests to the network thread a few at a time, under one mutex. Adding a request and
 * reporting one finished both end in startReady, which moves requests from the waiting list to the
 * running list and posts their start calls. The running list holds bare pointers that are compared
 * but not dereferenced, so the posted call must own the request.
 */
#include "web/http/HttpOperationQueue.h"

#include "web/ASIHTTPRequest.h"
#include "web/http/HttpNetworkThread.h"

#include <algorithm>
#include <vector>

namespace web {

HttpOperationQueue& HttpOperationQueue::sharedQueue() {
  static HttpOperationQueue* queue = new HttpOperationQueue;
  return *queue;
}

void HttpOperationQueue::addOperation(std::shared_ptr<ASIHTTPRequest> request) {
  std::unique_lock lock(mutex_);
  waiting_.push_back(std::move(request));
  startReady(lock);
}

void HttpOperationQueue::operationFinished(const ASIHTTPRequest* request) {
  std::unique_lock lock(mutex_);
  auto it = std::find(running_.begin(), running_.end(), request);
  // A request that holds no place, or reports twice, must not free one.
  if (it == running_.end()) return;
  running_.erase(it);
  startReady(lock);
}

void HttpOperationQueue::removeWaiting(const ASIHTTPRequest* request) {
  std::shared_ptr<ASIHTTPRequest> removed; // let go after the lock
  std::lock_guard lock(mutex_);
  auto it = std::find_if(waiting_.begin(), waiting_.end(),
                         [&](const auto& r) { return r.get() == request; });
  if (it == waiting_.end()) return;
  removed = std::move(*it);
  waiting_.erase(it);
}

int HttpOperationQueue::runningCount() {
  std::lock_guard lock(mutex_);
  return int(running_.size());
}

// Needs the lock held and returns with it released. With three running and two waiting, one starts
// and one stays.
void HttpOperationQueue::startReady(std::unique_lock<std::mutex>& lock) {
  std::vector<std::shared_ptr<ASIHTTPRequest>> starting;
  while (!waiting_.empty() && int(running_.size()) < kMaxConcurrentOperationCount) {
    running_.push_back(waiting_.front().get());
    starting.push_back(std::move(waiting_.front()));
    waiting_.pop_front();
  }
  lock.unlock();
  // Started on the network thread, never inside the caller's locks.
  for (auto& request : starting)
    HttpNetworkThread::shared().post([request] { request->start(); });
}

} // namespace web
