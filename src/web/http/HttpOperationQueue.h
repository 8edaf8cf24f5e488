#pragma once

#include <deque>
#include <memory>
#include <mutex>

namespace web {

class ASIHTTPRequest;

// The queue every started request waits in: at most four run at once, in the order
// they were added; each starts on the network thread.
class HttpOperationQueue {
public:
  static constexpr int kMaxConcurrentOperationCount = 4;

  static HttpOperationQueue& sharedQueue();

  void addOperation(std::shared_ptr<ASIHTTPRequest> request);
  // A running request ended: its place goes to the next waiting one.
  void operationFinished(const ASIHTTPRequest* request);
  // A request cancelled while it waits leaves the queue without running.
  void removeWaiting(const ASIHTTPRequest* request);
  int runningCount();

private:
  void startReady(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::deque<std::shared_ptr<ASIHTTPRequest>> waiting_;
  std::deque<const ASIHTTPRequest*> running_;
};

} // namespace web
