#include "kernels/GaussianScratch.h"

#include <memory>
#include <mutex>

namespace {

// Sets kept for the next threads; more than this many threads at once is rare, and their
// extra sets are freed when they end.
constexpr size_t kMaxKeptSets = 32;

struct ScratchPool {
  std::mutex mutex;
  std::vector<std::unique_ptr<GaussianScratch>> kept;
};

ScratchPool& pool() {
  // Never destroyed: threads may give sets back while the program ends.
  static ScratchPool* sPool = new ScratchPool();
  return *sPool;
}

std::unique_ptr<GaussianScratch> takeSet() {
  ScratchPool& shared = pool();
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (shared.kept.empty()) return std::make_unique<GaussianScratch>();
  std::unique_ptr<GaussianScratch> set = std::move(shared.kept.back());
  shared.kept.pop_back();
  return set;
}

void giveBackSet(std::unique_ptr<GaussianScratch> set) {
  ScratchPool& shared = pool();
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (shared.kept.size() < kMaxKeptSets) shared.kept.push_back(std::move(set));
}

struct ThreadLease {
  std::unique_ptr<GaussianScratch> set = takeSet();
  ~ThreadLease() { giveBackSet(std::move(set)); }
};

} // namespace

GaussianScratch& GaussianScratch::ofThisThread() {
  thread_local ThreadLease lease;
  return *lease.set;
}
