/*
 * Serves blurs of a photo from entries guarded by one mutex. picture() and sampled() digest the
 * source before locking, look for a match with find(), and on a miss make the blur with the lock
 * still held, so a second caller of the same blur waits and then finds it. makeFullSize() may
 * write into the pages of an entry it drops, while makeGrid() computes the grid's pixels only,
 * taking blurred edges from the plane that edgePlane() keeps between calls. These four helpers
 * take no lock themselves and must be called with m_mutex held.
 */
#include "effects/caches/BlurredSourceCache.h"

#include "kernels/FastBlur.h"
#include "kernels/GridBoxBlur.h"
#include "platform/foundation/ParallelRows.h"
#include "platform/graphics/LargePages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The chunk size shapes the digest itself: with another value the chunks start at other rows and
// the same picture gets another digest.
constexpr int32_t kRowsPerDigestChunk = 16;

// One digest step: the xor brings the word in, the odd multiplier spreads it towards the high bits
// without losing any, and the shift brings high bits back down, which a multiply cannot do.
uint64_t mixWord(uint64_t hash, uint64_t word) {
  hash ^= word;
  hash *= 0x9E3779B97F4A7C15ull;
  return hash ^ (hash >> 29);
}

// A box blur's radius across the rows (up and down) and along them, by its kind.
int32_t radiusAcrossRows(BlurredSourceCache::Kind kind, int32_t radius) {
  // A radius of 5 becomes 0 across and 5 along the rows for Horizontal, 5 and 0 for Vertical, and
  // 5 and 5 for Box.
  return kind == BlurredSourceCache::Kind::Horizontal ? 0 : radius;
}

int32_t radiusAlongRows(BlurredSourceCache::Kind kind, int32_t radius) {
  return kind == BlurredSourceCache::Kind::Vertical ? 0 : radius;
}

// A picture of zeros. calloc takes large blocks straight from the system as zeroed pages
// and leaves them untouched, so the blur that follows faults them in on every core
// instead of a clearing pass writing them first.
std::shared_ptr<uint8_t[]> zeroedPicture(size_t bytes) {
  auto* zeros = static_cast<uint8_t*>(graphics::callocLargePages(bytes));
  if (zeros == nullptr) throw std::bad_alloc();
  // The memory comes from calloc, so it must go back through free; the default deleter of an array
  // pointer would call delete[].
  return std::shared_ptr<uint8_t[]>(zeros, [](uint8_t* p) { std::free(p); });
}

} // namespace

BlurredSourceCache& BlurredSourceCache::shared() {
  static BlurredSourceCache cache;
  return cache;
}

// Only the cache's own references go: a picture that a caller still holds lives on. The edge plane
// is read under the lock alone, so it can be freed here.
void BlurredSourceCache::clear() {
  std::lock_guard lock(m_mutex);
  m_entries.clear();
  m_edgePlane.reset();
  m_edgePlaneBytes = 0;
  m_edgePlaneValid = false;
}

