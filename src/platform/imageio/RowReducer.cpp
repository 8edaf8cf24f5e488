/*
 * Shrinks an image while its rows arrive, by summing source rows per column and dividing once per
 * target row. A codec writes a row where row() points and then commits it. commit adds it to the
 * column sums and, when the target row changes, has finish store the averages of the previous one.
 * The caller must call finish after the last row, or the last target row is never written. When
 * source and target sizes match, nothing is summed and rows land directly in the output.
 */
#include "platform/imageio/RowReducer.h"

#include "platform/foundation/ParallelRows.h"

#include <algorithm>
#include <cstring>

namespace imageio {
namespace {

// (sum + count / 2) / count, the rounded average, by multiplying with 1 / count (one
// division a pixel instead of one a sample) and correcting the last unit.
uint64_t roundedQuotient(uint64_t sum, uint64_t count, double share) {
  const uint64_t rounded = sum + count / 2;
  // The product may miss by one unit. For sum 8 and count 3, `rounded` is 9; should 9 × (1/3) come
  // out just under 3, truncation gives 2, and the test 3 × 3 <= 9 raises it to 3.
  uint64_t q = uint64_t(double(rounded) * share);
  if (q * count > rounded)
    --q;
  else if ((q + 1) * count <= rounded)
    ++q;
  return q;
}

} // namespace

RowReducer::RowReducer(DecodedImage& out, int sourceWidth, int sourceHeight)
    : out_(out), sourceWidth_(sourceWidth), sourceHeight_(sourceHeight),
      reduces_(out.width != sourceWidth || out.height != sourceHeight), channels_(out.channels()) {
  if (!reduces_) return;
  scratch_.assign(size_t(sourceWidth) * channels_ * out.bytesPerSample(), 0);
  firstColumn_.resize(size_t(out.width));
  endColumn_.resize(size_t(out.width));
  for (int x = 0; x < out.width; ++x) {
    // Ten source columns onto four give [0,2), [2,5), [5,7) and [7,10): no gaps and no overlaps.
    // The max below keeps at least one column in each range, so the pixel count in flush is never
    // zero.
    firstColumn_[size_t(x)] = int(int64_t(x) * sourceWidth / out.width);
    endColumn_[size_t(x)] =
        std::max(firstColumn_[size_t(x)] + 1, int(int64_t(x + 1) * sourceWidth / out.width));
  }
  columnSums_.assign(size_t(sourceWidth) * channels_, 0);
}

RowReducer::RowReducer(DecodedImage& out, int sourceWidth, int sourceHeight, int blockSide)
    : RowReducer(out, sourceWidth, sourceHeight) {
  // The delegated constructor has laid out proportional ranges; they are replaced here. Side 3
  // over ten columns gives [0,3), [3,6), [6,9) and [9,10).
  blockSide_ = blockSide;
  if (!reduces_) return;
  for (int x = 0; x < out.width; ++x) {
    firstColumn_[size_t(x)] = x * blockSide;
    endColumn_[size_t(x)] = std::min((x + 1) * blockSide, sourceWidth);
  }
}

graphics::ImageRef RowReducer::averageOverBlocks(const graphics::Image& image, int side) {
  if (image.bytesPerPixel() != 4 || image.bitsPerComponent() != 8 || side < 1) return nullptr;
  DecodedImage out;
  // Rounded up so that a partial block gets a pixel: width 10 with side 4 gives 3 columns, the
  // last averaging two.
  out.width = (image.width() + side - 1) / side;
  out.height = (image.height() + side - 1) / side;
  out.hasAlpha = true; // four samples a pixel
  if (!out.allocate()) return nullptr;
  // Each band of target rows sums the source rows of its own blocks.
  foundation::runInRowBands(out.height, 1, int64_t(image.width()) * side, [&](int first, int end) {
    // Each band has its own sums and writes only its own target rows, so the bands share `out`
    // without locking.
    RowReducer rows(out, image.width(), image.height(), side);
    for (int y = first * side; y < std::min(end * side, image.height()); ++y)
      rows.commit(y, image.row(y));
    rows.finish();
  });
  return graphics::Image::adopt(out.width, out.height, image.layout(), out.rowBytes(),
                                out.pixels.release());
}

// When reducing, every `y` gets the same scratch row, so a row must be committed before the next
// one is written.
uint8_t* RowReducer::row(int y) {
  return reduces_ ? scratch_.data() : out_.row(y);
}

// The target row whose source rows [y × source / target, ...), or whose block, include `y`.
int RowReducer::targetRowOf(int y) const {
  if (blockSide_ > 0) return y / blockSide_;
  // The inverse of the proportional split: with ten rows onto four, rows 2 to 4 give 11/10, 15/10
  // and 19/10, all target 1, and row 5 gives 23/10, target 2.
  return int(((int64_t(y) + 1) * out_.height - 1) / sourceHeight_);
}

void RowReducer::commit(int y) {
  commit(y, row(y));
}

void RowReducer::commit(int y, const uint8_t* row) {
  if (y < 0 || y >= sourceHeight_) return;
  if (!reduces_) {
    // A codec that wrote into row(y) has already put the samples in place; only a row from
    // elsewhere is copied.
    if (row != out_.row(y)) std::memcpy(out_.row(y), row, out_.rowBytes());
    return;
  }
  const int target = std::min(targetRowOf(y), out_.height - 1);
  // Only one target row is summed at a time. Returning to an earlier one would overwrite its
  // average with a partial one, which is why rows must come in order.
  if (target != pendingRow_) finish();
  pendingRow_ = target;
  accumulateRow(row, 1);
  ++rowsSummed_;
}

void RowReducer::commitRepeated(int y, int count, int step) {
  if (!reduces_) {
    // Starts at 1 because row `y` itself is already in `out`.
    for (int k = 1; k < count && y + k * step >= 0 && y + k * step < sourceHeight_; ++k)
      std::memcpy(out_.row(y + k * step), out_.row(y), out_.rowBytes());
    return;
  }
  while (count > 0 && y >= 0 && y < sourceHeight_) {
    const int target = std::min(targetRowOf(y), out_.height - 1);
    // Counts the following rows that share this target. Ten equal rows onto four targets split
    // into runs of 2, 3, 2 and 3: four passes over the samples instead of ten.
    int same = 1;
    while (same < count && y + same * step >= 0 && y + same * step < sourceHeight_ &&
           std::min(targetRowOf(y + same * step), out_.height - 1) == target)
      ++same;
    if (target != pendingRow_) finish();
    pendingRow_ = target;
    accumulateRow(scratch_.data(), uint64_t(same));
    rowsSummed_ += same;
    y += same * step;
    count -= same;
  }
}

void RowReducer::accumulateRow(const uint8_t* row, uint64_t times) {
  if (out_.bitsPerSample == 16)
    accumulate<uint16_t>(row, times);
  else
    accumulate<uint8_t>(row, times);
}

void RowReducer::finish() {
  // A second call does nothing, as the first leaves no row pending.
  if (!reduces_ || pendingRow_ < 0) return;
  if (out_.bitsPerSample == 16)
    flush<uint16_t>();
  else
    flush<uint8_t>();
  pendingRow_ = -1;
  // Zero tells accumulate to overwrite the old sums instead of adding to them.
  rowsSummed_ = 0;
}

// Rows first, as plain sums the compiler vectorises (the first row of a target row
// replaces what the last one left), `times` over for a repeated row; the columns once per
// target row.
template <typename T> void RowReducer::accumulate(const uint8_t* row, uint64_t times) {
  const T* samples = reinterpret_cast<const T*>(row);
  uint64_t* sums = columnSums_.data();
  const size_t count = columnSums_.size();
  const bool first = rowsSummed_ == 0;
  // A single row, the common case, stays a plain sum.
  if (times == 1 && first) {
    for (size_t i = 0; i < count; ++i)
      sums[i] = samples[i];
  } else if (times == 1) {
    for (size_t i = 0; i < count; ++i)
      sums[i] += samples[i];
  } else {
    if (first) std::fill(sums, sums + count, 0);
    for (size_t i = 0; i < count; ++i)
      sums[i] += samples[i] * times;
  }
}

template <typename T> void RowReducer::flush() {
  switch (channels_) {
  case 1:
    return flush<T, 1>();
  case 2:
    return flush<T, 2>();
  case 3:
    return flush<T, 3>();
  case 4:
    return flush<T, 4>();
  // Any other count is handled as kMaxChannels, so the samples must really be laid out that way.
  default:
    return flush<T, kMaxChannels>();
  }
}

// The channel count fixed at compile time, so the inner loops unroll.
template <typename T, int Channels> void RowReducer::flush() {
  T* target = reinterpret_cast<T*>(out_.row(pendingRow_));
  const uint64_t* sums = columnSums_.data();
  for (int x = 0; x < out_.width; ++x) {
    const int first = firstColumn_[size_t(x)], end = endColumn_[size_t(x)];
    // Uses the rows actually summed, so a block cut short at the bottom edge still averages
    // correctly: 3 columns by 2 rows divide by 6.
    const uint64_t count = uint64_t(end - first) * rowsSummed_;
    const double share = 1.0 / double(count);
    uint64_t pixel[Channels] = {};
    for (const uint64_t* s = sums + size_t(first) * Channels; s < sums + size_t(end) * Channels;
         s += Channels)
      for (int c = 0; c < Channels; ++c)
        pixel[c] += s[c];
    for (int c = 0; c < Channels; ++c)
      target[size_t(x) * Channels + c] = T(roundedQuotient(pixel[c], count, share));
  }
}

} // namespace imageio
