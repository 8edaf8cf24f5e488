/*
 * Keeps sets of frame pieces by a key built from the state of their files, and within each set the
 * strips made from its pieces. set() returns the entry with the same key or calls load, and keeps
 * the result only when it is complete. Loading and strip making run outside the locks, so slow
 * work holds up no other caller.
 */
#include "effects/caches/FramePieceCache.h"

#include <algorithm>
#include <filesystem>

graphics::ImageRef
FramePieceCache::Set::strip(size_t index, int side, long g, long size,
                            const std::function<graphics::ImageRef()>& make) const {
  const auto key = std::make_tuple(index, side, g, size);
  {
    std::lock_guard guard(mutex_);
    if (auto found = strips_.find(key); found != strips_.end()) return found->second;
  }
  // Two threads may both make the same strip here; try_emplace then keeps the first one stored and
  // both return it.
  graphics::ImageRef made = make();
  std::lock_guard guard(mutex_);
  return strips_.try_emplace(key, std::move(made)).first->second;
}

bool FramePieceCache::Set::hasStrip(size_t index, int side, long g, long size) const {
  std::lock_guard guard(mutex_);
  return strips_.count(std::make_tuple(index, side, g, size)) > 0;
}

FramePieceCache& FramePieceCache::shared() {
  static FramePieceCache cache;
  return cache;
}

std::string FramePieceCache::keyFor(const PiecePaths& paths) {
  std::string key;
  for (const std::string& path : paths) {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(path, error);
    const auto written = std::filesystem::last_write_time(path, error);
    if (error) return {}; // a piece that cannot be checked is never taken from the cache
    key += path + '\n' + std::to_string(bytes) + ' ' +
           std::to_string(written.time_since_epoch().count()) + '\n';
  }
  return key;
}

std::shared_ptr<const FramePieceCache::Set>
FramePieceCache::set(const PiecePaths& paths, const std::function<Pieces()>& load) {
  const bool complete =
      std::none_of(paths.begin(), paths.end(), [](const std::string& p) { return p.empty(); });
  // An empty key means that the set is neither looked up nor kept.
  const std::string key = complete ? keyFor(paths) : std::string();
  if (!key.empty()) {
    std::lock_guard guard(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->key != key) continue;
      // The splice relinks the node at the front without copying it, which keeps the least
      // recently used set last for pop_back().
      entries_.splice(entries_.begin(), entries_, it);
      return entries_.front().set;
    }
  }
  auto loaded = std::make_shared<const Set>(load());
  const bool readable = std::all_of(loaded->pieces().begin(), loaded->pieces().end(),
                                    [](const graphics::ImageRef& piece) { return bool(piece); });
  if (key.empty() || !readable) return loaded;
  std::lock_guard guard(mutex_);
  entries_.push_front({key, loaded});
  if (entries_.size() > kCapacity) entries_.pop_back();
  return loaded;
}