uint64_t BlurredSourceCache::digestOf(const uint8_t* source, int32_t width, int32_t height) {
  // Chunks of rows digested on several threads, folded in order: the same digest
  // whatever the thread count.
  const int32_t chunks = (height + kRowsPerDigestChunk - 1) / kRowsPerDigestChunk;
  const size_t rowBytes = size_t(width) * 4;
  std::vector<uint64_t> chunkDigests(static_cast<size_t>(chunks));
  foundation::runInRowBands(
      chunks, 1, int64_t(rowBytes) * kRowsPerDigestChunk / 8, [&](int first, int end) {
        for (int c = first; c < end; ++c) {
          const int32_t y0 = c * kRowsPerDigestChunk;
          // The last chunk may be short: height 40 gives three chunks, rows 0..15, 16..31 and
          // 32..39.
          const int32_t y1 = std::min(height, y0 + kRowsPerDigestChunk);
          const uint8_t* bytes = source + size_t(y0) * rowBytes;
          const size_t count = size_t(y1 - y0) * rowBytes;
          // Four independent lanes keep the multiplier busy; folded in a fixed order. Named
          // locals rather than an array, so that they stay in registers and the four chains
          // of multiplies overlap.
          uint64_t lane0 = uint64_t(c) + 1, lane1 = uint64_t(c) + 2, lane2 = uint64_t(c) + 3,
                   lane3 = uint64_t(c) + 4;
          size_t i = 0;
          for (; i + 32 <= count; i += 32) {
            uint64_t words[4];
            std::memcpy(words, bytes + i, 32);
            lane0 = mixWord(lane0, words[0]);
            lane1 = mixWord(lane1, words[1]);
            lane2 = mixWord(lane2, words[2]);
            lane3 = mixWord(lane3, words[3]);
          }
          uint64_t hash = mixWord(mixWord(mixWord(lane0, lane1), lane2), lane3);
          // Up to 31 bytes remain: three rows of width 5 are 60 bytes, one block of 32 and 28
          // single bytes.
          for (; i < count; ++i)
            hash = mixWord(hash, bytes[i]);
          // Each chunk has a slot of its own, so the threads need no lock and may finish in any
          // order.
          chunkDigests[size_t(c)] = hash;
        }
      });
  // The size seeds the digest, so a 6 × 4 and a 4 × 6 picture of the same bytes differ.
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

// A full-size entry matches whatever step is asked for, since it holds the grid's pixels too;
// asked with step 1, only full-size entries match.
const BlurredSourceCache::Entry* BlurredSourceCache::find(Kind kind, int32_t width, int32_t height,
                                                          int32_t radius, uint64_t digest,
                                                          int32_t step) const {
  for (const Entry& e : m_entries)
    if (e.kind == kind && e.width == width && e.height == height && e.radius == radius &&
        e.digest == digest && (e.step == 1 || e.step == step))
      return &e;
  return nullptr;
}

BlurredSourceCache::Picture BlurredSourceCache::picture(Kind kind, const uint8_t* source,
                                                        int32_t width, int32_t height,
                                                        int32_t radius) {
  if (source == nullptr || width <= 0 || height <= 0) return nullptr;
  const uint64_t digest = digestOf(source, width, height);
  std::lock_guard lock(m_mutex);
  if (const Entry* e = find(kind, width, height, radius, digest, 1)) return e->picture;
  Picture made = makeFullSize(kind, source, width, height, radius);
  m_entries.push_back({kind, width, height, radius, 1, digest, made});
  return made;
}

BlurredPicture BlurredSourceCache::sampled(Kind kind, const uint8_t* source, int32_t width,
                                           int32_t height, int32_t radius, int32_t step) {
  // This must come before the lock below: picture() takes m_mutex itself, and a std::mutex cannot
  // be locked twice by one thread.
  if (step <= 1) return {picture(kind, source, width, height, radius), width, height, 1};
  if (source == nullptr || width <= 0 || height <= 0) return {};
  const uint64_t digest = digestOf(source, width, height);
  std::lock_guard lock(m_mutex);
  // The entry's own step is returned, not the one asked for: a full-size picture found for step 4
  // has to be read with step 1.
  if (const Entry* e = find(kind, width, height, radius, digest, step))
    return {e->picture, width, height, e->step};
  size_t grids = 0;
  for (const Entry& e : m_entries)
    grids += e.step > 1 ? 1 : 0;
  // Entries are added at the back, so walking from the front drops the oldest grids first.
  // Full-size entries are stepped over, as they have a capacity of their own.
  for (auto it = m_entries.begin(); grids >= kGridCapacity && it != m_entries.end();)
    if (it->step > 1) {
      it = m_entries.erase(it);
      --grids;
    } else {
      ++it;
    }
  Picture made = makeGrid(kind, source, width, height, radius, step, digest);
  m_entries.push_back({kind, width, height, radius, step, digest, made});
  return {made, width, height, step};
}

BlurredSourceCache::Picture BlurredSourceCache::makeFullSize(Kind kind, const uint8_t* source,
                                                             int32_t width, int32_t height,
                                                             int32_t radius) {
  // The oldest full-size entry makes room; its pages serve again when no render holds
  // them any longer, as faulting in fresh ones costs about as much as a blur. The blurs
  // write every byte but byte 0 of a box blur's pixels, which fresh zeroed pages and a
  // box blur's old picture already hold as 0: only an edge map's pages need clearing.
  std::shared_ptr<uint8_t[]> made;
  bool clearing = false;
  size_t fullSize = 0;
  for (const Entry& e : m_entries)
    fullSize += e.step == 1 ? 1 : 0;
  for (auto it = m_entries.begin(); fullSize >= kCapacity && it != m_entries.end();) {
    if (it->step != 1) {
      ++it;
      continue;
    }
    // A use count of 1 means that only the cache holds the picture, and no caller can gain a
    // reference while the lock is held, so its pages can be overwritten. The size must match
    // exactly, as the blur fills the whole buffer.
    if (!made && it->width == width && it->height == height && it->picture.use_count() == 1) {
      // The cast is valid because the pixels were allocated as non-const by zeroedPicture(). This
      // second reference is taken before the erase below, which would otherwise free the pages.
      made = std::const_pointer_cast<uint8_t[]>(it->picture);
      clearing = it->kind == Kind::BlurredEdges && kind != Kind::BlurredEdges;
    }
    it = m_entries.erase(it);
    --fullSize;
  }
  const size_t rowBytes = size_t(width) * 4;
  if (!made) made = zeroedPicture(rowBytes * size_t(height));
  if (clearing)
    foundation::runInRowBands(height, 16, width, [&](int first, int end) {
      std::memset(made.get() + size_t(first) * rowBytes, 0, size_t(end - first) * rowBytes);
    });
  const int32_t row = width * 4;
  if (kind == Kind::BlurredEdges)
    fast_blur_ed_argb(source, made.get(), width, height, row, row, radius, radius);
  else
    fast_blur_argb(source, made.get(), width, height, row, row, radiusAcrossRows(kind, radius),
                   radiusAlongRows(kind, radius));
  return made;
}

BlurredSourceCache::Picture BlurredSourceCache::makeGrid(Kind kind, const uint8_t* source,
                                                         int32_t width, int32_t height,
                                                         int32_t radius, int32_t step,
                                                         uint64_t digest) {
  // BlurredPicture::at() strides by (width + step - 1) / step, so these counts must round up the
  // same way: width 10 at step 4 has three columns, at x 0, 4 and 8.
  const int32_t gridWidth = grid_count(width, step), gridHeight = grid_count(height, step);
  const size_t pixels = size_t(gridWidth) * size_t(gridHeight);
  std::shared_ptr<uint8_t[]> made(new uint8_t[pixels * 4]);
  uint8_t* out = made.get();
  if (kind != Kind::BlurredEdges) {
    grid_box_blur(source, width, height, width * 4, 4, radiusAcrossRows(kind, radius),
                  radiusAlongRows(kind, radius), step, out, gridWidth * 4);
    // The buffer was allocated without clearing, so byte 0 is set here to match the full-size box
    // blur.
    for (size_t i = 0; i < pixels; ++i)
      out[i * 4] = 0;
    return made;
  }
  // Byte 0 the unblurred edge map, bytes 1..3 its blur, as fast_blur_ed_argb leaves them.
  const uint8_t* edges = edgePlane(source, width, height, digest);
  // The edge map has one channel, so it is blurred once as single bytes and the result is then
  // copied to the three colour bytes.
  std::vector<uint8_t> blurred(pixels);
  grid_box_blur(edges, width, height, width, 1, radius, radius, step, blurred.data(), gridWidth);
  for (int32_t j = 0; j < gridHeight; ++j)
    for (int32_t i = 0; i < gridWidth; ++i) {
      const size_t at = size_t(j) * size_t(gridWidth) + size_t(i);
      // Grid pixel (i, j) is photo pixel (i × step, j × step): at width 10 and step 4, grid pixel
      // (2, 1) reads edges[48].
      out[at * 4] = edges[size_t(j) * size_t(step) * size_t(width) + size_t(i) * size_t(step)];
      std::memset(out + at * 4 + 1, blurred[at], 3);
    }
  return made;
}

const uint8_t* BlurredSourceCache::edgePlane(const uint8_t* source, int32_t width, int32_t height,
                                             uint64_t digest) {
  const size_t bytes = size_t(width) * size_t(height);
  // The plane is the map before any blurring, so it serves every radius and step of the same
  // photo; the digest already covers the photo's size.
  if (m_edgePlaneValid && m_edgePlaneDigest == digest && m_edgePlaneBytes == bytes)
    return m_edgePlane.get();
  // A photo with the same number of pixels reuses the allocation. The returned pointer is the
  // cache's own and holds good only until the next call or clear(), hence only under the lock.
  if (m_edgePlaneBytes != bytes) {
    m_edgePlane.reset(new uint8_t[bytes]);
    m_edgePlaneBytes = bytes;
  }
  edge_map_plane_argb(source, m_edgePlane.get(), width, height, width * 4);
  m_edgePlaneDigest = digest;
  m_edgePlaneValid = true;
  return m_edgePlane.get();
}
