#pragma once

#include "platform/imageio/DecodedImage.h"
#include "platform/imageio/RowArrival.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include <jpeglib.h>

namespace imageio {

// Decodes a baseline JPEG whose data restarts at the start of rows of blocks (as many
// cameras write it, and as JpegStripEncoder does) in bands on all cores. Each band goes to
// a decoder of its own as a file of its own: the header with the band's height, then the
// band's restart intervals, read where they lie. A band is decoded from one cut above the
// rows it keeps to one cut below them, so that chroma upsampling sees the same neighbours
// as in one pass: the pixels are those of a single decoder over the whole file.
class JpegRestartDecoder {
public:
  // Where a file may be cut. Empty when it may not: progressive, several scans, no
  // restart interval, no restart at the start of enough rows, markers that do not add up.
  struct Plan {
    size_t dataStart = 0;   // the first byte of the entropy-coded data
    size_t dataEnd = 0;     // the EOI marker that ends it
    size_t heightField = 0; // the frame header's height
    int height = 0;
    int mcuHeight = 0; // pixel rows in a row of blocks
    int mcusPerRow = 0;
    int mcuRows = 0;
    int restartInterval = 0;     // in blocks (MCUs)
    std::vector<size_t> markers; // where each restart marker is
    std::vector<int> cuts;       // the rows of blocks at which an interval starts
    bool empty() const { return cuts.size() < kMinBands; }
  };
  static constexpr size_t kMinBands = 4;

  static Plan plan(const uint8_t* data, size_t size);
  // Decodes the file into `out`, allocated at its full size, in `space` (as one decoder
  // would, with libjpeg's default settings). False when a band fails (damage, not a mere
  // warning): `out` then holds some rows, and the file is to be decoded in one pass. Bands are
  // taken from the top; `arrival`, where given, hears of the rows above the first band still being
  // decoded, and a band starts only once `arrival` wants its rows (RowArrival::pace).
  static bool decode(const uint8_t* data, const Plan& plan, J_COLOR_SPACE space, DecodedImage& out,
                     RowArrival* arrival = nullptr);

private:
  struct Band {
    int firstRow = 0; // rows of blocks decoded: [firstRow, endRow)
    int endRow = 0;
    int keepFrom = 0; // rows of blocks stored: [keepFrom, keepTo)
    int keepTo = 0;
  };
  // Where a band's data lies in the file: [from, to).
  struct Stretch {
    size_t from = 0;
    size_t to = 0;
  };
  static std::vector<Band> bands(const Plan& plan, int count);
  static Stretch stretchOf(const Plan& plan, const Band& band);
  // The file's header with the band's height.
  static std::vector<uint8_t> bandHeader(const uint8_t* data, const Plan& plan, const Band& band);
};

} // namespace imageio
