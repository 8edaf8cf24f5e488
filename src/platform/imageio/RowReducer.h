#pragma once

#include "platform/graphics/Image.h"
#include "platform/imageio/DecodedImage.h"

#include <cstdint>
#include <vector>

namespace imageio {

// Takes the rows of an image as a codec decodes them and stores them in `out`, which
// the caller has sized (possibly smaller than the source) and allocated. At full size a
// row goes straight into `out`; at a smaller size each target pixel is the average of
// the source pixels it covers, and only one source row and one row of column sums are
// held, so memory follows the reduced image whatever size the file claims.
class RowReducer {
public:
  RowReducer(DecodedImage& out, int sourceWidth, int sourceHeight);
  // Each target pixel the average of a square block of `blockSide` source pixels (fewer at the
  // right and bottom edges): `out` is the source's size divided by the side, rounded up.
  RowReducer(DecodedImage& out, int sourceWidth, int sourceHeight, int blockSide);

  // `image` (four 8-bit samples a pixel) averaged over square blocks of `side` pixels, the
  // rows split across the cores; every byte alike, so premultiplied pixels stay
  // premultiplied. Null for other layouts or a side below 1.
  static graphics::ImageRef averageOverBlocks(const graphics::Image& image, int side);

  bool reduces() const { return reduces_; }
  // Where the codec writes source row `y`, in `out`'s sample layout at the source width.
  uint8_t* row(int y);
  // Source row `y` is complete. Rows come in order, top to bottom or bottom to top.
  void commit(int y);
  // Source row `y` is `row`, in `out`'s sample layout at the source width, read in place.
  void commit(int y, const uint8_t* row);
  // The row written at row(y) stands for `count` source rows, y, y + step, ... (step 1 or
  // -1): they cost one pass for each target row they fall in, not one each.
  void commitRepeated(int y, int count, int step);
  // Stores what the last rows added up to.
  void finish();

private:
  static constexpr int kMaxChannels = 5; // CMYK with alpha
  template <typename T> void accumulate(const uint8_t* row, uint64_t times);
  void accumulateRow(const uint8_t* row, uint64_t times);
  template <typename T> void flush();
  template <typename T, int Channels> void flush();
  int targetRowOf(int y) const;

  DecodedImage& out_;
  int sourceWidth_;
  int sourceHeight_;
  int blockSide_ = 0; // 0: target pixels cover the source in proportion
  bool reduces_;
  int channels_;
  std::vector<uint8_t> scratch_;
  std::vector<int> firstColumn_; // source columns [first, end) of each target column
  std::vector<int> endColumn_;
  // Each source sample summed over the rows so far: 64 bits, as a thumbnail may sum far
  // more rows than 32 bits of 16-bit samples hold.
  std::vector<uint64_t> columnSums_;
  int pendingRow_ = -1; // the target row being summed
  int rowsSummed_ = 0;
};

} // namespace imageio
