#include "effects/lanes/GaussianRowBlocks.h"

#include "kernels/GaussianBlur.h"
#include "kernels/GaussianScratch.h"
#include "kernels/WorkingImage.h"

#include "platform/foundation/ParallelRows.h"
#include "platform/foundation/WorkerPool.h"
#include "platform/graphics/LargePages.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <new>
#include <vector>

namespace {

// Rows of an in-place block at least: fewer would widen too many source rows per result row.
constexpr int kInPlaceBlockRows = 48;

// The rows of one block of an in-place run, from `first`.
struct InPlaceBlock {
  int first = 0;
  int rows = 0;
};

// Scratch that leaves nothing resident once the run is over: the save that follows a render
// should not find the process any bigger.
class ScratchPages {
public:
  explicit ScratchPages(size_t bytes)
      : m_bytes(bytes), m_memory(static_cast<uint8_t*>(graphics::mapScratch(bytes))) {
    if (!m_memory) throw std::bad_alloc();
  }
  ~ScratchPages() { graphics::unmapScratch(m_memory, m_bytes); }
  ScratchPages(const ScratchPages&) = delete;
  ScratchPages& operator=(const ScratchPages&) = delete;
  uint8_t* data() const { return m_memory; }

private:
  size_t m_bytes;
  uint8_t* m_memory;
};

// Full-width grid row y of `image` at step 1, read and written in place.
GridRow inPlaceRow(const WorkingImage& image, int y) {
  GridRow row;
  row.y = y;
  row.width = image.width;
  row.sourceRowBytes = row.targetRowBytes = size_t(image.width) * 4;
  row.target = image.data + size_t(y) * row.targetRowBytes;
  row.source = row.target;
  return row;
}

// `row` moved by `n` grid rows, up or down.
GridRow movedBy(const GridRow& row, int n) {
  GridRow moved = row;
  moved.y += n * row.rowStep;
  moved.source += ptrdiff_t(n) * ptrdiff_t(row.sourceRowBytes);
  moved.target += ptrdiff_t(n) * ptrdiff_t(row.targetRowBytes);
  return moved;
}

} // namespace

void GaussianRowBlocks::reset(int rows, const std::function<int64_t(int)>& costOfRow) {
  m_claims.reset(rows);
  // Long blocks widen fewer source rows per output row; short ones keep every band busy to
  // the end of the pass and keep a block's first-pass rows in the core's own cache. About 64
  // blocks, as many for every thread: one block more than a whole round would leave all
  // threads but one idle for its length at the end.
  const int threads = std::max(foundation::parallelThreadCount(), 1);
  const int blocks = (64 + threads - 1) / threads * threads;
  m_blockRows = std::clamp((rows + blocks - 1) / blocks, 8, 128);
  m_blockOrder.clear();
  std::vector<int64_t> costs;
  for (int first = 0; first < rows; first += m_blockRows) {
    m_blockOrder.push_back(first);
    if (costOfRow)
      costs.push_back(costOfRow(first) + costOfRow(std::min(first + m_blockRows, rows) - 1));
  }
  if (costOfRow)
    std::stable_sort(m_blockOrder.begin(), m_blockOrder.end(), [&](int a, int b) {
      return costs[size_t(a / m_blockRows)] > costs[size_t(b / m_blockRows)];
    });
  m_nextBlock.store(0, std::memory_order_relaxed);
}

void GaussianRowBlocks::render(
    const WorkingImage& image, const GridRow& row, int stepX, int stepY,
    const std::function<void(int, uint8_t*)>& radiiOfRow,
    const std::function<void(const GridRow&, const uint8_t*)>& storeRow) {
  const int index = row.y / stepY;
  // A block's rows are stepX apart, as the first pass's taps are: where the grid is not
  // square a block is one row.
  if (stepX != stepY) {
    if (m_claims.claim(index, 1) == 1)
      renderBlock(image, row, 1, stepX, stepY, radiiOfRow, storeRow);
    return;
  }
  if (index % m_blockRows != 0) return;
  const int next = m_nextBlock.fetch_add(1, std::memory_order_relaxed);
  if (next >= int(m_blockOrder.size())) return;
  const int first = m_blockOrder[size_t(next)];
  const int rows = m_claims.claim(first, m_blockRows);
  if (rows > 0)
    renderBlock(image, movedBy(row, first - index), rows, stepX, stepY, radiiOfRow, storeRow);
}

void GaussianRowBlocks::renderBlock(
    const WorkingImage& image, const GridRow& row, int rows, int stepX, int stepY,
    const std::function<void(int, uint8_t*)>& radiiOfRow,
    const std::function<void(const GridRow&, const uint8_t*)>& storeRow) {
  const size_t count = size_t(row.count());
  std::vector<uint8_t>& radii = GaussianScratch::ofThisThread().radii;
  radii.resize(count * size_t(rows));
  for (int i = 0; i < rows; ++i)
    radiiOfRow(row.y + i * stepY, radii.data() + size_t(i) * count);
  GaussianBlur::sharedGaussianBlur().gaussianBlurRows(
      image.data, image.width, image.height, radii.data(), stepX, row.y, rows,
      [&](int i, const uint8_t* sums) { storeRow(row.below(i), sums); });
}

