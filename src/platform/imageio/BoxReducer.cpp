/*
 * Shrinks an image by averaging the box of source pixels behind each output pixel. The constructor
 * maps source columns and rows to boxes and picks the narrowest integer that holds the largest
 * sum; add piles samples onto the sums, and finish divides them into the output and releases them.
 * Sums exist for the whole output at once, so source rows, and parts of rows, may be added in any
 * order. Each source sample must be added exactly once before finish, which divides by the size of
 * the box, not by what was added.
 */
#include "platform/imageio/BoxReducer.h"

#include <algorithm>
#include <type_traits>

namespace imageio {

BoxReducer::BoxReducer(DecodedImage& out, int sourceWidth, int sourceHeight)
    : out_(out), sourceWidth_(sourceWidth), sourceHeight_(sourceHeight), channels_(out.channels()) {
  scratch_.assign(size_t(sourceWidth) * channels_ * out.bytesPerSample(), 0);
  // The columns and rows of each box, as RowReducer takes them.
  targetColumn_.resize(size_t(sourceWidth));
  columnsInBox_.assign(size_t(out.width), 0);
  for (int x = 0; x < out.width; ++x) {
    // Box x covers the columns from x * sourceWidth / width up to the start of the next: 10
    // columns into 4 give boxes of 2, 3, 2 and 3.
    const int first = int(int64_t(x) * sourceWidth / out.width);
    const int end = std::max(first + 1, int(int64_t(x + 1) * sourceWidth / out.width));
    for (int column = first; column < std::min(end, sourceWidth); ++column) {
      targetColumn_[size_t(column)] = x;
      ++columnsInBox_[size_t(x)];
    }
  }
  targetRow_.resize(size_t(sourceHeight));
  rowsInBox_.assign(size_t(out.height), 0);
  for (int y = 0; y < sourceHeight; ++y) {
    // Finds the box from the row instead, with the same split: of 10 rows into 4, rows 0 and 1 go
    // to box 0, rows 2 to 4 to box 1.
    const int target =
        std::min(int((int64_t(y + 1) * out.height - 1) / sourceHeight), out.height - 1);
    targetRow_[size_t(y)] = target;
    ++rowsInBox_[size_t(target)];
  }
  const uint64_t largestBox =
      uint64_t(*std::max_element(columnsInBox_.begin(), columnsInBox_.end())) *
      *std::max_element(rowsInBox_.begin(), rowsInBox_.end());
  const uint64_t largestSum = largestBox * (out.bitsPerSample == 16 ? 65535 : 255);
  // Two bytes hold 257 samples of 8 bits at full value (257 * 255 = 65535). A 16 by 16 box fits,
  // while 17 by 17 needs four bytes.
  sumBytes_ = largestSum <= UINT16_MAX ? 2 : largestSum <= UINT32_MAX ? 4 : 8;
  // Mapped as the sums are added: rows of boxes fill in the order the source comes.
  sums_.allocate(size_t(out.width) * size_t(out.height) * size_t(channels_) * size_t(sumBytes_),
                 false);
}

// Calls f(sample, sums) with a null pointer of the sample type and the sums in use.
template <typename F> void BoxReducer::withSums(F&& f) {
  auto forSample = [&](auto* sums) {
    if (out_.bitsPerSample == 16)
      f(static_cast<const uint16_t*>(nullptr), sums);
    else
      f(static_cast<const uint8_t*>(nullptr), sums);
  };
  // The type must match sumBytes_, by which the constructor sized the buffer.
  if (sumBytes_ == 2)
    forSample(reinterpret_cast<uint16_t*>(sums_.data()));
  else if (sumBytes_ == 4)
    forSample(reinterpret_cast<uint32_t*>(sums_.data()));
  else
    forSample(reinterpret_cast<uint64_t*>(sums_.data()));
}

// Adds count pixels of source row y. The samples are packed, while the columns they belong to
// start at firstColumn and lie columnStep apart, and they may cover just some of the channels.
// Arguments out of range add nothing.
void BoxReducer::add(const uint8_t* samples, int y, int firstColumn, int columnStep, int count,
                     int firstChannel, int channelCount) {
  if (!allocated() || y < 0 || y >= sourceHeight_ || firstColumn < 0 || columnStep < 1 ||
      firstChannel < 0 || channelCount < 1 || firstChannel + channelCount > channels_)
    return;
  if (firstColumn >= sourceWidth_) return;
  // Cuts the count to the columns that exist: with width 10, first column 1 and step 4, at most
  // (10 - 1 - 1) / 4 + 1 = 3 pixels, in columns 1, 5 and 9.
  count = std::min(count, (sourceWidth_ - 1 - firstColumn) / columnStep + 1);
  const size_t rowStart = size_t(targetRow_[size_t(y)]) * size_t(out_.width);
  withSums([&](auto* sampleType, auto* sums) {
    using Sample = std::remove_const_t<std::remove_pointer_t<decltype(sampleType)>>;
    using Sum = std::remove_pointer_t<decltype(sums)>;
    const Sample* typed = reinterpret_cast<const Sample*>(samples);
    Sum* rowSums = sums + rowStart * size_t(channels_);
    // The channel count fixed at compile time, so the inner loop unrolls.
    switch (channelCount) {
    case 1:
      return addPixels<Sample, Sum, 1>(typed, rowSums, firstColumn, columnStep, count,
                                       firstChannel);
    case 2:
      return addPixels<Sample, Sum, 2>(typed, rowSums, firstColumn, columnStep, count,
                                       firstChannel);
    case 3:
      return addPixels<Sample, Sum, 3>(typed, rowSums, firstColumn, columnStep, count,
                                       firstChannel);
    case 4:
      return addPixels<Sample, Sum, 4>(typed, rowSums, firstColumn, columnStep, count,
                                       firstChannel);
    default:
      return addPixels<Sample, Sum, 5>(typed, rowSums, firstColumn, columnStep, count,
                                       firstChannel);
    }
  });
}

template <typename Sample, typename Sum, int Channels>
void BoxReducer::addPixels(const Sample* samples, Sum* sums, int firstColumn, int columnStep,
                           int count, int firstChannel) {
  const int* targetColumn = targetColumn_.data();
  const size_t stride = size_t(channels_);
  for (int k = 0, column = firstColumn; k < count; ++k, column += columnStep) {
    // Neighbouring source columns often share a box, so the target is looked up for each pixel.
    Sum* box = sums + size_t(targetColumn[column]) * stride + size_t(firstChannel);
    const Sample* pixel = samples + size_t(k) * Channels;
    for (int c = 0; c < Channels; ++c)
      box[c] = Sum(box[c] + pixel[c]);
  }
}

void BoxReducer::finish() {
  if (!allocated()) return;
  // The sample type passed in is const, so the qualifier is stripped before store writes through
  // it.
  withSums([&](auto* sampleType, auto* sums) {
    using Sample = std::remove_const_t<std::remove_pointer_t<decltype(sampleType)>>;
    store<Sample>(sums);
  });
  sums_.clear();
}

template <typename Sample, typename Sum> void BoxReducer::store(const Sum* sums) {
  for (int y = 0; y < out_.height; ++y) {
    Sample* target = reinterpret_cast<Sample*>(out_.row(y));
    const Sum* rowSums = sums + size_t(y) * out_.width * channels_;
    for (int x = 0; x < out_.width; ++x) {
      const uint64_t count = uint64_t(columnsInBox_[size_t(x)]) * rowsInBox_[size_t(y)];
      if (count == 0) continue;
      for (int c = 0; c < channels_; ++c) {
        const size_t i = size_t(x) * channels_ + c;
        // Adding half the count rounds to the nearest value: a sum of 10 over 4 pixels gives (10 +
        // 2) / 4 = 3. The sum is widened first, so the addition cannot overflow a narrow sum type.
        target[i] = Sample((uint64_t(rowSums[i]) + count / 2) / count);
      }
    }
  }
}

} // namespace imageio
