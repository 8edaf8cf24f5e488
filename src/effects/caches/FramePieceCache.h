#pragma once

#include "platform/graphics/Image.h"

#include <array>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

// The decoded pieces of the last few frame image sets, and the faded strips made from them,
// so that rendering the same frame again (its preview while the width changes, the full
// render after it) decodes and fades nothing. A set is known by its piece files: their
// paths, sizes and modification times, so a changed file is read again.
class FramePieceCache {
public:
  using Pieces = std::array<graphics::ImageRef, 8>;
  // Where each piece is read from; empty where a piece is missing.
  using PiecePaths = std::array<std::string, 8>;

  // Sets kept at once; each holds a few megabytes.
  static constexpr size_t kCapacity = 2;

  class Set {
  public:
    explicit Set(Pieces pieces) : pieces_(std::move(pieces)) {}
    const Pieces& pieces() const { return pieces_; }
    // The strip of piece `index` made by `make` the first time it is asked for.
    graphics::ImageRef strip(size_t index, int side, long g, long size,
                             const std::function<graphics::ImageRef()>& make) const;
    // Whether that strip was made already.
    bool hasStrip(size_t index, int side, long g, long size) const;

  private:
    Pieces pieces_;
    mutable std::mutex mutex_;
    mutable std::map<std::tuple<size_t, int, long, long>, graphics::ImageRef> strips_;
  };

  static FramePieceCache& shared();

  // The set read from `paths`: held, or loaded by `load` and kept when every piece is
  // there (a set with missing or unreadable pieces is loaded, and logged, every time).
  std::shared_ptr<const Set> set(const PiecePaths& paths, const std::function<Pieces()>& load);

private:
  struct Entry {
    std::string key;
    std::shared_ptr<const Set> set;
  };
  static std::string keyFor(const PiecePaths& paths);

  std::mutex mutex_;
  std::list<Entry> entries_; // most recently used first
};
