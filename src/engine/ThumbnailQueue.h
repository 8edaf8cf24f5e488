#pragma once

#include <cstddef>
#include <memory>
#include <variant>
#include <vector>

class CustomPreset;
class PostProcess;

// The browser's short first-in-first-out queue of effects or presets waiting for their
// thumbnails, oldest first. It holds one kind at a time.
class ThumbnailQueue {
public:
  using Item = std::variant<PostProcess*, std::shared_ptr<CustomPreset>>;

  bool holdsPresets() const { return holdsPresets_; }
  void setHoldsPresets(bool presets) { holdsPresets_ = presets; }

  // Whether anything was ever queued: a queue that was never used has no kind to empty.
  bool exists() const { return exists_; }
  bool empty() const { return items_.empty(); }
  size_t size() const { return items_.size(); }
  const std::vector<Item>& items() const { return items_; }
  const Item& front() const { return items_.front(); }

  bool contains(const Item& item) const;
  void append(Item item);
  // Removes the item wherever it is; nothing when it is not queued.
  void remove(const Item& item);
  void clear() { items_.clear(); }
  // Drops the oldest items until at most `limit` remain.
  void trimTo(size_t limit);

private:
  std::vector<Item> items_;
  bool holdsPresets_ = false;
  bool exists_ = false;
};
