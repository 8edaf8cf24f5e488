#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace foundation {

// Threads kept between the parallel parts of renders. Starting and ending a thread per
// part costs up to a millisecond for eight of them on a virtual machine, as much as a
// whole preview pass takes; kept threads only wait to be woken.
class WorkerPool {
public:
  // The process's pool: its threads start as runs first need them and last until the end.
  static WorkerPool& shared();

  // Runs task(0) .. task(count - 1) and returns once every one has returned, rethrowing
  // the first exception one threw. Task 0 runs on the calling thread, the others on the
  // pool's threads as they wake, or on the calling thread where none has taken them yet:
  // tasks must not wait for each other. A run from within a task runs its tasks in turn
  // on the calling thread: the run around it keeps the threads busy already. Where
  // another thread's run has the pool, the others get threads of their own.
  void run(int count, const std::function<void(int)>& task);

  // How many threads the pool keeps at most; runs of more tasks start their own.
  static constexpr int kMaxThreads = 256;

  WorkerPool() = default;
  // Ends the pool's threads; no run may be going on.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

private:
  struct Job;

  void runOnPool(int count, const std::function<void(int)>& task);
  static void runInTurn(int count, const std::function<void(int)>& task);
  static void runOnNewThreads(int count, const std::function<void(int)>& task);
  void addThreads(int wanted);
  void serve(uint64_t seen);

  // Held by the run that has the pool's threads.
  std::mutex m_runLock;
  // Guards everything below.
  std::mutex m_mutex;
  std::condition_variable m_wake, m_done;
  std::vector<std::thread> m_threads;
  Job* m_job = nullptr;
  uint64_t m_generation = 0;
  bool m_ending = false;
  int m_serving = 0; // threads inside m_job
};

} // namespace foundation
