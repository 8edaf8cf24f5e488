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
  // blocks, as many for every thread.
  const int threads = std::max(foundation::parallelThreadCount(), 1);
  const int blocks = (64 + threads - 1) / threads * threads;
  const int blockRows = std::clamp((rows + blocks - 1) / blocks, 8, 128);
  std::vector<Block> order;
  std::vector<int64_t> costs;
  for (int first = 0; first < rows; first += blockRows) {
    order.push_back({first, std::min(blockRows, rows - first)});
    if (costOfRow) costs.push_back(costOfRow(first) + costOfRow(first + order.back().rows - 1));
  }
  if (costOfRow)
    std::stable_sort(order.begin(), order.end(), [&](const Block& a, const Block& b) {
      return costs[size_t(a.first / blockRows)] > costs[size_t(b.first / blockRows)];
    });
  // Threads come to the last round at different times: it is handed out in quarters, so that
  // a thread done early takes a short piece instead of waiting while another works through a
  // whole block alone.
  const size_t lastRound = threads > 1 ? std::min(order.size(), size_t(threads)) : 0;
  m_blockOrder.assign(order.begin(), order.end() - ptrdiff_t(lastRound));
  const int pieceRows = std::max(blockRows / 4, 4);
  for (auto block = order.end() - ptrdiff_t(lastRound); block != order.end(); ++block)
    for (int first = block->first; first < block->first + block->rows; first += pieceRows)
      m_blockOrder.push_back({first, std::min(pieceRows, block->first + block->rows - first)});
  // A band takes the next block to do on reaching the first row of any block: as many
  // takings as blocks, spread over the pass as its rows are.
  m_startsBlock.assign(size_t(rows), false);
  for (const Block& block : m_blockOrder)
    m_startsBlock[size_t(block.first)] = true;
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
  if (index < 0 || size_t(index) >= m_startsBlock.size() || !m_startsBlock[size_t(index)]) return;
  const int next = m_nextBlock.fetch_add(1, std::memory_order_relaxed);
  if (next >= int(m_blockOrder.size())) return;
  const Block block = m_blockOrder[size_t(next)];
  const int rows = m_claims.claim(block.first, block.rows);
  if (rows > 0)
    renderBlock(image, movedBy(row, block.first - index), rows, stepX, stepY, radiiOfRow, storeRow);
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

// The state of an in-place run between its steps. Step s makes the radii of block s + 2, the
// first pass of block s + 1 and the second of block s - 1: what the second pass overwrites,
// the first passes of s and s + 1 have read.
class GaussianRowBlocks::InPlaceRun {
public:
  InPlaceRun(const WorkingImage& image, int reach,
             const std::function<void(int, uint8_t*)>& radiiOfRow,
             const std::function<void(const GridRow&, const uint8_t*)>& storeRow)
      : m_image(image), m_reach(reach), m_texelRowBytes(size_t(image.width) * 4),
        m_blockRows(std::max(reach, kInPlaceBlockRows)),
        m_blocks((image.height + m_blockRows - 1) / m_blockRows),
        m_texelBlockBytes(size_t(m_blockRows) * m_texelRowBytes),
        m_radiiBlockBytes(size_t(m_blockRows) * size_t(image.width)),
        m_scratch(kTexelBlocks * m_texelBlockBytes + kRadiiBlocks * m_radiiBlockBytes),
        m_radiiOfRow(radiiOfRow), m_storeRow(storeRow) {}

  bool done() const { return m_step > m_blocks; }
  // Rows 0 .. finalRows() - 1 hold their result.
  int finalRows() const { return std::clamp((m_step - 1) * m_blockRows, 0, m_image.height); }
  // The next step reads rows 0 .. rowsReadByNextStep() - 1 of the picture at most.
  int rowsReadByNextStep() const {
    const int firstBlock = m_step + 1;
    if (firstBlock < 0) return 0;
    if (firstBlock >= m_blocks) return m_image.height;
    const InPlaceBlock read = block(firstBlock);
    return std::min(read.first + read.rows + m_reach, m_image.height);
  }
  void renderNextStep();

private:
  static constexpr int kTexelBlocks = 3, kRadiiBlocks = 4;

