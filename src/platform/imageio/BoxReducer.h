#pragma once

#include "platform/imageio/DecodedImage.h"

#include <cstdint>
#include <vector>

namespace imageio {

// Reduces a picture whose pixels arrive in any order (the passes of an interlaced PNG, the
// channel planes of a Photoshop file) into `out`, which the caller has sized smaller than
// the source and allocated. Each pixel is added to the box of the target pixel it falls in;
// the boxes are those RowReducer averages over, so both give the same picture. Memory is one
// sum per target sample (as narrow as the largest box allows) and one source row.
class BoxReducer {
public:
  BoxReducer(DecodedImage& out, int sourceWidth, int sourceHeight);
  // False when the memory for the sums was not there.
  bool allocated() const { return !sums_.empty(); }

  // A scratch row of the source width in `out`'s sample layout, for the codec to write into.
  uint8_t* row() { return scratch_.data(); }
  // Adds `count` pixels of source row `y`, the k-th at column firstColumn + k × columnStep.
  // Each pixel holds `channelCount` samples (in native order, `out`'s sample size) that go to
  // `out`'s channels firstChannel, firstChannel + 1, ... Pixels outside the source are left out.
  void add(const uint8_t* samples, int y, int firstColumn, int columnStep, int count,
           int firstChannel, int channelCount);
  // Stores each box's rounded average in `out`.
  void finish();

private:
  template <typename F> void withSums(F&& f);
  template <typename Sample, typename Sum, int Channels>
  void addPixels(const Sample* samples, Sum* sums, int firstColumn, int columnStep, int count,
                 int firstChannel);
  template <typename Sample, typename Sum> void store(const Sum* sums);

  DecodedImage& out_;
  int sourceWidth_;
  int sourceHeight_;
  int channels_;
  std::vector<uint8_t> scratch_;
  std::vector<int> targetColumn_; // of each source column
  std::vector<int> targetRow_;    // of each source row
  std::vector<uint32_t> columnsInBox_;
  std::vector<uint32_t> rowsInBox_;
  // The sums, of 2, 4 or 8 bytes: the narrowest the largest box of the largest samples fits.
  SampleBuffer sums_;
  int sumBytes_ = 8;
};

} // namespace imageio
