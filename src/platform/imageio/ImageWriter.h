#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/imageio/PngTextChunks.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace imageio {

// Asked once for each row of an image still being made (decoded, rendered in place), just
// before the row is read, from whichever thread reads it: returns once row y holds its
// final bytes, false when it never will.
using RowReady = std::function<bool(int y)>;

// Rows 0 .. height - 1 asked for in turn; false at the first that will never be ready.
inline bool allRowsReady(const RowReady& ready, int height) {
  for (int y = 0; y < height; ++y)
    if (!ready(y)) return false;
  return true;
}

// Rewrites a file's header (for a JPEG: every byte up to the end of its first scan header)
// before the rest follows it, to carry what the pixels' encoder does not write (metadata);
// false with an error fails the write.
using HeaderRewrite = std::function<bool(foundation::Data& header, foundation::Error* error)>;

// Finishes the straight R, G, B, A samples of row y (`width` pixels of `bitsPerSample` bits)
// just before they are stored, from whichever thread stores them: what the file holds but
// the image does not (another profile's colours, an alpha) is made a row at a time.
struct RowFinish {
  std::function<void(int y, uint8_t* samples, int width, int bitsPerSample)> apply;
  bool givesAlpha = false; // the rows get an alpha the image does not have
  explicit operator bool() const { return bool(apply); }
};

struct WriteOptions {
  int bitsPerSample = 8;         // 8 or 16, where the type has both
  std::optional<double> quality; // 0..1 for lossy types; none: the type's default
  int tiffCompression = 1;       // 1 none, 5 LZW, 8 deflate
  double dpiWidth = 72;
  double dpiHeight = 72;
  // For types that store the unit (TIFF): the resolution is written per centimetre.
  bool resolutionInCentimetres = false;
  std::optional<int> orientation; // 1..8, for types that store it with the pixels
  foundation::Data iccProfile;    // the profile of the pixels, for types that embed one
  bool gray = false;              // the pixels are grey: store one colour channel
  // The luma component's sampling factors (horizontal, vertical); none: by quality.
  std::optional<std::pair<int, int>> jpegLumaSampling;
  bool jpegProgressive = false;            // in scans of growing detail, encoded whole
  int tiffPredictor = 0;                   // 0: horizontal differencing when compressed
  int tiffRowsPerStrip = 0;                // 0: libtiff's default
  std::optional<uint32_t> tiffSubFileType; // a page of several
  std::optional<std::pair<uint16_t, uint16_t>> tiffPageNumber; // page, pages
  foundation::Dictionary pngTexts;                             // keyword → text
  // The source's text chunks, written back as they stood where its entry is unchanged.
  std::vector<PngTextChunk> pngKeptTexts;
  // The chromaticities the pixels' colours are given by (x, y of white; of red, green, blue).
  std::vector<float> tiffWhitePoint;
  std::vector<float> tiffPrimaryChromaticities;
  // Where the image is still being made: the writer asks for each row before reading it,
  // and fails when one never comes.
  RowReady rowReady;
  // Those rows come from one thread (a decode that cannot be cut into bands): an encoder
  // that keeps pace with it, alone, slows it the least.
  bool rowsFromOneThread = false;
  // Nothing reads the image after this write: the memory of rows already in the file may
  // go back to the system on the way.
  bool releasesWrittenRows = false;
  // Each row goes through this before it is stored.
  RowFinish finishRow;
  // For JPEG: the header goes through this before it is stored.
  HeaderRewrite rewriteHeader;
};

// One codec's writer: stores an image at a path (a temporary file the destination
// later renames into place). A failure answers false with an error; the caller
// removes what was written.
class ImageWriter {
public:
  virtual ~ImageWriter() = default;
  virtual bool write(const std::string& path, const graphics::Image& image,
                     const WriteOptions& options, foundation::Error* error) const = 0;
};

} // namespace imageio
