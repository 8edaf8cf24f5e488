#pragma once

#include <functional>

class QObject;

namespace web {

// The one thread that runs every HTTP request: its sockets, timers and stream events.
// Work handed to it runs in the order it was posted, from the thread's own event loop.
// Cross-thread hand-over goes through a queue of our own (not Qt's posted events), so
// that what one thread wrote before posting is visibly written for the other.
class HttpNetworkThread {
public:
  // Created and started on first use; concurrent first callers get the same thread.
  static HttpNetworkThread& shared();

  void post(std::function<void()> fn);
  // Ends the loop when the application object goes away; later posts are dropped.
  void shutdown();

private:
  HttpNetworkThread();
  void drain();

  struct State;
  State* state_;
};

} // namespace web