bool GaussianRowBlocks::renderInPlace(
    const WorkingImage& image, int reach, const std::function<void(int, uint8_t*)>& radiiOfRow,
    const std::function<void(const GridRow&, const uint8_t*)>& storeRow,
    const std::function<bool()>& cancelled) {
  const int width = image.width, height = image.height;
  if (width < 1 || height < 1 || !image.data) return true;
  const size_t texelRowBytes = size_t(width) * 4;
  const int blockRows = std::max(reach, kInPlaceBlockRows);
  const int blocks = (height + blockRows - 1) / blockRows;
  const auto block = [&](int b) {
    return InPlaceBlock{b * blockRows, std::min(blockRows, height - b * blockRows)};
  };
  // Step s makes the radii of block s + 2, the first pass of block s + 1 and the second of
  // block s - 1: what the second pass overwrites, the first passes of s and s + 1 have read.
  constexpr int kTexelBlocks = 3, kRadiiBlocks = 4;
  const size_t texelBlockBytes = size_t(blockRows) * texelRowBytes;
  const size_t radiiBlockBytes = size_t(blockRows) * size_t(width);
  const ScratchPages scratch(kTexelBlocks * texelBlockBytes + kRadiiBlocks * radiiBlockBytes);
  const auto texels = [&](int b) {
    return scratch.data() + size_t(b % kTexelBlocks) * texelBlockBytes;
  };
  const auto radii = [&](int b) {
    return scratch.data() + kTexelBlocks * texelBlockBytes +
           size_t(b % kRadiiBlocks) * radiiBlockBytes;
  };
  // The greatest radius of each block whose radii are made, as its rows come.
  std::array<std::atomic<uint8_t>, kRadiiBlocks> widest{};
  GaussianBlur& blur = GaussianBlur::sharedGaussianBlur();
  constexpr int kColumns = GaussianBlur::kFirstPassColumns;
  const int strips = (width + kColumns - 1) / kColumns;
  for (int s = -2; s <= blocks; ++s) {
    if (cancelled()) return false;
    const bool makesRadii = s + 2 < blocks;
    const bool firstPass = s + 1 >= 0 && s + 1 < blocks;
    const bool secondPass = s - 1 >= 0;
    const InPlaceBlock radiiBlock = makesRadii ? block(s + 2) : InPlaceBlock{};
    const InPlaceBlock firstBlock = firstPass ? block(s + 1) : InPlaceBlock{};
    const InPlaceBlock secondBlock = secondPass ? block(s - 1) : InPlaceBlock{};
    const int firstItems = firstPass ? strips : 0;
    const int secondItems = firstItems + secondBlock.rows;
    const int items = secondItems + radiiBlock.rows;
    if (makesRadii) widest[size_t(s + 2) % kRadiiBlocks] = 0;
    std::atomic<int> next{0};
    const auto doItem = [&](int item) {
      if (item < firstItems) {
        blur.gaussianBlurFirstPassForRows(image.data, width, height, radii(s + 1),
                                          widest[size_t(s + 1) % kRadiiBlocks].load(), 1,
                                          firstBlock.first, firstBlock.rows, texels(s + 1),
                                          texelRowBytes, item * kColumns, (item + 1) * kColumns);
      } else if (item < secondItems) {
        const int i = item - firstItems;
        const GridRow row = inPlaceRow(image, secondBlock.first + i);
        std::vector<uint8_t>& sums = GaussianScratch::ofThisThread().sums;
        sums.resize(texelRowBytes);
        blur.gaussianBlurRowSums(row.source, texels(s - 1) + size_t(i) * texelRowBytes, width,
                                 radii(s - 1) + size_t(i) * size_t(width), 1, sums.data());
        storeRow(row, sums.data());
      } else {
        const int i = item - secondItems;
        uint8_t* rowRadii = radii(s + 2) + size_t(i) * size_t(width);
        radiiOfRow(radiiBlock.first + i, rowRadii);
        const uint8_t rowWidest = *std::max_element(rowRadii, rowRadii + width);
        std::atomic<uint8_t>& blockWidest = widest[size_t(s + 2) % kRadiiBlocks];
        for (uint8_t known = blockWidest.load();
             known < rowWidest && !blockWidest.compare_exchange_weak(known, rowWidest);)
          ;
      }
    };
    const int threads = std::clamp(foundation::parallelThreadCount(), 1, std::max(items, 1));
    foundation::WorkerPool::shared().run(threads, [&](int) {
      for (int item = next.fetch_add(1, std::memory_order_relaxed); item < items;
           item = next.fetch_add(1, std::memory_order_relaxed))
        doItem(item);
    });
  }
  return true;
}
