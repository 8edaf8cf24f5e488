/*
 * Makes blurred copies of ARGB pictures and hands the same copy out again while the cache still
 * holds it. A request's pixels are reduced to a digest before the lock is taken, and the digest is
 * then compared with the stored entries. On a miss the blur is made with the lock held, so a
 * second caller asking for it waits and then finds it stored. Pictures are shared pointers: one
 * dropped from the cache lives on while a caller holds it.
 */
#include "effects/BlurredSourceCache.h"

#include "kernels/FastBlur.h"
#include "kernels/KernelThreads.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kRowsPerDigestChunk = 16;

// For a given hash, two different words never give the same result, as each step can be undone
// (the multiplier is odd). The order of words counts.
uint64_t mixWord(uint64_t hash, uint64_t word) {
  hash ^= word;
  hash *= 0x9E3779B97F4A7C15ull;
  return hash ^ (hash >> 29);
}

} // namespace

BlurredSourceCache& BlurredSourceCache::shared() {
  static BlurredSourceCache cache;
  return cache;
}

void BlurredSourceCache::clear() {
  std::lock_guard lock(m_mutex);
  m_entries.clear();
}

uint64_t BlurredSourceCache::digestOf(const uint8_t* source, int32_t width, int32_t height) {
  // Chunks of rows digested on several threads, folded in order: the same digest
  // whatever the thread count.
  const int32_t chunks = (height + kRowsPerDigestChunk - 1) / kRowsPerDigestChunk;
  const size_t rowBytes = size_t(width) * 4;
  std::vector<uint64_t> chunkDigests(static_cast<size_t>(chunks));
  runInRowBands(chunks, 1, int64_t(rowBytes) * kRowsPerDigestChunk / 8, [&](int first, int end) {
    for (int c = first; c < end; ++c) {
      const int32_t y0 = c * kRowsPerDigestChunk;
      // The last chunk may be shorter: a height of 40 makes chunks of 16, 16 and 8 rows.
      const int32_t y1 = std::min(height, y0 + kRowsPerDigestChunk);
      const uint8_t* bytes = source + size_t(y0) * rowBytes;
      const size_t count = size_t(y1 - y0) * rowBytes;
      // Four independent lanes keep the multiplier busy; folded in a fixed order.
      uint64_t lanes[4] = {uint64_t(c) + 1, uint64_t(c) + 2, uint64_t(c) + 3, uint64_t(c) + 4};
      size_t i = 0;
      for (; i + 32 <= count; i += 32)
        for (int lane = 0; lane < 4; ++lane) {
          uint64_t word;
          // Copied rather than read through a cast pointer, as the source need not be aligned to
          // eight bytes.
          std::memcpy(&word, bytes + i + size_t(lane) * 8, 8);
          lanes[lane] = mixWord(lanes[lane], word);
        }
      uint64_t hash = mixWord(mixWord(mixWord(lanes[0], lanes[1]), lanes[2]), lanes[3]);
      for (; i < count; ++i)
        hash = mixWord(hash, bytes[i]);
      chunkDigests[size_t(c)] = hash;
    }
  });
  // The size seeds the digest, so the same 32 bytes digest differently as 4 × 2 and as 2 × 4
  // pixels.
  uint64_t digest = mixWord(uint64_t(width) << 32 | uint32_t(height), 0);
  for (uint64_t d : chunkDigests)
    digest = mixWord(digest, d);
  return digest;
}

BlurredSourceCache::Picture BlurredSourceCache::blurred(const uint8_t* source, int32_t width,
                                                        int32_t height, int32_t radius) {
  return picture(Kind::Box, source, width, height, radius);
}

BlurredSourceCache::Picture BlurredSourceCache::blurredEdges(const uint8_t* source, int32_t width,
                                                             int32_t height, int32_t radius) {
  return picture(Kind::BlurredEdges, source, width, height, radius);
}

BlurredSourceCache::Picture BlurredSourceCache::picture(Kind kind, const uint8_t* source,
                                                        int32_t width, int32_t height,
                                                        int32_t radius) {
  if (source == nullptr || width <= 0 || height <= 0) return nullptr;
  const uint64_t digest = digestOf(source, width, height);
  std::lock_guard lock(m_mutex);
  for (const Entry& e : m_entries)
    if (e.kind == kind && e.width == width && e.height == height && e.radius == radius &&
        e.digest == digest)
      return e.picture;
  // The oldest entry makes room; its pages serve again when no render holds them any
  // longer, as faulting in fresh ones costs about as much as a blur.
  const size_t rowBytes = size_t(width) * 4;
  std::shared_ptr<uint8_t[]> made;
  while (m_entries.size() >= kCapacity) {
    Entry& oldest = m_entries.front();
    // A count of one means that only this entry holds the buffer, so no reader sees it
    // overwritten. The size must match because the buffer is not reallocated. The cast pointer
    // shares ownership and keeps the buffer alive through the pop below.
    if (!made && oldest.width == width && oldest.height == height &&
        oldest.picture.use_count() == 1)
      made = std::const_pointer_cast<uint8_t[]>(oldest.picture);
    m_entries.pop_front();
  }
  if (!made) made.reset(new uint8_t[rowBytes * size_t(height)]);
  // Cleared in row bands on every core rather than by one thread: fresh pages are slow.
  runInRowBands(height, 16, width, [&](int first, int end) {
    // Needed for both kinds of buffer: a reused one still holds its former picture and a new one
    // is uninitialised.
    std::memset(made.get() + size_t(first) * rowBytes, 0, size_t(end - first) * rowBytes);
  });
  const int32_t row = width * 4;
  switch (kind) {
  case Kind::Box:
    fast_blur_argb(source, made.get(), width, height, row, row, radius, radius);
    break;
  case Kind::BlurredEdges:
    fast_blur_ed_argb(source, made.get(), width, height, row, row, radius, radius);
    break;
  // The last two arguments are the radii along columns and along rows; 0 leaves that direction
  // unblurred.
  case Kind::Vertical:
    fast_blur_argb(source, made.get(), width, height, row, row, radius, 0);
    break;
  case Kind::Horizontal:
    fast_blur_argb(source, made.get(), width, height, row, row, 0, radius);
    break;
  }
  // Entries stand in the order they were made; a hit does not move its entry back, so a much used
  // one is dropped in its turn.
  m_entries.push_back({kind, width, height, radius, digest, made});
  return made;
}
