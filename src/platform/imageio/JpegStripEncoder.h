#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace imageio {

// Encodes a picture as baseline JPEG on all cores. Bands of eight rows of blocks are
// compressed at once by encoders of their own that restart their entropy coding at every
// row of blocks; the bands are then joined with the restart marker that falls between them.
// The file is byte for byte the one a single encoder restarting at every row of blocks
// would write, and every decoder reads it.
class JpegStripEncoder {
public:
  struct Settings {
    int width = 0;
    int height = 0;
    J_COLOR_SPACE space = JCS_EXT_RGBX;
    int components = 4;
    // Sets quality, sampling, density and the like, after libjpeg's defaults.
    std::function<void(jpeg_compress_struct&)> configure;
    // Writes the file's own markers once compression has started (the first band only).
    std::function<void(jpeg_compress_struct&)> writeMarkers;
    // Told, in order, that rows 0 .. rows - 1 are in the file and will not be read again.
    std::function<void(int rows)> rowsWritten;
    // Cores left to whatever makes the rows as they are encoded (a decoder).
    int coresSpared = 0;
    // Whether the entropy coding restarts at every row of blocks: bands need it, a picture
    // encoded whole (encodeWhole) may go without.
    bool restartsAtRows = true;
  };
  using RowSource = std::function<const uint8_t*(int y)>;
  // Takes the file's next bytes; false when they cannot be stored.
  using ByteSink = std::function<bool(const uint8_t* bytes, size_t count)>;

  // The whole file into `out`; false with libjpeg's message on failure.
  static bool encode(const Settings& settings, const RowSource& rows, std::vector<uint8_t>& out,
                     std::string& message);
  // The whole file handed to `sink` piece by piece, in order (from whichever thread
  // finished the piece, one at a time), never held whole.
  static bool encode(const Settings& settings, const RowSource& rows, const ByteSink& sink,
                     std::string& message);
  // The same file made by one encoder on the calling thread.
  static bool encodeWhole(const Settings& settings, const RowSource& rows,
                          std::vector<uint8_t>& out, std::string& message);
  // True when a picture of this height splits into more than one band.
  static bool splits(const Settings& settings);

private:
  struct Band {
    int firstRow = 0;
    int rows = 0;
    std::vector<uint8_t> bytes;
    std::string message;
    bool ok = false;
    bool done = false; // encoded, well or not
  };
  static int bandRows(const Settings& settings);
  static bool encodeBand(const Settings& settings, const RowSource& rows, Band& band, bool first);
  // Hands band `i` to the sink, joined to the bands before it, and lets go of its bytes.
  static bool append(std::vector<Band>& bands, size_t i, int height, const ByteSink& sink,
                     std::string& message);
};

} // namespace imageio