  InPlaceBlock block(int b) const {
    return InPlaceBlock{b * m_blockRows, std::min(m_blockRows, m_image.height - b * m_blockRows)};
  }
  uint8_t* texels(int b) const {
    return m_scratch.data() + size_t(b % kTexelBlocks) * m_texelBlockBytes;
  }
  uint8_t* radii(int b) const {
    return m_scratch.data() + kTexelBlocks * m_texelBlockBytes +
           size_t(b % kRadiiBlocks) * m_radiiBlockBytes;
  }

  const WorkingImage& m_image;
  const int m_reach;
  const size_t m_texelRowBytes;
  const int m_blockRows;
  const int m_blocks;
  const size_t m_texelBlockBytes;
  const size_t m_radiiBlockBytes;
  const ScratchPages m_scratch;
  const std::function<void(int, uint8_t*)> m_radiiOfRow;
  const std::function<void(const GridRow&, const uint8_t*)> m_storeRow;
  // The greatest radius of each block whose radii are made, as its rows come.
  std::array<std::atomic<uint8_t>, kRadiiBlocks> m_widest{};
  int m_step = -2;
};

void GaussianRowBlocks::InPlaceRun::renderNextStep() {
  const int s = m_step++;
  const int width = m_image.width;
  const bool makesRadii = s + 2 < m_blocks;
  const bool firstPass = s + 1 >= 0 && s + 1 < m_blocks;
  const bool secondPass = s - 1 >= 0;
  const InPlaceBlock radiiBlock = makesRadii ? block(s + 2) : InPlaceBlock{};
  const InPlaceBlock firstBlock = firstPass ? block(s + 1) : InPlaceBlock{};
  const InPlaceBlock secondBlock = secondPass ? block(s - 1) : InPlaceBlock{};
  GaussianBlur& blur = GaussianBlur::sharedGaussianBlur();
  constexpr int kColumns = GaussianBlur::kFirstPassColumns;
  const int strips = (width + kColumns - 1) / kColumns;
  const int firstItems = firstPass ? strips : 0;
  const int secondItems = firstItems + secondBlock.rows;
  const int items = secondItems + radiiBlock.rows;
  if (makesRadii) m_widest[size_t(s + 2) % kRadiiBlocks] = 0;
  std::atomic<int> next{0};
  const auto doItem = [&](int item) {
    if (item < firstItems) {
      blur.gaussianBlurFirstPassForRows(m_image.data, width, m_image.height, radii(s + 1),
                                        m_widest[size_t(s + 1) % kRadiiBlocks].load(), 1,
                                        firstBlock.first, firstBlock.rows, texels(s + 1),
                                        m_texelRowBytes, item * kColumns, (item + 1) * kColumns);
    } else if (item < secondItems) {
      const int i = item - firstItems;
      const GridRow row = inPlaceRow(m_image, secondBlock.first + i);
      std::vector<uint8_t>& sums = GaussianScratch::ofThisThread().sums;
      sums.resize(m_texelRowBytes);
      blur.gaussianBlurRowSums(row.source, texels(s - 1) + size_t(i) * m_texelRowBytes, width,
                               radii(s - 1) + size_t(i) * size_t(width), 1, sums.data());
      m_storeRow(row, sums.data());
    } else {
      const int i = item - secondItems;
      uint8_t* rowRadii = radii(s + 2) + size_t(i) * size_t(width);
      m_radiiOfRow(radiiBlock.first + i, rowRadii);
      const uint8_t rowWidest = *std::max_element(rowRadii, rowRadii + width);
      std::atomic<uint8_t>& blockWidest = m_widest[size_t(s + 2) % kRadiiBlocks];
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

GaussianRowBlocks::GaussianRowBlocks() = default;
GaussianRowBlocks::~GaussianRowBlocks() = default;

void GaussianRowBlocks::beginInPlace(
    const WorkingImage& image, int reach, const std::function<void(int, uint8_t*)>& radiiOfRow,
    const std::function<void(const GridRow&, const uint8_t*)>& storeRow) {
  endInPlace();
  if (image.width < 1 || image.height < 1 || !image.data) return;
  m_inPlace = std::make_unique<InPlaceRun>(image, reach, radiiOfRow, storeRow);
}

bool GaussianRowBlocks::renderInPlaceThrough(int rows, const std::function<bool(int)>& sourceRows) {
  while (m_inPlace && !m_inPlace->done() && m_inPlace->finalRows() < rows) {
    if (!sourceRows(m_inPlace->rowsReadByNextStep())) return false;
    m_inPlace->renderNextStep();
  }
  return true;
}

void GaussianRowBlocks::endInPlace() {
  m_inPlace.reset();
}
