#include "platform/foundation/WorkerPool.h"

#include <atomic>
#include <exception>

namespace foundation {

namespace {

// Set while a thread runs a task: a run from within one runs its tasks in turn, as the
// run around it keeps the threads busy already.
thread_local bool tInTask = false;

} // namespace

// One run's tasks, handed out by index to whichever thread asks first.
struct WorkerPool::Job {
  Job(int count, const std::function<void(int)>& task) : task(task), count(count) {}

  // Runs tasks until none is left to claim.
  void work() {
    for (int i = next.fetch_add(1, std::memory_order_relaxed); i < count;
         i = next.fetch_add(1, std::memory_order_relaxed))
      runTask(i);
  }

  void runTask(int i) {
    const bool nested = tInTask;
    tInTask = true;
    try {
      task(i);
    } catch (...) {
      std::lock_guard guard(errorMutex);
      if (!error) error = std::current_exception();
    }
    tInTask = nested;
    left.fetch_sub(1, std::memory_order_acq_rel);
  }

  const std::function<void(int)>& task;
  const int count;
  std::atomic<int> next{1}; // task 0 is the caller's
  std::atomic<int> left{count};
  std::mutex errorMutex;
  std::exception_ptr error;
};

WorkerPool& WorkerPool::shared() {
  // Never destroyed: its threads wait on it until the process ends.
  static WorkerPool* pool = new WorkerPool();
  return *pool;
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(m_mutex);
    m_ending = true;
  }
  m_wake.notify_all();
  for (std::thread& thread : m_threads)
    thread.join();
}

void WorkerPool::run(int count, const std::function<void(int)>& task) {
  if (count <= 0) return;
  if (count == 1) {
    task(0);
    return;
  }
  if (tInTask) {
    runInTurn(count, task);
    return;
  }
  if (count - 1 > kMaxThreads) {
    runOnNewThreads(count, task);
    return;
  }
  std::unique_lock runLock(m_runLock, std::try_to_lock);
  if (!runLock.owns_lock()) {
    runOnNewThreads(count, task);
    return;
  }
  runOnPool(count, task);
}

void WorkerPool::runOnPool(int count, const std::function<void(int)>& task) {
  Job job(count, task);
  {
    std::lock_guard lock(m_mutex);
    addThreads(count - 1);
    m_job = &job;
    ++m_generation;
  }
  m_wake.notify_all();
  job.runTask(0);
  job.work(); // tasks no woken thread has claimed yet
  std::unique_lock lock(m_mutex);
  m_done.wait(lock,
              [&] { return job.left.load(std::memory_order_acquire) == 0 && m_serving == 0; });
  m_job = nullptr;
  lock.unlock();
  if (job.error) std::rethrow_exception(job.error);
}

void WorkerPool::runInTurn(int count, const std::function<void(int)>& task) {
  Job job(count, task);
  for (int i = 0; i < count; ++i)
    job.runTask(i);
  if (job.error) std::rethrow_exception(job.error);
}

void WorkerPool::runOnNewThreads(int count, const std::function<void(int)>& task) {
  Job job(count, task);
  {
    std::vector<std::jthread> threads;
    threads.reserve(size_t(count - 1));
    for (int i = 1; i < count; ++i)
      threads.emplace_back([&job, i] { job.runTask(i); });
    job.runTask(0);
  }
  if (job.error) std::rethrow_exception(job.error);
}

void WorkerPool::addThreads(int wanted) {
  // Started before the run's generation is raised, so that they take its job too.
  while (int(m_threads.size()) < wanted)
    m_threads.emplace_back([this, seen = m_generation] { serve(seen); });
}

void WorkerPool::serve(uint64_t seen) {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [&] { return m_generation != seen || m_ending; });
    if (m_ending) return;
    seen = m_generation;
    Job* job = m_job;
    if (!job) continue; // woken after its run had ended
    ++m_serving;
    lock.unlock();
    job->work();
    lock.lock();
    if (--m_serving == 0) m_done.notify_all();
  }
}

} // namespace foundation
